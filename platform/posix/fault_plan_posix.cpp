#include "fault_plan_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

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

}  // namespace

void PlanFault(FaultCall call, uint64_t nFirst, uint64_t nCount, DWORD dwError) {
    g_aPlans[call] = Plan{nFirst, nCount, dwError};
}

void PlanShortWrite(uint64_t nNth, uint32_t nBytes) {
    g_nShortWrite = nNth;
    g_nShortBytes = nBytes;
}

void PlanKill(uint64_t nNth) { g_nKillAt = nNth; }

void PlanPowerCut(uint64_t nNth) {
    g_nKillAt = nNth;
    g_bPowerCut = true;
}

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
        if (g_bPowerCut) LoseUnflushed();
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
