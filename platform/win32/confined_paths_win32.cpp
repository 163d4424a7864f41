// The install folder's confinement over Win32 (file_services.h): the folders
// on the way to a path are opened as themselves, checked, and held without
// sharing deletion, so that none can be renamed, removed or swapped for a
// junction while a step acts on the path by its name.
#include <string>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

#include "file_services.h"
#include "path.h"

namespace {

// The confined folder, with its final backslash.
std::string g_strRoot;
bool g_bConfined = false;

// Links followed on one way at most.
const int MAX_LINKS_FOLLOWED = 40;

bool IsTrustedInstaller(PSID pSid) {
    PSID pTrusted = nullptr;
    if (!ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &pTrusted)) {
        return false;
    }
    const bool bSame = EqualSid(pSid, pTrusted) != FALSE;
    LocalFree(pTrusted);
    return bSame;
}

// A reparse point is followed only when the system's own accounts own it.
bool OwnedByTheSystem(HANDLE hLink) {
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (GetSecurityInfo(hLink, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr, nullptr,
                        &pDescriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool bTrusted = pOwner != nullptr && (IsWellKnownSid(pOwner, WinBuiltinAdministratorsSid) ||
                                                IsWellKnownSid(pOwner, WinLocalSystemSid) || IsTrustedInstaller(pOwner));
    LocalFree(pDescriptor);
    return bTrusted;
}

HANDLE OpenFolder(const std::string& strPath, DWORD dwFlags) {
    return CreateFileA(strPath.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | dwFlags, nullptr);
}

struct HeldWay {
    std::vector<HANDLE> folders;
    ~HeldWay() {
        for (HANDLE h : folders) CloseHandle(h);
    }
};

// Holds strFolder (no final backslash) as itself, and what a trusted link
// there leads to; false, with the last error, for anything else.
bool HoldFolder(HeldWay& way, const std::string& strFolder) {
    const HANDLE hFolder = OpenFolder(strFolder, FILE_FLAG_OPEN_REPARSE_POINT);
    if (hFolder == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        SetLastError(dwError == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : dwError);
        return false;
    }
    way.folders.push_back(hFolder);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hFolder, &info)) return false;
    // Asked by name too, now that the name is held: Wine opens a host link's
    // target even as itself, and shows the link only in its attributes.
    const DWORD dwNamed = GetFileAttributesA(strFolder.c_str());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (dwNamed != INVALID_FILE_ATTRIBUTES && (dwNamed & FILE_ATTRIBUTE_REPARSE_POINT))) {
        if (!OwnedByTheSystem(hFolder) || way.folders.size() > MAX_LINKS_FOLLOWED * 2) {
            SetLastError(ERROR_STOPPED_ON_SYMLINK);
            return false;
        }
        const HANDLE hTarget = OpenFolder(strFolder, 0);
        if (hTarget == INVALID_HANDLE_VALUE) return false;
        way.folders.push_back(hTarget);
        if (!GetFileInformationByHandle(hTarget, &info)) return false;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

bool IsSeparatorAt(const std::string& str, size_t i) {
    return str[i] == '\\' && ByteTypeAt(str.c_str(), static_cast<unsigned int>(i)) == BYTE_SINGLE;
}

}  // namespace

BOOL ConfineChangesTo(LPCSTR pszFolder) {
    g_bConfined = false;
    if (pszFolder == nullptr) return TRUE;
    g_strRoot = pszFolder;
    if (g_strRoot.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!IsSeparatorAt(g_strRoot, g_strRoot.size() - 1)) g_strRoot += '\\';
    g_bConfined = true;
    // Where the system has it, junctions that a user made are not followed
    // by this (perhaps elevated) process at all.
    typedef BOOL(WINAPI * SetPolicy)(int, PVOID, SIZE_T);
    const HMODULE hKernel = GetModuleHandleA("kernel32.dll");
    const SetPolicy pSet =
        hKernel != nullptr ? reinterpret_cast<SetPolicy>(reinterpret_cast<void*>(GetProcAddress(hKernel, "SetProcessMitigationPolicy"))) : nullptr;
    if (pSet != nullptr) {
        DWORD dwRedirectionTrust = 1;  // EnforceRedirectionTrust
        const int kProcessRedirectionTrustPolicy = 16;
        pSet(kProcessRedirectionTrustPolicy, &dwRedirectionTrust, sizeof dwRedirectionTrust);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE HoldWayTo(LPCSTR pszPath) {
    HeldWay* pWay = new HeldWay;
    const std::string strPath = pszPath;
    if (!g_bConfined || strPath.size() <= g_strRoot.size() || strPath.compare(0, g_strRoot.size(), g_strRoot) != 0) {
        return pWay;
    }
    // The folders from the confined one down to the path's own, each held.
    size_t nEnd = strPath.size();
    if (IsSeparatorAt(strPath, nEnd - 1)) --nEnd;
    for (size_t i = g_strRoot.size() - 1; i < nEnd; ++i) {
        if (!IsSeparatorAt(strPath, i)) continue;
        if (!HoldFolder(*pWay, strPath.substr(0, i))) {
            const DWORD dwError = GetLastError();
            delete pWay;
            SetLastError(dwError);
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return pWay;
}

void ReleaseWay(HANDLE hWay) {
    if (hWay != INVALID_HANDLE_VALUE && hWay != nullptr) delete static_cast<HeldWay*>(hWay);
}
