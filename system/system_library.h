// Libraries that the program loads while it runs come from the system folder
// alone. The program usually runs from a downloads folder, where any file can
// land, and asks for the highest rights available: a library of the same name
// placed beside it must never be loaded.
#pragma once

#include "winapi.h"

// Takes the program's own folder and the current folder out of this
// process's library search, keeping the system folder; call before anything
// is loaded. Where the system cannot restrict the search, LoadSystemLibrary
// still names the system folder in full.
void RestrictLibrarySearch();

// Loads pszName (a file name such as "comctl32.dll") from the system folder
// only; null when it cannot be loaded from there.
HMODULE LoadSystemLibrary(const char* pszName);

// The function pszName of hModule as the type it has, Function (a pointer to
// a function); null when the module has no such function.
template <typename Function>
Function FindFunction(HMODULE hModule, const char* pszName) {
    // Through void (*)(): the one cast between function types that compilers accept silently.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, pszName)));
}
