#include "fault_plan_posix.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Plan {
    uint64_t nFirst = 0;  // 0: none
    uint64_t nCount = 0;
    DWORD dwError = ERROR_SUCCESS;
};

uint64_t g_anCalls[FAULT_CALL_KINDS];
Plan g_aPlans[FAULT_CALL_KINDS];
bool g_bDiskLimited = false;
uint64_t g_nDiskFree = 0;
uint64_t g_nShortWrite = 0;  // 0: none
uint32_t g_nShortBytes = 0;
uint64_t g_nKillAt = 0;  // 0: none
uint64_t g_nFileCalls = 0;

bool IsFileCall(FaultCall call) { return call != FAULT_REG_OPEN_KEY && call != FAULT_REG_QUERY_VALUE; }
bool g_bKernelCopiesRefused = false;
uint64_t g_nKernelCopies = 0;
uint64_t g_nKernelSteps = 0;
uint64_t g_nKernelStopStep = 0;  // 0: none
uint32_t g_nKernelStopBytes = 0;
std::string g_strOpenedName;  // empty: none
std::function<void()> g_onOpened;

// A power cut: the files changed since their last flush, by identity, each
// with what it held then and a descriptor of its own to put that back.
bool g_bPowerCut = false;
struct Unflushed {
    int fd;
    std::string strBytes;
};
std::map<std::pair<dev_t, ino_t>, Unflushed> g_unflushed;

bool IdentityOf(int fd, std::pair<dev_t, ino_t>& identity) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

void ForgetUnflushed() {
    for (auto& item : g_unflushed) close(item.second.fd);
    g_unflushed.clear();
}

// What the cut loses: each file gets back what it held at its last flush.
void LoseUnflushed() {
    for (auto& item : g_unflushed) {
        const Unflushed& file = item.second;
        if (ftruncate(file.fd, 0) != 0) continue;
        size_t nDone = 0;
        while (nDone < file.strBytes.size()) {
            const ssize_t n = pwrite(file.fd, file.strBytes.data() + nDone, file.strBytes.size() - nDone,
                                     static_cast<off_t>(nDone));
            if (n <= 0) break;
            nDone += static_cast<size_t>(n);
        }
    }
}

