// The manifest's rewrite when a system call fails at each of its steps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_plan_posix.h"
#include "manifest.h"
#include "manifest_replacement.h"
#include "native_path_posix.h"
#include "run_log.h"
#include "support/manifest_builder.h"
#include "support/scratch.h"
#include "support/tables.h"

namespace {

class ManifestPosixTest : public testing::Test {
protected:
    void SetUp() override {
        ClearFaults();
        UseTables({MakeEntry("a.txt", 1, 0)}, {});
        m_strPath = m_scratch / "Uninstallinf.dat";
        WriteBytes(m_strPath, m_strOld);
        g_uninstallHeader.dwAddedCount = 7;
    }
    void TearDown() override {
        ClearFaults();
        FreeManifestTables();
    }

    ScratchDir m_scratch;
    std::string m_strPath;
    const std::string m_strOld = UninstallManifestBytes({MakeEntry("old.txt", 1, 0)});
};

// Each step of the reservation and of the commit that can fail: the run is
// told, and the old manifest is what stays, with nothing of the program's left.
TEST_F(ManifestPosixTest, FailedStepKeepsTheOldManifestAndLeavesNothing) {
    struct StepCase {
        const char* pszWhat;
        bool bInReserve;  // the fault is planned before Reserve, else before Commit
        FaultCall call;
        uint64_t nNth;
    };
    const StepCase cases[] = {
        {"the reservation cannot be flushed", true, FAULT_FLUSH_FILE_BUFFERS, 1},
        {"the reservation cannot be filled", true, FAULT_WRITE_FILE, 1},
        {"the manifest is held", true, FAULT_CREATE_FILE, 1},
        {"the new manifest cannot be written", false, FAULT_WRITE_FILE, 1},
        {"the new manifest cannot be cut", false, FAULT_SET_END_OF_FILE, 1},
        {"the new manifest cannot be flushed", false, FAULT_FLUSH_FILE_BUFFERS, 1},
        {"the new manifest's close reports an error", false, FAULT_CLOSE_HANDLE, 1},
        {"the new manifest cannot be moved", false, FAULT_MOVE_FILE, 1},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        WriteBytes(m_strPath, m_strOld);
        ClearFaults();
        if (c.bInReserve) PlanFault(c.call, c.nNth, 1, ERROR_WRITE_FAULT);
        bool bSaved = false;
        {
            CManifestReplacement manifest;
            if (manifest.Reserve(m_strPath.c_str())) {
                EXPECT_FALSE(c.bInReserve);
                ClearFaults();
                PlanFault(c.call, c.nNth, 1, ERROR_WRITE_FAULT);
                bSaved = manifest.Commit();
            }
        }
        ClearFaults();
        EXPECT_FALSE(bSaved);
        EXPECT_TRUE(SameBytes(m_strOld, ReadBytes(m_strPath)));
        EXPECT_EQ(ListFolder(m_scratch.Path()), std::vector<std::string>{"Uninstallinf.dat"});
    }
}

// A folder that will not take the room for the new manifest: the reservation
// fails with the create's own error, which the log names, and not with that of
// the look at the name that follows it. Root, whom a folder's mode does not
// stop, has the create refused through the fault plan, with the error that
// the folder gives everyone else.
TEST_F(ManifestPosixTest, RoomRefusedByItsFolderIsReportedWithThatError) {
    std::string strFolder;
    ASSERT_TRUE(ToNativePath(m_scratch.Path().c_str(), strFolder));
    ASSERT_EQ(0, chmod(strFolder.c_str(), 0555));
    // The first create looks for a holder of the manifest; the second makes the room.
    ClearFaults();
    if (geteuid() == 0) PlanFault(FAULT_CREATE_FILE, 2, 0, ERROR_ACCESS_DENIED);
    bool bReserved = true;
    DWORD dwError = ERROR_SUCCESS;
    {
        CManifestReplacement manifest;
        bReserved = manifest.Reserve(m_strPath.c_str());
        dwError = manifest.LastError();
    }
    ClearFaults();
    ASSERT_EQ(0, chmod(strFolder.c_str(), 0755));
    EXPECT_FALSE(bReserved);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), dwError);
    EXPECT_EQ("error 5 (Access is denied.)", CRunLog::Error(dwError));
    EXPECT_TRUE(SameBytes(m_strOld, ReadBytes(m_strPath)));
    EXPECT_EQ(ListFolder(m_scratch.Path()), std::vector<std::string>{"Uninstallinf.dat"});
}

// The folder is flushed once the new manifest is moved into it, so that the
// move survives a power cut; when that flush fails the new manifest is in
// place, but the result is a failure, since it may not last.
TEST_F(ManifestPosixTest, FolderIsFlushedAfterTheMoveAndAFailureThereIsReported) {
    for (const bool bFails : {false, true}) {
        SCOPED_TRACE(bFails ? "flush fails" : "flush succeeds");
        WriteBytes(m_strPath, m_strOld);
        CManifestReplacement manifest;
        ASSERT_TRUE(manifest.Reserve(m_strPath.c_str()));
        ClearFaults();
        if (bFails) PlanFault(FAULT_FLUSH_FOLDER, 1, 1, ERROR_WRITE_FAULT);
        EXPECT_EQ(!bFails, manifest.Commit());
        EXPECT_EQ(1u, FaultCallCount(FAULT_FLUSH_FOLDER));
        ClearFaults();
        EXPECT_TRUE(SameBytes(ManifestBytes(g_uninstallHeader, {}), ReadBytes(m_strPath)));
        EXPECT_EQ(ListFolder(m_scratch.Path()), std::vector<std::string>{"Uninstallinf.dat"});
    }
}

// The room is taken before the install: with the disk full right after it,
// the rewrite still has every record the update can add.
TEST_F(ManifestPosixTest, ReservedRoomTakesEveryRecordOnAFullDisk) {
    CManifestReplacement manifest;
    ASSERT_TRUE(manifest.Reserve(m_strPath.c_str()));
    LimitDiskSpace(0);
    g_pUninstallEntries[0] = MakeEntry("a.txt", 1, 0);
    g_uninstallHeader.dwEntryCount = 1;
    EXPECT_TRUE(manifest.Commit());
    ClearFaults();
    EXPECT_TRUE(SameBytes(ManifestBytes(g_uninstallHeader, {MakeEntry("a.txt", 1, 0)}), ReadBytes(m_strPath)));
}

}  // namespace
