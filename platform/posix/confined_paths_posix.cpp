#include "confined_paths_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "file_services.h"
#include "last_error_posix.h"
#include "native_path_posix.h"

namespace {

// Links followed on one way at most, as the kernel's own limit.
const int MAX_LINKS_FOLLOWED = 40;

// The confined folder: its native path without a final separator, and its
// handle once opened (it may be made by the run after it is named).
std::string g_strRoot;
bool g_bConfined = false;
int g_nRoot = -1;

// The ways held now (HoldWayTo): a name in one of their folders is reached
// through the folder held, as it was reached when the hold began.
std::vector<const CNativeSite*> g_held;

std::string WithoutFinalSeparators(const std::string& str) {
    size_t n = str.size();
    while (n > 1 && str[n - 1] == '/') --n;
    return str.substr(0, n);
}

// openat2 where the kernel has it (glibc of Debian 12 has no wrapper).
int OpenBeneath(int nAt, const std::string& strRelative) {
#ifdef SYS_openat2
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, nAt, strRelative.c_str(), &how, sizeof how));
#else
    (void)nAt;
    (void)strRelative;
    errno = ENOSYS;
    return -1;
#endif
}

DWORD WayError(int nErrno) {
    return nErrno == ENOENT || nErrno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(nErrno);
}

// The folder that strPath leads to from the folder nAt, one component at a
// time: a folder is entered, a trusted link is followed (its target resolved
// by the same rule), anything else fails. ".." only inside a trusted link's
// target (bUpAllowed): a path of the update never climbs. An owned handle, or
// -1 with dwError.
int Walk(int nAt, const std::string& strPath, int nDepth, bool bUpAllowed, DWORD& dwError) {
    int nCurrent = openat(nAt, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (nCurrent < 0) {
        dwError = WayError(errno);
        return -1;
    }
    size_t nStart = 0;
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos) nEnd = strPath.size();
        const std::string strPart = strPath.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (strPart.empty() || strPart == ".") continue;
        if (strPart == ".." && !bUpAllowed) {
            close(nCurrent);
            dwError = ERROR_INVALID_NAME;
            return -1;
        }
        const int nNext = openat(nCurrent, strPart.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (nNext < 0 || fstat(nNext, &st) != 0) {
            dwError = WayError(errno);
            if (nNext >= 0) close(nNext);
            close(nCurrent);
            return -1;
        }
        if (S_ISDIR(st.st_mode)) {
            close(nCurrent);
            nCurrent = nNext;
            continue;
        }
        if (!S_ISLNK(st.st_mode) || !IsTrustedLinkOwner(st.st_uid) || nDepth >= MAX_LINKS_FOLLOWED) {
            dwError = !S_ISLNK(st.st_mode)            ? ERROR_PATH_NOT_FOUND
                      : nDepth >= MAX_LINKS_FOLLOWED ? ERROR_CANT_RESOLVE_FILENAME
                                                     : ERROR_STOPPED_ON_SYMLINK;
            close(nNext);
            close(nCurrent);
            return -1;
        }
        char szTarget[4096];
        const ssize_t n = readlinkat(nNext, "", szTarget, sizeof szTarget - 1);
        close(nNext);
        if (n <= 0) {
            dwError = ERROR_CANT_RESOLVE_FILENAME;
            close(nCurrent);
            return -1;
        }
        const std::string strTarget(szTarget, static_cast<size_t>(n));
        int nBase = nCurrent;
        if (strTarget[0] == '/') nBase = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int nReached = nBase < 0 ? -1 : Walk(nBase, strTarget, nDepth + 1, true, dwError);
        if (nBase != nCurrent && nBase >= 0) close(nBase);
        close(nCurrent);
        if (nReached < 0) return -1;
        nCurrent = nReached;
    }
    return nCurrent;
}

// The confined folder's handle, opened the first time it is needed (and
// again while it is missing): from the root of the file system, trusted links only.
int RootFolder(DWORD& dwError) {
    if (g_nRoot >= 0) return g_nRoot;
    const int nTop = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (nTop < 0) {
        dwError = WayError(errno);
        return -1;
    }
    g_nRoot = Walk(nTop, g_strRoot, 0, true, dwError);
    close(nTop);
    return g_nRoot;
}

}  // namespace

bool IsTrustedLinkOwner(unsigned int uid) { return uid == 0 || uid == geteuid(); }

