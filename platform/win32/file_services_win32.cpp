// The program's own file services over Win32.
#include "file_services.h"

#include <cstring>
#include <memory>
#include <string>

#include <aclapi.h>
#include <sddl.h>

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

BOOL StartWriteback(HANDLE hFile) { return hFile != INVALID_HANDLE_VALUE ? TRUE : FALSE; }

BOOL FlushFilesTogether(const HANDLE* phFiles, DWORD nCount) {
    for (DWORD i = 0; i < nCount; ++i) {
        if (!FlushFileBuffers(phFiles[i])) return FALSE;
    }
    return TRUE;
}

BOOL FolderHoldsNothing(LPCSTR pszFolder) {
    const std::string strPattern = std::string(pszFolder) + "\\*";
    WIN32_FIND_DATAA found;
    const HANDLE hFind = FindFirstFileA(strPattern.c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE) return FALSE;
    bool bEmpty = true;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) bEmpty = false;
    } while (bEmpty && FindNextFileA(hFind, &found));
    FindClose(hFind);
    if (bEmpty) return TRUE;
    SetLastError(ERROR_DIR_NOT_EMPTY);
    return FALSE;
}

BOOL FlushFolder(LPCSTR pszFolder) {
    std::string strFolder(pszFolder);
    if (strFolder.size() == 2 && strFolder[1] == ':') strFolder += '\\';
    const HANDLE hFolder = CreateFileA(strFolder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFolder == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL bFlushed = FlushFileBuffers(hFolder);
    const DWORD dwError = GetLastError();
    CloseHandle(hFolder);
    if (bFlushed || dwError == ERROR_INVALID_FUNCTION) return TRUE;
    SetLastError(dwError);
    return FALSE;
}

BOOL GetFileIdentity(LPCSTR pszPath, FileIdentity* pIdentity, DWORD* pdwAttributes) {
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
    if (pdwAttributes != nullptr) *pdwAttributes = info.dwFileAttributes;
    pIdentity->nTag = info.dwVolumeSerialNumber;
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

namespace {

// The process's user, as a SID in text ("S-1-5-21-..."); empty when unknown.
std::string ProcessUserSid() {
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return std::string();
    DWORD dwSize = 0;
    GetTokenInformation(hToken, TokenUser, nullptr, 0, &dwSize);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[dwSize > 0 ? dwSize : 1]);
    std::string strSid;
    char* pszSid = nullptr;
    if (GetTokenInformation(hToken, TokenUser, buffer.get(), dwSize, &dwSize) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &pszSid)) {
        strSid = pszSid;
        LocalFree(pszSid);
    }
    CloseHandle(hToken);
    return strSid;
}

// The process's user, Administrators or SYSTEM.
bool IsOwnSide(PSID pSid, const std::string& strUser) {
    if (pSid == nullptr) return false;
    if (IsWellKnownSid(pSid, WinBuiltinAdministratorsSid) || IsWellKnownSid(pSid, WinLocalSystemSid)) return true;
    char* pszSid = nullptr;
    if (strUser.empty() || !ConvertSidToStringSidA(pSid, &pszSid)) return false;
    const bool bUser = strUser == pszSid;
    LocalFree(pszSid);
    return bUser;
}

// ERROR_SUCCESS when the journal open as hFile is the program's own: owned
// by its side, and writable by nobody else.
DWORD JournalTrust(HANDLE hFile, const std::string& strUser) {
    PSID pOwner = nullptr;
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    const DWORD dwRead = GetSecurityInfo(hFile, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &pOwner, nullptr, &pDacl, nullptr, &pDescriptor);
    // A file system that keeps no security (FAT) lets anyone write anything.
    if (dwRead == ERROR_NOT_SUPPORTED || dwRead == ERROR_INVALID_FUNCTION) return ERROR_SUCCESS;
    if (dwRead != ERROR_SUCCESS) return dwRead;
    DWORD dwVerdict = ERROR_SUCCESS;
    const DWORD kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                          WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    if (!IsOwnSide(pOwner, strUser)) {
        dwVerdict = ERROR_INVALID_OWNER;
    } else if (pDacl == nullptr) {
        dwVerdict = ERROR_INVALID_ACL;  // no DACL: everyone may do anything
    } else {
        for (DWORD i = 0; i < pDacl->AceCount && dwVerdict == ERROR_SUCCESS; ++i) {
            ACE_HEADER* pAce = nullptr;
            if (!GetAce(pDacl, i, reinterpret_cast<void**>(&pAce))) {
                dwVerdict = ERROR_INVALID_ACL;
                break;
            }
            if (pAce->AceType != ACCESS_ALLOWED_ACE_TYPE || (pAce->AceFlags & INHERIT_ONLY_ACE)) continue;
            ACCESS_ALLOWED_ACE* pAllowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(pAce);
            if ((pAllowed->Mask & kWrites) && !IsOwnSide(reinterpret_cast<PSID>(&pAllowed->SidStart), strUser)) {
                dwVerdict = ERROR_INVALID_ACL;
            }
        }
    }
    LocalFree(pDescriptor);
    return dwVerdict;
}

}  // namespace

HANDLE OpenRunJournal(LPCSTR pszPath, BOOL bCreate) {
    const std::string strUser = ProcessUserSid();
    // Made for this user, Administrators and SYSTEM alone, whatever the folder passes on.
    const std::string strDescriptor = "D:P(A;;FA;;;SY)(A;;FA;;;BA)" + (strUser.empty() ? "" : "(A;;FA;;;" + strUser + ")");
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (bCreate && ConvertStringSecurityDescriptorToSecurityDescriptorA(strDescriptor.c_str(), SDDL_REVISION_1,
                                                                       &pDescriptor, nullptr)) {
        attributes.lpSecurityDescriptor = pDescriptor;
    }
    const HANDLE hFile = CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | DELETE, 0, &attributes,
                                     bCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD dwOpened = GetLastError();
    if (pDescriptor != nullptr) LocalFree(pDescriptor);
    if (hFile == INVALID_HANDLE_VALUE) {
        SetLastError(dwOpened);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    DWORD dwError = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(hFile, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || info.nNumberOfLinks != 1) {
        dwError = ERROR_CANT_ACCESS_FILE;
    } else {
        dwError = JournalTrust(hFile, strUser);
    }
    if (dwError != ERROR_SUCCESS) {
        CloseHandle(hFile);
        SetLastError(dwError);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return hFile;
}

BOOL RemoveRunJournal(HANDLE hJournal, LPCSTR) {
    // Marked for deletion through the handle that holds it: the name goes
    // as the handle closes, and no other run opens it meanwhile.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    const BOOL bMarked = SetFileInformationByHandle(hJournal, FileDispositionInfo, &disposition, sizeof disposition);
    const DWORD dwError = GetLastError();
    CloseHandle(hJournal);
    SetLastError(bMarked ? ERROR_SUCCESS : dwError);
    return bMarked;
}
