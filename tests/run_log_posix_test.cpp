// The run's log on Linux: a link in its place, and the failures that the
// native entry says on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "log_report_posix.h"
#include "native_path_posix.h"
#include "run_log.h"
#include "support/scratch.h"

namespace {

std::string Native(const std::string& strPath) {
    std::string strNative;
    EXPECT_TRUE(ToNativePath(strPath.c_str(), strNative)) << strPath;
    return strNative;
}

bool IsLink(const std::string& strPath) {
    struct stat st;
    return lstat(Native(strPath).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class RunLogPosixTest : public testing::Test {
protected:
    void SetUp() override { TakeLogFailure(); }
    void TearDown() override { TakeLogFailure(); }

    ScratchDir m_scratch;
};

// A link planted where the log is to be (a shared folder that anyone may
// write to) is refused: the file it leads to is not appended to, a missing
// one is not created, and the link stays as it was.
TEST_F(RunLogPosixTest, LinkInTheLogsPlaceIsRefused) {
    const std::string strLog = m_scratch / "update.log";
    for (const bool bTargetExists : {true, false}) {
        SCOPED_TRACE(bTargetExists ? "to a file" : "to nothing");
        const std::string strTarget = m_scratch / "someone else's";
        RemoveTree(strTarget);
        RemoveTree(strLog);
        if (bTargetExists) WriteBytes(strTarget, "not the log's\n");
        ASSERT_EQ(0, symlink(Native(strTarget).c_str(), Native(strLog).c_str()));
        {
            CRunLog log;
            EXPECT_FALSE(log.Open(strLog));
            EXPECT_FALSE(log.IsOpen());
            log.Write("a line");
        }
        EXPECT_EQ(bTargetExists, FileExists(strTarget));
        if (bTargetExists) {
            EXPECT_EQ("not the log's\n", ReadBytes(strTarget));
        }
        EXPECT_TRUE(IsLink(strLog));
        EXPECT_EQ("cannot be opened: it is a link, which the log does not follow: error 1921 (The name of the file "
                  "cannot be resolved by the system.)",
                  TakeLogFailure());
    }
}

// A log that cannot be opened is reported with the system's reason.
TEST_F(RunLogPosixTest, LogThatCannotBeOpenedIsReported) {
    CRunLog log;
    EXPECT_FALSE(log.Open(m_scratch / "missing\\update.log"));
    EXPECT_EQ("cannot be opened: error 3 (A folder on the path does not exist.)", TakeLogFailure());
    EXPECT_FALSE(DirectoryExists(m_scratch / "missing"));
}

// A pipe planted where the log is to be, with nobody reading it, is refused
// at once rather than holding the run until someone does.
TEST_F(RunLogPosixTest, PipeInTheLogsPlaceDoesNotHoldTheRun) {
    const std::string strLog = m_scratch / "update.log";
    ASSERT_EQ(0, mkfifo(Native(strLog).c_str(), 0600));
    CRunLog log;
    EXPECT_FALSE(log.Open(strLog));
    EXPECT_NE(std::string::npos, TakeLogFailure().find("cannot be opened: error"));
}

// A log whose writes fail is reported once, with the first failure's error,
// and the run's own last error stays what it was.
TEST_F(RunLogPosixTest, FailedWriteIsReportedOnce) {
    std::string strFull;
    ASSERT_TRUE(FromNativePath("/dev/full", strFull));
    {
        CRunLog log;
        ASSERT_TRUE(log.Open(strFull));
        for (int i = 0; i < 3; ++i) {
            SetLastError(ERROR_SHARING_VIOLATION);
            log.Write("a line");
            EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        }
    }
    EXPECT_EQ("could not be written: error 112 (There is not enough space on the disk.)", TakeLogFailure());
    EXPECT_EQ("", TakeLogFailure());
}

}  // namespace
