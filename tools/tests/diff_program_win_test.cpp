// updtool diff in the Windows build, which has no strip: a program without
// debug information goes in as it is; one with it goes in all the same, with
// a warning that says so.
#include <gtest/gtest.h>

#include "host_files.h"
#include "support/program_images.h"
#include "support/diff_fixture.h"

namespace {

typedef ToolDiffFixture ToolDiffProgramTest;

TEST_F(ToolDiffProgramTest, TheDefaultProgramIsTheOneThisBuildMadeWithAWarningForItsDebugInformation) {
    const ToolResult result = Diff({});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    std::string strBuilt;
    std::string strError;
    uint64_t nSize = 0;
    ASSERT_TRUE(ReadHostFile(UPDATE_BUILT_PROGRAM, UINT32_MAX, strBuilt, nSize, strError)) << strError;
    EXPECT_GT(strBuilt.size(), 1000u);
    EXPECT_TRUE(Read("bundle/Update.exe") == strBuilt);
    EXPECT_NE(std::string::npos, result.strErr.find("bytes of debug information, which this build cannot strip"))
        << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("1 warning")) << result.strOut;
}

TEST_F(ToolDiffProgramTest, AProgramWithoutDebugInformationGoesInAsItIs) {
    MakeFile("plain.exe", WindowsProgramBytes(false));
    const ToolResult result = Diff({"--exe", Path("plain.exe")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("", result.strErr);
    EXPECT_TRUE(WindowsProgramBytes(false) == Read("bundle/Update.exe"));
}

}  // namespace
