// The program's own file services over Win32.
#include "file_services.h"

#include <memory>

#include <aclapi.h>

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

// What KeepReplacedFileIdentity gives, from the replaced file open as hReplaced.
BOOL KeepIdentityOf(HANDLE hReplaced, LPCSTR pszReplacement, HANDLE hReplacement) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hReplaced, &info)) return FALSE;
    // A link is replaced, never followed: the copy keeps what it was made with.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return TRUE;
    const SECURITY_INFORMATION kDacl = DACL_SECURITY_INFORMATION;
    const SECURITY_INFORMATION kAll = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | kDacl;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    const DWORD dwRead =
        GetSecurityInfo(hReplaced, SE_FILE_OBJECT, kAll, nullptr, nullptr, nullptr, nullptr, &pDescriptor);
    if (dwRead == ERROR_SUCCESS) {
        // Setting another owner takes a privilege that an elevated process
        // holds but a user's does not; the permissions must come over either way.
        const bool bGiven = SetFileSecurityA(pszReplacement, kAll, pDescriptor) ||
                            SetFileSecurityA(pszReplacement, kDacl, pDescriptor);
        const DWORD dwError = GetLastError();
        LocalFree(pDescriptor);
        if (!bGiven) {
            SetLastError(dwError);
            return FALSE;
        }
    } else if (dwRead != ERROR_NOT_SUPPORTED && dwRead != ERROR_INVALID_FUNCTION) {
        // A file system that keeps no security (FAT) has none to carry over.
        SetLastError(dwRead);
        return FALSE;
    }
    return SetFileTime(hReplacement, &info.ftCreationTime, nullptr, nullptr);
}

}  // namespace

// By hand rather than ReplaceFileA: that call, without a backup file, can
// fail after the replaced file is gone (ERROR_UNABLE_TO_MOVE_REPLACEMENT);
// giving the copy the descriptor and the time first leaves the replace
// itself one rename, which happens whole or not at all. The replaced name is
// opened itself, not what a link there leads to.
BOOL KeepReplacedFileIdentity(LPCSTR pszReplaced, LPCSTR pszReplacement, HANDLE hReplacement) {
    const HANDLE hReplaced = CreateFileA(pszReplaced, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hReplaced == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL bKept = KeepIdentityOf(hReplaced, pszReplacement, hReplacement);
    const DWORD dwError = GetLastError();
    CloseHandle(hReplaced);
    SetLastError(dwError);
    return bKept;
}

BOOL TakeSourcePermissions(HANDLE, HANDLE) { return TRUE; }

BOOL FolderTakesNewFiles(LPCSTR pszFolder) {
    const HANDLE hFolder = CreateFileA(pszFolder, FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFolder == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(hFolder);
    return TRUE;
}

BOOL GetFileIdentity(LPCSTR pszPath, FileIdentity* pIdentity) {
    const HANDLE hFile = CreateFileA(pszPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL bKnown = GetFileInformationByHandle(hFile, &info);
    const DWORD dwError = GetLastError();
    CloseHandle(hFile);
    if (!bKnown) {
        SetLastError(dwError);
        return FALSE;
    }
    pIdentity->nVolume = info.dwVolumeSerialNumber;
    pIdentity->nIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return TRUE;
}

BOOL MakeBackupName(LPCSTR pszPath, LPCSTR pszBackup) {
    if (CreateHardLinkA(pszBackup, pszPath, nullptr)) return TRUE;
    const DWORD dwError = GetLastError();
    if (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS) return FALSE;
    // A volume without hard links (FAT): the file moves to its backup name.
    return MoveFileExA(pszPath, pszBackup, 0);
}

HANDLE OpenRunJournal(LPCSTR pszPath, BOOL bCreate) {
    const HANDLE hFile = CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, bCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hFile, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || info.nNumberOfLinks != 1) {
        CloseHandle(hFile);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return INVALID_HANDLE_VALUE;
    }
    return hFile;
}
