// updtool diff in the native build: the program goes into the bundle under
// its platform's name, executable and stripped of its debug information by
// binutils' strip; data files keep their permission bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_walk.h"
#include "host_files.h"
#include "program_image.h"
#include "support/shell_posix.h"
#include "support/program_images.h"
#include "support/diff_fixture.h"

namespace {

class ToolDiffProgramTest : public ToolDiffFixture {
protected:

    mode_t Mode(const std::string& strRelative) {
        struct stat st;
        EXPECT_EQ(0, lstat(Path(strRelative).c_str(), &st)) << strRelative;
        return st.st_mode & 07777;
    }
};

TEST_F(ToolDiffProgramTest, TheNativeProgramIsUpdateExecutableStrippedAndStarts) {
    const ToolResult result = Diff({});  // the program this build made
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ((std::vector<std::string>{"Update", "Updateinf.dat", "data"}), Names("bundle"));
    EXPECT_EQ(0755u, Mode("bundle/Update"));

    // The same bytes as binutils' strip gives, and no debug section left as readelf sees it.
    std::string strOutput;
    ASSERT_EQ(0, Capture("strip --strip-debug -o " + Quoted(Path("reference")) + " " + Quoted(UPDATE_BUILT_PROGRAM),
                         strOutput));
    EXPECT_TRUE(Read("reference") == Read("bundle/Update"));
    uint64_t nBuilt = 0;
    ASSERT_EQ(ITEM_FILE, KindOfPath(UPDATE_BUILT_PROGRAM, &nBuilt));
    EXPECT_LT(Read("bundle/Update").size(), nBuilt);
    ASSERT_EQ(0, Capture("readelf -S -W " + Quoted(Path("bundle/Update")), strOutput));
    EXPECT_NE(std::string::npos, strOutput.find(".text")) << strOutput;
    EXPECT_EQ(std::string::npos, strOutput.find(".debug")) << strOutput;

    // It starts: without a terminal it says so on one line and ends with 0.
    const int nExit = Capture("cd " + Quoted(Path("bundle")) + " && ./Update </dev/null 2>&1", strOutput);
    EXPECT_EQ(0, nExit) << strOutput;
    EXPECT_EQ(std::string::npos, strOutput.find("Permission denied")) << strOutput;
}

TEST_F(ToolDiffProgramTest, AWindowsProgramIsUpdateExeStrippedByTheSameStrip) {
    MakeFile("debug.exe", WindowsProgramBytes(true));
    MakeFile("plain.exe", WindowsProgramBytes(false));
    ToolResult result = Diff({"--exe", Path("debug.exe")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ((std::vector<std::string>{"Update.exe", "Updateinf.dat", "data"}), Names("bundle"));
    EXPECT_EQ(0755u, Mode("bundle/Update.exe"));
    std::string strOutput;
    ASSERT_EQ(0, Capture("objdump -h " + Quoted(Path("bundle/Update.exe")), strOutput));
    EXPECT_NE(std::string::npos, strOutput.find("pei-i386")) << strOutput;
    EXPECT_NE(std::string::npos, strOutput.find(".text")) << strOutput;
    EXPECT_EQ(std::string::npos, strOutput.find(".debug")) << strOutput;

    // Without debug information there is nothing to strip: the same bytes.
    Remove("bundle");
    result = Diff({"--exe", Path("plain.exe")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_TRUE(WindowsProgramBytes(false) == Read("bundle/Update.exe"));
}

TEST_F(ToolDiffProgramTest, DataFilesKeepTheirPermissionBits) {
    MakeFile("new/bin/app", "an executable");
    MakeFile("new/private.txt", "for the owner");
    ASSERT_EQ(0, chmod(Path("new/bin/app").c_str(), 0755));
    ASSERT_EQ(0, chmod(Path("new/private.txt").c_str(), 0600));
    ASSERT_EQ(0, chmod(Path("new/a.txt").c_str(), 0664));
    MakeFile("plain.exe", WindowsProgramBytes(false));
    const ToolResult result = Diff({"--exe", Path("plain.exe")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ(0755u, Mode("bundle/data/bin/app"));
    EXPECT_EQ(0600u, Mode("bundle/data/private.txt"));
    EXPECT_EQ(0664u, Mode("bundle/data/a.txt"));
}

TEST_F(ToolDiffProgramTest, TheDebugBytesFoundAreThoseReadelfLists) {
    std::string strBuilt;
    std::string strError;
    uint64_t nSize = 0;
    ASSERT_TRUE(ReadHostFile(UPDATE_BUILT_PROGRAM, UINT32_MAX, strBuilt, nSize, strError)) << strError;
    const ProgramImage image = ReadProgramImage(strBuilt);
    EXPECT_EQ(PROGRAM_NATIVE, image.platform);
    // readelf -S -W: "[Nr] Name Type Address Off Size ..." with sizes in hex.
    std::string strOutput;
    ASSERT_EQ(0, Capture("readelf -S -W " + Quoted(UPDATE_BUILT_PROGRAM) +
                             " | sed -n 's/^ *\\[ *[0-9]*\\] \\(\\.z\\?debug[^ ]*\\) *[A-Z_]* *[0-9a-f]* [0-9a-f]* "
                             "\\([0-9a-f]*\\).*/\\2/p'",
                         strOutput));
    uint64_t nListed = 0;
    std::istringstream sizes(strOutput);
    std::string strHex;
    size_t nSections = 0;
    while (sizes >> strHex) {
        nListed += std::stoull(strHex, nullptr, 16);
        ++nSections;
    }
    EXPECT_GT(nSections, 3u) << strOutput;
    EXPECT_EQ(nListed, image.nDebugBytes);
}

}  // namespace