// A power cut's folder changes: each with the folders it changed (an open
// descriptor and the identity that a flush names), what it removed or
// replaced kept aside, and whether each folder was flushed since.
struct FolderSide {
    int fd = -1;
    std::pair<dev_t, ino_t> identity;
    std::string strLeaf;
    bool bFlushed = false;
};
struct FolderChange {
    NameChange change = NAME_MADE;
    FolderSide from;         // where the name is made or removed, or moved from
    FolderSide to;           // a move's destination
    std::string strAside;    // what was removed or replaced, kept under the aside folder; empty: nothing
    bool bFolder = false;    // a removed folder: made again with these
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
std::string g_strAside;
int g_nAside = -1;
uint64_t g_nAsideNames = 0;
std::vector<FolderChange> g_changes;
bool g_bChangePending = false;
FolderChange g_pending;

// The default aside folder of the process pid.
std::string DefaultAsideFolder(pid_t pid) {
    const char* pszTmp = std::getenv("TMPDIR");
    return std::string(pszTmp != nullptr && pszTmp[0] == '/' ? pszTmp : "/tmp") + "/powercut-aside-" +
           std::to_string(pid);
}

int RemoveEntry(const char* pszPath, const struct stat*, int, struct FTW*) { return remove(pszPath); }

void RemoveTree(const std::string& strPath) {
    (void)nftw(strPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int AsideFolder() {
    if (g_nAside >= 0) return g_nAside;
    const std::string strAside = g_strAside.empty() ? DefaultAsideFolder(getpid()) : g_strAside;
    mkdir(strAside.c_str(), 0700);
    g_nAside = open(strAside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return g_nAside;
}

std::string NextAsideName() { return std::to_string(getpid()) + "-" + std::to_string(++g_nAsideNames); }

// The folder of a *at call's pair as a descriptor of its own, and the name in it.
bool SideOf(int nFolder, const char* pszLeaf, FolderSide& side) {
    std::string strLeaf = pszLeaf;
    if (nFolder == AT_FDCWD) {
        const size_t nSlash = strLeaf.find_last_of('/');
        const std::string strDir = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strLeaf.substr(0, nSlash);
        side.fd = open(strDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (nSlash != std::string::npos) strLeaf = strLeaf.substr(nSlash + 1);
    } else {
        side.fd = fcntl(nFolder, F_DUPFD_CLOEXEC, 0);
    }
    struct stat st;
    if (side.fd < 0 || fstat(side.fd, &st) != 0) return false;
    side.identity = {st.st_dev, st.st_ino};
    side.strLeaf = strLeaf;
    return true;
}

// Keeps what stands at a side's name aside, as a second name of the same
// file, or what a folder is made with; false when nothing stands there.
bool KeepAside(const FolderSide& side, FolderChange& change) {
    struct stat st;
    if (fstatat(side.fd, side.strLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        change.bFolder = true;
        change.mode = st.st_mode & 07777;
        change.uid = st.st_uid;
        change.gid = st.st_gid;
        return true;
    }
    const std::string strName = NextAsideName();
    if (linkat(side.fd, side.strLeaf.c_str(), AsideFolder(), strName.c_str(), 0) != 0) return false;
    change.strAside = strName;
    return true;
}

void CloseSides(FolderChange& change) {
    if (change.from.fd >= 0) close(change.from.fd);
    if (change.to.fd >= 0) close(change.to.fd);
    change.from.fd = change.to.fd = -1;
}

void ForgetFolderChanges() {
    for (FolderChange& change : g_changes) {
        if (!change.strAside.empty()) (void)unlinkat(AsideFolder(), change.strAside.c_str(), 0);
        CloseSides(change);
    }
    g_changes.clear();
    if (g_bChangePending) CloseSides(g_pending);
    g_bChangePending = false;
    if (g_nAside >= 0) {
        close(g_nAside);
        if (g_strAside.empty()) RemoveTree(DefaultAsideFolder(getpid()));
    }
    g_nAside = -1;
    g_strAside.clear();
}

bool Durable(const FolderChange& change) {
    return change.from.bFlushed && (change.change != NAME_MOVED || change.to.bFlushed);
}

// Puts back what was kept aside at a side's name.
void PutBack(const FolderChange& change, const FolderSide& side) {
    if (change.bFolder) {
        if (mkdirat(side.fd, side.strLeaf.c_str(), change.mode) == 0) {
            (void)fchownat(side.fd, side.strLeaf.c_str(), change.uid, change.gid, AT_SYMLINK_NOFOLLOW);
            (void)fchmodat(side.fd, side.strLeaf.c_str(), change.mode, 0);
        }
    } else if (!change.strAside.empty()) {
        // Moved back, so that the file has as many names as before.
        (void)renameat2(AsideFolder(), change.strAside.c_str(), side.fd, side.strLeaf.c_str(), RENAME_NOREPLACE);
    }
}

// What the cut loses of the folders: every change not yet flushed, latest first.
void LoseFolderChanges() {
    for (size_t i = g_changes.size(); i-- > 0;) {
        const FolderChange& change = g_changes[i];
        if (Durable(change)) continue;
        switch (change.change) {
            case NAME_MADE:
                (void)renameat(change.from.fd, change.from.strLeaf.c_str(), AsideFolder(), NextAsideName().c_str());
                break;
            case NAME_REMOVED:
                PutBack(change, change.from);
                break;
            case NAME_MOVED:
                if (renameat(change.to.fd, change.to.strLeaf.c_str(), change.from.fd, change.from.strLeaf.c_str()) == 0) {
                    PutBack(change, change.to);
                }
                break;
        }
    }
}

}  // namespace

void BeforeNameChange(NameChange change, int nFolder, const char* pszLeaf, int nToFolder, const char* pszTo) {
    if (!g_bPowerCut) return;
    if (g_bChangePending) CloseSides(g_pending);
    g_pending = FolderChange();
    g_pending.change = change;
    g_bChangePending = SideOf(nFolder, pszLeaf, g_pending.from) &&
                       (change != NAME_MOVED || SideOf(nToFolder, pszTo, g_pending.to));
    if (!g_bChangePending) {
        CloseSides(g_pending);
        return;
    }
    if (change == NAME_REMOVED) KeepAside(g_pending.from, g_pending);
    if (change == NAME_MOVED) KeepAside(g_pending.to, g_pending);
}

void AfterNameChange(bool bDone) {
    if (!g_bChangePending) return;
    g_bChangePending = false;
    if (!bDone) {
        if (!g_pending.strAside.empty()) (void)unlinkat(AsideFolder(), g_pending.strAside.c_str(), 0);
        CloseSides(g_pending);
        return;
    }
    g_changes.push_back(g_pending);
}

void AfterFolderFlush(int fd) {
    struct stat st;
    if (!g_bPowerCut || fstat(fd, &st) != 0) return;
    const std::pair<dev_t, ino_t> identity = {st.st_dev, st.st_ino};
    for (FolderChange& change : g_changes) {
        if (change.from.identity == identity) change.from.bFlushed = true;
        if (change.to.identity == identity) change.to.bFlushed = true;
    }
}

void PlanFault(FaultCall call, uint64_t nFirst, uint64_t nCount, DWORD dwError) {
    g_aPlans[call] = Plan{nFirst, nCount, dwError};
}

void PlanShortWrite(uint64_t nNth, uint32_t nBytes) {
    g_nShortWrite = nNth;
    g_nShortBytes = nBytes;
}

void PlanKill(uint64_t nNth) { g_nKillAt = nNth; }

void PlanPowerCut(uint64_t nNth, const std::string& strAside) {
    g_nKillAt = nNth;
    g_bPowerCut = true;
    g_strAside = strAside;
    // What an earlier process of this id left is no part of this one's.
    if (strAside.empty()) RemoveTree(DefaultAsideFolder(getpid()));
}

void RemovePowerCutLeftovers(int pid) { RemoveTree(DefaultAsideFolder(pid)); }

void BeforeFileChange(int fd) {
    std::pair<dev_t, ino_t> identity;
    if (!g_bPowerCut || !IdentityOf(fd, identity) || g_unflushed.count(identity) != 0) return;
    // Read through a descriptor of its own: fd may be open for writing only.
    const std::string strSelf = "/proc/self/fd/" + std::to_string(fd);
    Unflushed file = {open(strSelf.c_str(), O_RDWR | O_CLOEXEC), std::string()};
    if (file.fd < 0) return;
    char buffer[65536];
    for (off_t nAt = 0;;) {
        const ssize_t n = pread(file.fd, buffer, sizeof buffer, nAt);
        if (n <= 0) break;
        file.strBytes.append(buffer, static_cast<size_t>(n));
        nAt += n;
    }
    g_unflushed[identity] = std::move(file);
}

void AfterFileFlush(int fd) {
    std::pair<dev_t, ino_t> identity;
    if (!g_bPowerCut || !IdentityOf(fd, identity)) return;
    const auto found = g_unflushed.find(identity);
    if (found == g_unflushed.end()) return;
    close(found->second.fd);
    g_unflushed.erase(found);
}

void LimitDiskSpace(uint64_t nBytes) {
    g_bDiskLimited = true;
    g_nDiskFree = nBytes;
}

uint64_t FaultCallCount(FaultCall call) { return g_anCalls[call]; }

void ClearFaults() {
    for (int i = 0; i < FAULT_CALL_KINDS; ++i) {
        g_anCalls[i] = 0;
        g_aPlans[i] = Plan{};
    }
    g_bDiskLimited = false;
    g_nDiskFree = 0;
    g_nShortWrite = 0;
    g_nShortBytes = 0;
    g_nKillAt = 0;
    g_bPowerCut = false;
    ForgetUnflushed();
    ForgetFolderChanges();
    g_nFileCalls = 0;
    g_bKernelCopiesRefused = false;
    g_strOpenedName.clear();
    g_onOpened = nullptr;
    g_nKernelCopies = 0;
    g_nKernelSteps = 0;
    g_nKernelStopStep = 0;
    g_nKernelStopBytes = 0;
}

void RefuseKernelCopies() { g_bKernelCopiesRefused = true; }

uint64_t KernelCopyCount() { return g_nKernelCopies; }

bool KernelCopiesRefused() { return g_bKernelCopiesRefused; }

void CountKernelCopy() { ++g_nKernelCopies; }

void PlanKernelCopyStop(uint64_t nStep, uint32_t nBytes) {
    g_nKernelStopStep = nStep;
    g_nKernelStopBytes = nBytes;
}

uint32_t KernelCopyLength(uint32_t nCount) {
    if (++g_nKernelSteps != g_nKernelStopStep || g_nKernelStopBytes >= nCount) return nCount;
    return g_nKernelStopBytes;
}

bool FaultDue(FaultCall call) {
    if (IsFileCall(call) && ++g_nFileCalls == g_nKillAt) {
        if (g_bPowerCut) {
            LoseUnflushed();
            LoseFolderChanges();
        }
        _exit(KILLED_EXIT_CODE);
    }
    const uint64_t n = ++g_anCalls[call];
    const Plan& plan = g_aPlans[call];
    if (plan.nFirst == 0 || n < plan.nFirst) return false;
    if (plan.nCount != 0 && n - plan.nFirst >= plan.nCount) return false;
    SetLastError(plan.dwError);
    return true;
}

bool DiskSpaceLimited() { return g_bDiskLimited; }

bool TakeDiskSpace(uint64_t nGrowth) {
    if (nGrowth > g_nDiskFree) return false;
    g_nDiskFree -= nGrowth;
    return true;
}

uint32_t ShortWriteLength(uint32_t nCount) {
    if (g_anCalls[FAULT_WRITE_FILE] != g_nShortWrite || g_nShortBytes >= nCount) return nCount;
    return g_nShortBytes;
}

void PlanOnOpen(const std::string& strNameEnd, std::function<void()> action) {
    g_strOpenedName = strNameEnd;
    g_onOpened = std::move(action);
}

void BeforeOpen(const std::string& strNative) {
    if (g_strOpenedName.empty() || strNative.size() < g_strOpenedName.size() ||
        strNative.compare(strNative.size() - g_strOpenedName.size(), std::string::npos, g_strOpenedName) != 0) {
        return;
    }
    // Once: what it does may open files too.
    g_strOpenedName.clear();
    std::function<void()> action = std::move(g_onOpened);
    g_onOpened = nullptr;
    if (action) action();
}
