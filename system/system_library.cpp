#include "system_library.h"

#include <cstring>

namespace {

// Whether the loader now searches the system folder alone.
bool g_bSearchRestricted = false;

// SetDefaultDllDirectories, looked up rather than imported: systems without
// it must still start the program.
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);

}  // namespace

void RestrictLibrarySearch() {
    SetDllDirectoryA("");
    const HMODULE hKernel = GetModuleHandleA("kernel32.dll");
    const SetDefaultDllDirectoriesFn pfnSet =
        hKernel != nullptr ? FindFunction<SetDefaultDllDirectoriesFn>(hKernel, "SetDefaultDllDirectories") : nullptr;
    g_bSearchRestricted = pfnSet != nullptr && pfnSet(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const char* pszName) {
    if (g_bSearchRestricted) return LoadLibraryExA(pszName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    char szPath[MAX_PATH];
    const UINT n = GetSystemDirectoryA(szPath, MAX_PATH);
    const size_t nName = std::strlen(pszName);
    if (n == 0 || n + 1 + nName >= MAX_PATH) return nullptr;
    szPath[n] = '\\';
    std::memcpy(szPath + n + 1, pszName, nName + 1);
    // A full path: the library itself cannot come from elsewhere, and its own
    // dependencies are looked for beside it first.
    return LoadLibraryExA(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
