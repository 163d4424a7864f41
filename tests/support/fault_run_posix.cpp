/*
 * Runs the whole update inside the test process under a fault plan. RunPlanned clears the cancel
 * flag and faults, lets the plan set new faults, and runs the update with a scripted user as the
 * window observer. It then copies the call counts of each kind, the user's boxes and the number of
 * bar updates into a FaultRun, and resets those globals again. RunStoppedAt forks, so a planned
 * kill or power cut ends only the child while the parent waits for its exit status. The two
 * sampling helpers read the environment to choose which kill points a loop tries.
 */
#include "support/fault_run_posix.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "copier.h"
#include "manifest.h"
#include "update.h"
#include "window_posix.h"

uint64_t FaultRun::FileCalls() const {
    uint64_t n = 0;
    for (int k = 0; k < FAULT_CALL_KINDS; ++k) {
        // Registry opens and queries are left out, so the sum counts file calls only.
        if (k != FAULT_REG_OPEN_KEY && k != FAULT_REG_QUERY_VALUE) n += counts[k];
    }
    return n;
}

uint64_t KillSample() {
    const char* psz = std::getenv("UPDATE_TEST_KILL_SAMPLE");
    // A missing or unparsable value, zero, or a negative number all end up as 1, so the sample is
    // never 0 when FirstKill divides by it.
    const long n = psz != nullptr ? std::atol(psz) : 1;
    return n > 1 ? static_cast<uint64_t>(n) : 1;
}

uint64_t FirstKill() {
    const char* psz = std::getenv("UPDATE_TEST_KILL_OFFSET");
    const long n = psz != nullptr ? std::atol(psz) : 0;
    // Example: an offset of 7 with a sample of 3 gives 1 + 7 % 3 = 2; with no offset the first
    // point is 1.
    return 1 + (n > 0 ? static_cast<uint64_t>(n) % KillSample() : 0);
}

void FaultRunTest::SetUp() {
    g_bCancel = 0;
    ClearFaults();
}

void FaultRunTest::TearDown() {
    ClearFaults();
    SetWindowObserver(nullptr);
    OverrideModuleFileName("");
    FreeManifestTables();
    g_bCancel = 0;
}

FaultRun FaultRunTest::RunPlanned(const std::function<void()>& plan, const CommandLine& line, size_t nCancelAt) {
    User user;
    user.nCancelAtProgress = nCancelAt;
    SetWindowObserver(&user);
    g_bCancel = 0;
    ClearFaults();
    plan();
    FaultRun run;
    run.nCode = RunUpdate(nullptr, line);
    // The counts are copied out before the faults are cleared just below.
    for (int k = 0; k < FAULT_CALL_KINDS; ++k) run.counts[k] = FaultCallCount(static_cast<FaultCall>(k));
    ClearFaults();
    SetWindowObserver(nullptr);
    FreeManifestTables();
    g_bCancel = 0;
    run.boxes = user.boxes;
    run.nProgressUpdates = user.progress.size();
    return run;
}

int FaultRunTest::RunStoppedAt(uint64_t n, bool bPowerCut, const CommandLine& line) {
    // Flushing stdio before the fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        User user;
        SetWindowObserver(&user);
        ClearFaults();
        if (bPowerCut) {
            PlanPowerCut(n);
        } else {
            PlanKill(n);
        }
        RunUpdate(nullptr, line);
        // _exit skips atexit handlers and stdio flushing, so the child does not run the parent's
        // test teardown or write its buffers again.
        _exit(0);
    }
    int nStatus = 0;
    EXPECT_EQ(waitpid(pid, &nStatus, 0), pid);
    if (bPowerCut) RemovePowerCutLeftovers(pid);
    EXPECT_TRUE(WIFEXITED(nStatus));
    // A child ended by a signal rather than by exiting reports -1.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}
