// Copier faults that only POSIX lets a test cause: a source that shrinks
// while it is held for reading, a flush or close that reports an error; and
// copy steps inside the kernel, which must look exactly like reading and writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "copier.h"
#include "fault_plan_posix.h"
#include "file.h"
#include "native_path_posix.h"
#include "support/manifest_builder.h"
#include "support/progress_probe.h"
#include "support/scratch.h"
#include "support/tables.h"

namespace {

TEST(CopierPosixTest, CopyEndingShortIsAFailureAndKeepsTheInstalledFile) {
    ScratchDir scratch;
    MakeDirectory(scratch / "data");
    MakeDirectory(scratch / "install");
    WriteBytes(scratch / "data\\f.bin", PatternBytes(250000, 3));
    WriteBytes(scratch / "install\\f.bin", "installed");
    UseTables({MakeEntry("f.bin", 1, 0)}, {});
    g_bCancel = 0;
    std::string strNative;
    ASSERT_TRUE(ToNativePath((scratch / "data\\f.bin").c_str(), strNative));
    ProgressProbe probe;
    // After the first chunk the source loses its tail, as a failing read would.
    probe.OnPosition([&](size_t n) {
        if (n == 2) {
            ASSERT_EQ(0, truncate(strNative.c_str(), 120000));
        }
    });
    EXPECT_FALSE(InstallEntries(probe.Handle(), (scratch / "install\\").c_str(), (scratch / "data\\").c_str()));
    EXPECT_EQ("installed", ReadBytes(scratch / "install\\f.bin"));
    EXPECT_EQ(ListFolder(scratch / "install"), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
    FreeManifestTables();
}

// A copy that cannot be flushed to the disk, or whose close reports an error
// (network file systems report a failed write there), is no installed file.
TEST(CopierPosixTest, FailedFlushOrCloseOfTheCopyIsAFailedCopy) {
    for (FaultCall call : {FAULT_FLUSH_FILE_BUFFERS, FAULT_CLOSE_HANDLE}) {
        SCOPED_TRACE(call);
        ScratchDir scratch;
        MakeDirectory(scratch / "data");
        MakeDirectory(scratch / "install");
        WriteBytes(scratch / "data\\f.bin", "new");
        WriteBytes(scratch / "install\\f.bin", "installed");
        UseTables({MakeEntry("f.bin", 1, 0)}, {});
        g_bCancel = 0;
        ProgressProbe probe;
        PlanFault(call, 1, 0, ERROR_WRITE_FAULT);
        const bool bInstalled =
            InstallEntries(probe.Handle(), (scratch / "install\\").c_str(), (scratch / "data\\").c_str());
        ClearFaults();
        EXPECT_FALSE(bInstalled);
        EXPECT_EQ("installed", ReadBytes(scratch / "install\\f.bin"));
        EXPECT_EQ(ListFolder(scratch / "install"), std::vector<std::string>{"f.bin"});
        EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
        FreeManifestTables();
    }
}

// Whether this file system lets the kernel copy between two files in dir.
bool KernelCopiesWork(const std::string& strDir) {
    std::string strNative;
    if (!ToNativePath(strDir.c_str(), strNative)) return false;
    const std::string strFrom = strNative + "/probe.from";
    const std::string strTo = strNative + "/probe.to";
    const int fdFrom = open(strFrom.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int fdTo = open(strTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool bWorks = fdFrom >= 0 && fdTo >= 0 && write(fdFrom, "probe", 5) == 5 && lseek(fdFrom, 0, SEEK_SET) == 0 &&
                  copy_file_range(fdFrom, nullptr, fdTo, nullptr, 5, 0) == 5;
    if (fdFrom >= 0) close(fdFrom);
    if (fdTo >= 0) close(fdTo);
    unlink(strFrom.c_str());
    unlink(strTo.c_str());
    return bWorks;
}

// What one install showed and left: every step a user or the system sees.
struct Outcome {
    bool bInstalled;
    std::vector<int> positions;
    std::vector<std::string> statuses;
    std::string strInstalled;
    std::vector<std::string> listing;
    uint32_t nRecords;
    uint64_t nReads;
    uint64_t nWrites;
    uint64_t nPointerCalls;
    uint64_t nKernelCopies;
};

struct FaultCase {
    const char* pszWhat;
    size_t nSize;
    FaultCall fault;  // FAULT_CALL_KINDS: none
    uint64_t nFirst;
    uint64_t nDiskFree;  // 0: no limit
    size_t nCancelAt;    // 0: no cancel
};

// A planned stop of the kernel's copy part-way through a step.
struct KernelStop {
    uint64_t nStep;
    uint32_t nBytes;
};

Outcome InstallOnce(const FaultCase& c, bool bRefuseKernel, const KernelStop* pStop = nullptr) {
    ScratchDir scratch;
    MakeDirectory(scratch / "data");
    MakeDirectory(scratch / "install");
    WriteBytes(scratch / "data\\f.bin", PatternBytes(c.nSize, 11));
    WriteBytes(scratch / "install\\f.bin", "installed");
    UseTables({MakeEntry("f.bin", 1, 0)}, {});
    g_bCancel = 0;
    ProgressProbe probe;
    if (c.nCancelAt != 0) probe.CancelAtPosition(c.nCancelAt);
    ClearFaults();
    if (bRefuseKernel) RefuseKernelCopies();
    if (c.fault != FAULT_CALL_KINDS) PlanFault(c.fault, c.nFirst, 1, ERROR_WRITE_FAULT);
    if (c.nDiskFree != 0) LimitDiskSpace(c.nDiskFree);
    if (pStop != nullptr) PlanKernelCopyStop(pStop->nStep, pStop->nBytes);
    Outcome outcome;
    outcome.bInstalled =
        InstallEntries(probe.Handle(), (scratch / "install\\").c_str(), (scratch / "data\\").c_str());
    outcome.nReads = FaultCallCount(FAULT_READ_FILE);
    outcome.nWrites = FaultCallCount(FAULT_WRITE_FILE);
    outcome.nPointerCalls = FaultCallCount(FAULT_SET_FILE_POINTER);
    outcome.nKernelCopies = KernelCopyCount();
    ClearFaults();
    outcome.positions = probe.Positions();
    outcome.statuses = probe.Statuses();
    outcome.strInstalled = ReadBytes(scratch / "install\\f.bin");
    outcome.listing = ListFolder(scratch / "install");
    outcome.nRecords = g_uninstallHeader.dwEntryCount;
    FreeManifestTables();
    g_bCancel = 0;
    return outcome;
}

// The kernel's copy and the read/write loop it falls back to give the same
// bar positions, pumps, cancel points, results and counted calls, also when
// a read or write fails, the disk fills or the user cancels.
TEST(CopierPosixTest, KernelCopiesAndReadWriteShowTheSameSteps) {
    const FaultCase cases[] = {
        {"empty", 0, FAULT_CALL_KINDS, 0, 0, 0},
        {"one byte", 1, FAULT_CALL_KINDS, 0, 0, 0},
        {"one byte short of a chunk", 99999, FAULT_CALL_KINDS, 0, 0, 0},
        {"one chunk", 100000, FAULT_CALL_KINDS, 0, 0, 0},
        {"two and a half chunks", 250000, FAULT_CALL_KINDS, 0, 0, 0},
        {"past the exact rule", 10000001, FAULT_CALL_KINDS, 0, 0, 0},
        {"second read fails", 250000, FAULT_READ_FILE, 2, 0, 0},
        {"second write fails", 250000, FAULT_WRITE_FILE, 2, 0, 0},
        {"last write fails", 250000, FAULT_WRITE_FILE, 3, 0, 0},
        {"disk full in the second chunk", 250000, FAULT_CALL_KINDS, 0, 150000, 0},
        {"cancel after the second position", 250000, FAULT_CALL_KINDS, 0, 0, 2},
    };
    ScratchDir probeDir;
    const bool bKernel = KernelCopiesWork(probeDir.Path());
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const Outcome kernel = InstallOnce(c, false);
        const Outcome loop = InstallOnce(c, true);
        EXPECT_EQ(loop.bInstalled, kernel.bInstalled);
        EXPECT_EQ(loop.positions, kernel.positions);
        EXPECT_EQ(loop.statuses, kernel.statuses);
        EXPECT_TRUE(loop.strInstalled == kernel.strInstalled);
        EXPECT_EQ(loop.listing, kernel.listing);
        EXPECT_EQ(loop.nRecords, kernel.nRecords);
        EXPECT_EQ(loop.nReads, kernel.nReads);
        EXPECT_EQ(loop.nWrites, kernel.nWrites);
        EXPECT_EQ(loop.nPointerCalls, kernel.nPointerCalls);
        EXPECT_EQ(0u, loop.nKernelCopies);
        // Where the file system can, bytes did go through the kernel (not
        // under a disk limit, which only the read/write path keeps).
        if (bKernel && c.nSize > 0 && c.nDiskFree == 0 && c.fault == FAULT_CALL_KINDS) {
            EXPECT_GT(kernel.nKernelCopies, 0u);
        }
    }
    // The plain cases install the source; the faulty ones keep the old file.
    EXPECT_TRUE(PatternBytes(250000, 11) == InstallOnce(cases[4], false).strInstalled);
    for (size_t i = 6; i < sizeof cases / sizeof cases[0]; ++i) {
        const Outcome kernel = InstallOnce(cases[i], false);
        EXPECT_FALSE(kernel.bInstalled) << cases[i].pszWhat;
        EXPECT_TRUE(kernel.strInstalled == "installed") << cases[i].pszWhat;
    }
}

// A kernel copy may stop part-way through a step, not only at the source's
// end: the rest of the step is read and written, so the install is the
// source byte for byte, with the bar and the counted calls of the plain loop.
TEST(CopierPosixTest, KernelCopyStoppingPartWayIsFinishedByReadingAndWriting) {
    const FaultCase plain = {"two and a half chunks", 250000, FAULT_CALL_KINDS, 0, 0, 0};
    const KernelStop stops[] = {
        {1, 0}, {1, 1}, {1, 4096}, {1, 99999}, {2, 0}, {2, 1}, {2, 65536}, {2, 99999}, {3, 49999},
    };
    ScratchDir probeDir;
    const bool bKernel = KernelCopiesWork(probeDir.Path());
    const Outcome loop = InstallOnce(plain, true);
    ASSERT_TRUE(loop.bInstalled);
    for (const KernelStop& stop : stops) {
        SCOPED_TRACE(testing::Message() << "step " << stop.nStep << ", " << stop.nBytes << " bytes");
        const Outcome kernel = InstallOnce(plain, false, &stop);
        EXPECT_TRUE(kernel.bInstalled);
        EXPECT_TRUE(PatternBytes(250000, 11) == kernel.strInstalled);
        EXPECT_EQ(loop.positions, kernel.positions);
        EXPECT_EQ(loop.statuses, kernel.statuses);
        EXPECT_EQ(loop.listing, kernel.listing);
        EXPECT_EQ(loop.nRecords, kernel.nRecords);
        EXPECT_EQ(loop.nReads, kernel.nReads);
        EXPECT_EQ(loop.nWrites, kernel.nWrites);
        EXPECT_EQ(loop.nPointerCalls, kernel.nPointerCalls);
        // The stop was met: the steps before it went through the kernel.
        if (bKernel && (stop.nStep > 1 || stop.nBytes > 0)) {
            EXPECT_GT(kernel.nKernelCopies, 0u);
        }
    }
}

// After a step that the kernel stopped part-way, both file pointers stand
// where the step's counts say, as the next read and write find.
TEST(CopierPosixTest, KernelCopyStoppingPartWayLeavesBothFilePointersRight) {
    const uint32_t stops[] = {0, 1, 4096, 99999};
    const std::string strSource = PatternBytes(150000, 5);
    for (uint32_t nStop : stops) {
        SCOPED_TRACE(nStop);
        ScratchDir scratch;
        WriteBytes(scratch / "from.bin", strSource);
        CFile source;
        CFile copy;
        ASSERT_TRUE(source.Open(scratch / "from.bin", 0));
        ASSERT_TRUE(copy.Open(scratch / "to.bin", 1));
        ClearFaults();
        PlanKernelCopyStop(1, nStop);
        EXPECT_EQ(100000u, copy.CopyFrom(source, 100000));
        ClearFaults();
        EXPECT_EQ(100000u, source.Tell());
        EXPECT_EQ(100000u, source.m_nPosition);
        EXPECT_EQ(100000u, copy.Tell());
        EXPECT_EQ(100000u, copy.m_nLength);
        char c = 0;
        EXPECT_EQ(1u, source.Read(&c, 1));
        EXPECT_EQ(strSource[100000], c);
        EXPECT_EQ(1u, copy.Write("!", 1));
        EXPECT_EQ(100001u, copy.Tell());
        EXPECT_EQ(100001u, source.Tell());
        EXPECT_EQ(100001u, source.m_nPosition);
        EXPECT_TRUE(copy.Close());
        source.Close();
        EXPECT_TRUE(strSource.substr(0, 100000) + "!" == ReadBytes(scratch / "to.bin"));
    }
}

}  // namespace
