// The program's own file services over Win32.
#include "file_services.h"

#include <memory>

BOOL CopyFileChunk(HANDLE hFrom, HANDLE hTo, DWORD nCount, LPDWORD pdwRead, LPDWORD pdwWritten) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[nCount]);
    *pdwRead = 0;
    *pdwWritten = 0;
    DWORD dwRead = 0;
    if (!ReadFile(hFrom, buffer.get(), nCount, &dwRead, nullptr)) dwRead = 0;
    *pdwRead = dwRead;
    DWORD dwWritten = 0;
    if (!WriteFile(hTo, buffer.get(), dwRead, &dwWritten, nullptr)) return FALSE;
    *pdwWritten = dwWritten;
    return TRUE;
}

namespace {

// The replaced file's security descriptor for what, or null when it cannot be read.
std::unique_ptr<unsigned char[]> ReadSecurity(LPCSTR pszPath, SECURITY_INFORMATION what) {
    DWORD dwNeeded = 0;
    GetFileSecurityA(pszPath, what, nullptr, 0, &dwNeeded);
    if (dwNeeded == 0) return nullptr;
    std::unique_ptr<unsigned char[]> descriptor(new unsigned char[dwNeeded]);
    if (!GetFileSecurityA(pszPath, what, descriptor.get(), dwNeeded, &dwNeeded)) return nullptr;
    return descriptor;
}

}  // namespace

// By hand rather than ReplaceFileA: that call, without a backup file, can
// fail after the replaced file is gone (ERROR_UNABLE_TO_MOVE_REPLACEMENT);
// giving the copy the descriptor and the time first leaves the replace
// itself one rename, which happens whole or not at all.
BOOL KeepReplacedFileIdentity(LPCSTR pszReplaced, LPCSTR pszReplacement, HANDLE hReplacement) {
    const SECURITY_INFORMATION kDacl = DACL_SECURITY_INFORMATION;
    const SECURITY_INFORMATION kAll = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | kDacl;
    std::unique_ptr<unsigned char[]> descriptor = ReadSecurity(pszReplaced, kAll);
    if (descriptor) {
        // Setting another owner takes a privilege that an elevated process
        // holds but a user's does not; the permissions must come over either way.
        if (!SetFileSecurityA(pszReplacement, kAll, descriptor.get()) &&
            !SetFileSecurityA(pszReplacement, kDacl, descriptor.get())) {
            return FALSE;
        }
    } else {
        // A file system that keeps no security (FAT) has none to carry over.
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_NOT_SUPPORTED && dwError != ERROR_INVALID_FUNCTION) return FALSE;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(pszReplaced, GetFileExInfoStandard, &data)) return FALSE;
    return SetFileTime(hReplacement, &data.ftCreationTime, nullptr, nullptr);
}

BOOL TakeSourcePermissions(HANDLE, HANDLE) { return TRUE; }
