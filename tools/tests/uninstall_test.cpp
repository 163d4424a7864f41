// updtool uninstall-manifest: an installed folder listed as the program's
// uninstall loader reads it.
#include <gtest/gtest.h>

#include "host_files.h"
#include "support/tool_fixture.h"
#include "texts.h"

namespace {

// The fixture adds nothing to ToolTest, so each case gets a fresh scratch folder and the Run,
// MakeFile and Read helpers under its own test name.
class ToolUninstallTest : public ToolTest {};

TEST_F(ToolUninstallTest, ListsTheTreeLikeBuildAndLeavesItselfOut) {
    // Amounts come from file sizes: 3000 bytes here plus the 3 of "abc" below make the total of
    // 3003, and the folders add none.
    MakeFile("app/app.exe", std::string(3000, 'x'));
    MakeFile("app/doc/日本語.txt", "abc");
    MakeFolder("app/empty");
    // The second run finds the manifest that the first run wrote into app, yet still reports 4
    // entries (app.exe, doc\, its file, empty\), so the output file is kept out of its own
    // listing.
    for (int nRun = 0; nRun < 2; ++nRun) {
        const ToolResult result = Run({"uninstall-manifest", "--tree", Path("app")});
        ASSERT_EQ(0, result.nExit) << result.strErr;
        EXPECT_EQ("wrote " + JoinHostPath(Path("app"), "Uninstallinf.dat") + ": 4 entries, total amount 3003\n", result.strOut);
    }
    UninstallHeader header;
    const std::vector<FileEntry> entries = LoadUninstall("app/Uninstallinf.dat", &header);
    // Entries use backslash separators, folders end in a backslash and follow their parent, and
    // the Japanese name is stored as code page 932 bytes.
    EXPECT_EQ((std::vector<std::string>{"app.exe", "doc\\", "doc\\\x93\xfa\x96\x7b\x8c\xea.txt", "empty\\"}),
              PathsOf(entries));
    EXPECT_EQ(4u, header.dwEntryCount);
    EXPECT_EQ(0u, header.dwAddedCount);
    EXPECT_EQ(3003, header.lTotalAmount);
    // The header's head and tail regions are written as zeros, and every entry's dwInfo is 0 when
    // no --info is given.
    EXPECT_TRUE(AllZero(header.abHead, sizeof header.abHead));
    EXPECT_TRUE(AllZero(header.abTail, sizeof header.abTail));
    for (const FileEntry& entry : entries) EXPECT_EQ(0u, entry.dwInfo);

    // The same listing as build makes of the folder, which refuses the
    // uninstall manifest now in it (no update may name it) and lists the rest alike.
    const std::vector<std::string> buildArgs = {"build", "--data", Path("app"), "--product", "P", "--key", "K",
                                                "--value", "V", "--out", Path("Updateinf.dat")};
    // build fails with exit 1 here because app now holds Uninstallinf.dat, a name that no update
    // entry may carry.
    const ToolResult refused = Run(buildArgs);
    EXPECT_EQ(1, refused.nExit);
    EXPECT_NE(std::string::npos, refused.strErr.find("'Uninstallinf.dat': the path names a file the updater keeps"))
        << refused.strErr;
    // Moving the manifest out of the tree lets build list the same folder, and its entries must
    // match those of uninstall-manifest path for path.
    MakeFile("Uninstallinf.dat", Read("app/Uninstallinf.dat"));
    Remove("app/Uninstallinf.dat");
    const ToolResult built = Run(buildArgs);
    ASSERT_EQ(0, built.nExit) << built.strErr;
    EXPECT_EQ(PathsOf(entries), PathsOf(LoadUpdate("Updateinf.dat")));
}

// With --amount kib each size is rounded up to whole KiB: the 52-byte old manifest gives 1 and the
// 1025-byte file gives 2, so the total is 3.
TEST_F(ToolUninstallTest, AmountsFollowTheModeAndOutputMayLieElsewhere) {
    MakeFile("app/a", std::string(1025, 'a'));
    // An existing Uninstallinf.dat is left out of the listing only when it is the output; with
    // --out elsewhere it is an ordinary file.
    MakeFile("app/Uninstallinf.dat", "an older one, listed since the output goes elsewhere");
    const ToolResult result =
        Run({"uninstall-manifest", "--tree", Path("app"), "--amount", "kib", "--out", Path("out.dat")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    UninstallHeader header;
    const std::vector<FileEntry> entries = LoadUninstall("out.dat", &header);
    EXPECT_EQ((std::vector<std::string>{"Uninstallinf.dat", "a"}), PathsOf(entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(1, entries[0].lAmount);
    EXPECT_EQ(2, entries[1].lAmount);
    EXPECT_EQ(3, header.lTotalAmount);
}

// A refused tree leaves the earlier manifest byte for byte and adds no file to the folder.
TEST_F(ToolUninstallTest, RefusesAsBuildDoesAndWritesNothing) {
    MakeFile("app/表", "x");
    MakeFile("app/ok.txt", "x");
    MakeFile("app/Uninstallinf.dat", "previous");
    const ToolResult result = Run({"uninstall-manifest", "--tree", Path("app")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("updtool: uninstall-manifest: '表': ")) << result.strErr;
    EXPECT_EQ("previous", Read("app/Uninstallinf.dat"));
    EXPECT_EQ((std::vector<std::string>{"Uninstallinf.dat", "ok.txt", "表"}), Names("app"));

    // Exit 2 marks bad arguments, such as a missing --tree or --info, which this command does not
    // take; exit 1 marks a failure after parsing, such as a tree that does not exist.
    EXPECT_EQ(2, Run({"uninstall-manifest"}).nExit);
    EXPECT_EQ(2, Run({"uninstall-manifest", "--tree", Path("app"), "--info", "1"}).nExit);
    EXPECT_EQ(1, Run({"uninstall-manifest", "--tree", Path("none")}).nExit);
}

}  // namespace