BOOL ConfineChangesTo(LPCSTR pszFolder) {
    if (g_nRoot >= 0) close(g_nRoot);
    g_nRoot = -1;
    g_bConfined = false;
    g_held.clear();
    if (pszFolder == nullptr) return TRUE;
    std::string strNative;
    if (!ToNativePath(pszFolder, strNative)) return FALSE;
    if (strNative.empty() || strNative[0] != '/') {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    g_strRoot = WithoutFinalSeparators(strNative);
    g_bConfined = true;
    // A folder the run is still to make is opened when it is first reached.
    DWORD dwError = ERROR_SUCCESS;
    if (RootFolder(dwError) < 0 && dwError != ERROR_PATH_NOT_FOUND) {
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}

HANDLE HoldWayTo(LPCSTR pszPath) {
    std::string strNative;
    if (!ToNativePath(pszPath, strNative)) return INVALID_HANDLE_VALUE;
    CNativeSite* pSite = new CNativeSite;
    if (!pSite->Reach(strNative)) {
        const DWORD dwError = GetLastError();
        delete pSite;
        SetLastError(dwError);
        return INVALID_HANDLE_VALUE;
    }
    if (!pSite->Confined()) return pSite;
    if (!pSite->OwnFolder()) {
        const DWORD dwError = GetLastError();
        delete pSite;
        SetLastError(dwError);
        return INVALID_HANDLE_VALUE;
    }
    g_held.push_back(pSite);
    return pSite;
}

void ReleaseWay(HANDLE hWay) {
    if (hWay == INVALID_HANDLE_VALUE || hWay == nullptr) return;
    const CNativeSite* pSite = static_cast<CNativeSite*>(hWay);
    g_held.erase(std::remove(g_held.begin(), g_held.end(), pSite), g_held.end());
    delete pSite;
}

CNativeSite::~CNativeSite() {
    if (m_bOwned) close(m_nFolder);
}

bool CNativeSite::OwnFolder() {
    if (m_bOwned || m_nFolder < 0) return true;
    const int nCopy = fcntl(m_nFolder, F_DUPFD_CLOEXEC, 0);
    if (nCopy < 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    m_nFolder = nCopy;
    m_bOwned = true;
    return true;
}

bool CNativeSite::Reach(const std::string& strNative) {
    m_strNative = strNative;
    const std::string strName = WithoutFinalSeparators(strNative);
    const size_t nSlash = strName.find_last_of('/');
    const std::string strFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strName.substr(0, nSlash);
    m_bConfined = g_bConfined && nSlash != std::string::npos &&
                  (strFolder == g_strRoot || (strFolder.compare(0, g_strRoot.size(), g_strRoot) == 0 &&
                                              strFolder.size() > g_strRoot.size() && strFolder[g_strRoot.size()] == '/'));
    if (!m_bConfined || g_strRoot == "/") {
        // By name, as the system resolves it (the file system's root confines nothing).
        m_bConfined = false;
        m_nFolder = AT_FDCWD;
        m_strLeaf = strName;
        return true;
    }
    m_strLeaf = strName.substr(nSlash + 1);
    if (m_strLeaf == "." || m_strLeaf == "..") {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    m_strFolder = strFolder;
    for (const CNativeSite* pHeld : g_held) {
        if (pHeld->m_strFolder == strFolder) {
            m_nFolder = pHeld->m_nFolder;
            return true;
        }
    }
    DWORD dwError = ERROR_SUCCESS;
    const int nRoot = RootFolder(dwError);
    if (nRoot < 0) {
        SetLastError(dwError);
        return false;
    }
    if (strFolder.size() == g_strRoot.size()) {
        m_nFolder = nRoot;
        return true;
    }
    const std::string strRelative = strFolder.substr(g_strRoot.size() + 1);
    int nFolder = OpenBeneath(nRoot, strRelative);
    if (nFolder < 0) {
        // A link on the way (perhaps a trusted one), or no openat2: one
        // component at a time, which also tells which it was.
        if (errno == ENOENT || errno == ENOTDIR) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        nFolder = Walk(nRoot, strRelative, 0, false, dwError);
        if (nFolder < 0) {
            SetLastError(dwError);
            return false;
        }
    }
    m_nFolder = nFolder;
    m_bOwned = true;
    return true;
}
