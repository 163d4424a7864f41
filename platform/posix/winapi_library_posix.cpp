// Libraries over POSIX: nothing is loaded from files. The system folder holds
// three built-in modules, kernel32, the common controls and bcrypt, with the
// functions that the program looks up in them; any other name is not found.
#include <cstring>
#include <strings.h>

#include "winapi.h"

namespace {

const char kSystemFolder[] = "C:\\Windows\\System32";

// Distinct non-null handles for the built-in modules.
char g_kernel32;
char g_comctl32;
char g_bcrypt;

HMODULE Module(char& tag) { return reinterpret_cast<HMODULE>(&tag); }

// The file name of a path, whatever folder it names.
const char* FileNameOf(const char* pszPath) {
    const char* pszSlash = std::strrchr(pszPath, '\\');
    return pszSlash != nullptr ? pszSlash + 1 : pszPath;
}

HMODULE BuiltIn(const char* pszName) {
    if (strcasecmp(pszName, "kernel32.dll") == 0 || strcasecmp(pszName, "kernel32") == 0) return Module(g_kernel32);
    if (strcasecmp(pszName, "comctl32.dll") == 0 || strcasecmp(pszName, "comctl32") == 0) return Module(g_comctl32);
    if (strcasecmp(pszName, "bcrypt.dll") == 0 || strcasecmp(pszName, "bcrypt") == 0) return Module(g_bcrypt);
    return nullptr;
}

// A function as GetProcAddress hands it out.
template <typename Function>
FARPROC ProcOf(Function* pfn) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(pfn));
}

// bcrypt's functions by their exported names.
struct NamedProc {
    const char* pszName;
    FARPROC pfn;
};
const NamedProc kBcryptProcs[] = {
    {"BCryptOpenAlgorithmProvider", ProcOf(&BCryptOpenAlgorithmProvider)},
    {"BCryptCloseAlgorithmProvider", ProcOf(&BCryptCloseAlgorithmProvider)},
    {"BCryptCreateHash", ProcOf(&BCryptCreateHash)},
    {"BCryptHashData", ProcOf(&BCryptHashData)},
    {"BCryptFinishHash", ProcOf(&BCryptFinishHash)},
    {"BCryptDestroyHash", ProcOf(&BCryptDestroyHash)},
    {"BCryptImportKeyPair", ProcOf(&BCryptImportKeyPair)},
    {"BCryptVerifySignature", ProcOf(&BCryptVerifySignature)},
    {"BCryptDestroyKey", ProcOf(&BCryptDestroyKey)},
};

}  // namespace

BOOL SetDllDirectoryA(LPCSTR) { return TRUE; }

BOOL SetDefaultDllDirectories(DWORD dwFlags) {
    if (dwFlags == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR pszName) {
    const HMODULE hModule = pszName != nullptr ? BuiltIn(pszName) : nullptr;
    if (hModule == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
    return hModule;
}

UINT GetSystemDirectoryA(LPSTR pBuffer, UINT nSize) {
    const UINT n = sizeof kSystemFolder - 1;
    if (pBuffer == nullptr || nSize <= n) return n + 1;
    std::memcpy(pBuffer, kSystemFolder, n + 1);
    return n;
}

HMODULE LoadLibraryExA(LPCSTR pszName, HANDLE, DWORD) {
    const HMODULE hModule = pszName != nullptr ? BuiltIn(FileNameOf(pszName)) : nullptr;
    if (hModule == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
    return hModule;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR pszName) {
    if (hModule == Module(g_kernel32) && std::strcmp(pszName, "SetDefaultDllDirectories") == 0) {
        return ProcOf(&SetDefaultDllDirectories);
    }
    if (hModule == Module(g_comctl32) && std::strcmp(pszName, "InitCommonControlsEx") == 0) {
        return ProcOf(&InitCommonControlsEx);
    }
    if (hModule == Module(g_bcrypt)) {
        for (const NamedProc& proc : kBcryptProcs) {
            if (std::strcmp(pszName, proc.pszName) == 0) return proc.pfn;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
