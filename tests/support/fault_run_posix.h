// The whole program run in the test process under a fault plan, for the
// tests that stop an update at every step: each run has a scripted user of
// its own and no faults but those its plan sets, and the fixture leaves no
// plan, window observer, cancel or manifest table behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "command_line.h"
#include "fault_plan_posix.h"
#include "scripted_user_posix.h"

// What one run did.
struct FaultRun {
    int nCode = 0;
    std::vector<Box> boxes;
    size_t nProgressUpdates = 0;
    uint64_t counts[FAULT_CALL_KINDS] = {};  // calls of each kind
    uint64_t FileCalls() const;              // of every kind but the registry's
};

// Every how many kill points a loop tries: 1, unless UPDATE_TEST_KILL_SAMPLE
// says otherwise (CI and memcheck sample).
uint64_t KillSample();

// The first kill point a sampling loop tries: 1 plus UPDATE_TEST_KILL_OFFSET
// modulo the sample, so that runs with other offsets try the other points.
uint64_t FirstKill();

class FaultRunTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the update with line after plan() has set the faults; the user
    // presses Cancel at the nCancelAt-th bar update (0: never).
    static FaultRun RunPlanned(const std::function<void()>& plan, const CommandLine& line = CommandLine(),
                               size_t nCancelAt = 0);

    // Runs the update with line in a child process that is killed at its
    // nth file call (with bPowerCut, losing what was not flushed); the
    // child's exit code, KILLED_EXIT_CODE when the kill came.
    static int RunStoppedAt(uint64_t n, bool bPowerCut, const CommandLine& line = CommandLine());
};
