// updtool diff: a bundle of exactly what changed between two releases, the
// warnings for what it cannot carry, and nothing at all when it refuses.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "folder_walk.h"
#include "host_files.h"
#include "support/program_images.h"
#include "support/tool_fixture.h"
#include "tool.h"

namespace {

// A Windows program without debug information, so diff copies it into the bundle unchanged; the
// constructor writes it as Update.exe and tests compare the bundle's copy against these same
// bytes.
const std::string kProgram = WindowsProgramBytes(false);

class ToolDiffTest : public ToolTest {
protected:
    // Runs before every test, so the --exe of DiffArgs always names an existing program, and
    // Update.exe is among the top-level names that RefusesAndWritesNothing and
    // AnExistingBundleIsNeverOverwritten expect.
    ToolDiffTest() { MakeFile("Update.exe", kProgram); }

    // The full diff command with extra arguments appended after --exe. The positions are fixed:
    // "diff" 0, "--old" 1, old 2, "--new" 3, new 4, "--out" 5, bundle 6. Tests that set args[6]
    // rely on this order to change the output folder.
    std::vector<std::string> DiffArgs(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"diff",      "--old", Path("old"), "--new", Path("new"), "--out",
                                         Path("bundle"), "--product", "製品", "--key", "Software\\Vendor\\製品",
                                         "--value",   "InstallDir", "--exe", Path("Update.exe")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Every file below a folder with its bytes, by path relative to it; folders map to "/".
    std::map<std::string, std::string> Tree(const std::string& strRelative, const std::string& strInside = "") {
        // Recurses with strInside as the path prefix. For example, folder bin holding app.exe
        // gives "bin/" mapped to "/" and "bin/app.exe" mapped to its bytes. Comparing two such
        // maps therefore checks both the folder layout and every file's content.
        std::map<std::string, std::string> tree;
        for (const std::string& strName : Names(strRelative)) {
            const std::string strPath = strRelative + "/" + strName;
            if (KindOfPath(Path(strPath)) == ITEM_FOLDER) {
                tree[strInside + strName + "/"] = "/";
                for (const auto& item : Tree(strPath, strInside + strName + "/")) tree.insert(item);
            } else {
                tree[strInside + strName] = Read(strPath);
            }
        }
        return tree;
    }
};

// Expected counts: 5 directories (bin, empty, sub, sub/deeper, 日本語) and 4 files (a.txt, new.txt,
// bin/app.exe, 表.txt). Of the files, new.txt and 表.txt are new and a.txt and app.exe changed.
// same.txt, keep.dll and manual.txt are unchanged and left out. docs\only-old.txt gives the single
// warning.
TEST_F(ToolDiffTest, TakesNewAndChangedFilesTheirFoldersAndNewFolders) {
    MakeFile("old/a.txt", "1");
    MakeFile("old/same.txt", "s");
    MakeFile("old/bin/app.exe", "v1");
    MakeFile("old/bin/keep.dll", "k");
    MakeFile("old/docs/manual.txt", "m");
    MakeFile("old/docs/only-old.txt", "o");
    MakeFile("new/a.txt", "2");  // same size, other bytes
    MakeFile("new/same.txt", "s");
    MakeFile("new/new.txt", "n");
    MakeFile("new/bin/app.exe", "v2 longer");
    MakeFile("new/bin/keep.dll", "k");
    MakeFile("new/docs/manual.txt", "m");
    MakeFile("new/日本語/表.txt", "hyou");
    MakeFolder("new/empty");
    MakeFolder("new/sub/deeper");

    const ToolResult result = Run(DiffArgs());
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("wrote " + Path("bundle") + ": 9 entries (5 directories, 4 files): 2 new, 2 changed, 3 unchanged left "
              "out; 1 warning\n",
              result.strOut);
    EXPECT_NE(std::string::npos,
              result.strErr.find("updtool: diff: warning: 'docs\\only-old.txt' is only in --old; the update cannot "
                                 "remove it"))
        << result.strErr;

    UpdateHeader header;
    const std::vector<FileEntry> entries = LoadUpdate("bundle/Updateinf.dat", &header);
    EXPECT_STREQ("\x90\xbb\x95\x69", header.szProductName);
    EXPECT_STREQ("Software\\Vendor\\\x90\xbb\x95\x69", header.szRegistryKey);
    // Build's order; bin\ only for the file it holds, docs\ not at all.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "new.txt", "bin\\", "bin\\app.exe", "empty\\", "sub\\",
                                        "sub\\deeper\\", "\x93\xfa\x96\x7b\x8c\xea\\",
                                        "\x93\xfa\x96\x7b\x8c\xea\\\x95\x5c.txt"}),
              PathsOf(entries));
    EXPECT_EQ(9, entries[1 + 2].lAmount);  // bin\app.exe's size
    EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "2"},
                                                  {"new.txt", "n"},
                                                  {"bin/", "/"},
                                                  {"bin/app.exe", "v2 longer"},
                                                  {"empty/", "/"},
                                                  {"sub/", "/"},
                                                  {"sub/deeper/", "/"},
                                                  {"日本語/", "/"},
                                                  {"日本語/表.txt", "hyou"}}),
              Tree("bundle/data"));
    EXPECT_TRUE(kProgram == Read("bundle/Update.exe"));
    EXPECT_EQ((std::vector<std::string>{"Update.exe", "Updateinf.dat", "data"}), Names("bundle"));

    // check without --public reads the unsigned bundle and must accept it with nothing on stderr.
    const ToolResult check = Run({"check", Path("bundle")});
    EXPECT_EQ(0, check.nExit) << check.strErr;
    EXPECT_EQ("", check.strErr);
}

TEST_F(ToolDiffTest, WarnsOfWhatOnlyTheOldReleaseHoldsAndOfCaseOnlyRenames) {
    MakeFile("old/Readme.TXT", "same");
    MakeFile("old/gone/inside.txt", "x");
    MakeFile("new/readme.txt", "same");
    const ToolResult result = Run(DiffArgs());
    ASSERT_EQ(0, result.nExit) << result.strErr;
    for (const char* pszWarning : {"warning: 'readme.txt' in --new is 'Readme.TXT' in --old",
                                   "warning: 'gone\\' is only in --old", "warning: 'gone\\inside.txt' is only in --old",
                                   "warning: the two releases hold the same files; the update installs nothing"}) {
        EXPECT_NE(std::string::npos, result.strErr.find(pszWarning)) << pszWarning << " in\n" << result.strErr;
    }
    EXPECT_NE(std::string::npos, result.strOut.find("0 entries")) << result.strOut;
    EXPECT_NE(std::string::npos, result.strOut.find("4 warnings")) << result.strOut;
    EXPECT_TRUE(PathsOf(LoadUpdate("bundle/Updateinf.dat")).empty());
}

TEST_F(ToolDiffTest, RefusesAndWritesNothing) {
    struct Case {
        const char* pszName;
        std::vector<std::string> oldFiles;  // a name ending with '/' is a folder
        std::vector<std::string> newFiles;
        std::vector<std::string> extra;
        std::string strMessage;
    };
    // Each case rebuilds old and new from scratch; every file holds "o " or "n " plus its name, so
    // no two files share content.
    const Case cases[] = {
        {"a file became a folder", {"x"}, {"x/inner.txt"}, {},
         "'x' is a file in --old and 'x\\' a folder in --new; the program cannot turn one into the other"},
        {"a folder became a file", {"x/inner.txt"}, {"x"}, {}, "'x\\' is a folder in --old and 'x' a file in --new"},
        {"what build refuses: a file named 表", {"a.txt"}, {"a.txt", "表"}, {},
         "'表': the name ends with a double-byte character whose second byte is 0x5C"},
        {"a product name over 60 bytes", {"a.txt"}, {"b.txt"}, {"--product", std::string(61, 'P')},
         "the product name '" + std::string(61, 'P') + "' is 61 bytes"},
        {"a program that is not there", {"a.txt"}, {"b.txt"}, {"--exe", "/nonexistent/Update.exe"},
         "the program '/nonexistent/Update.exe' is not a file"},
        {"a file that is no program", {"a.txt"}, {"b.txt"}, {"--exe", Path("old/a.txt")},
         "the program '" + Path("old/a.txt") + "' is no program: neither a Windows program (PE) nor a Linux one (ELF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Remove("old");
        Remove("new");
        for (const std::string& strFile : c.oldFiles) MakeFile("old/" + strFile, "o " + strFile);
        for (const std::string& strFile : c.newFiles) MakeFile("new/" + strFile, "n " + strFile);
        std::vector<std::string> args = DiffArgs();
        // A later --product or --exe would be a second one: replace the first.
        for (size_t i = 0; i + 1 < c.extra.size(); i += 2) {
            for (size_t j = 0; j + 1 < args.size(); ++j) {
                if (args[j] == c.extra[i]) args[j + 1] = c.extra[i + 1];
            }
        }
        const ToolResult result = Run(args);
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.strMessage)) << result.strErr;
        EXPECT_EQ("", result.strOut);
        EXPECT_FALSE(Exists("bundle"));
        // Only the fixture's own three names remain at the top level, so no bundle folder and no
        // partial output was left behind.
        EXPECT_EQ((std::vector<std::string>{"Update.exe", "new", "old"}), Names(""));
    }
}

TEST_F(ToolDiffTest, AnExistingBundleIsNeverOverwritten) {
    MakeFile("old/a.txt", "1");
    MakeFile("new/a.txt", "2");
    MakeFile("bundle/keep.txt", "mine");
    ToolResult result = Run(DiffArgs());
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("already exists; give a new or empty folder")) << result.strErr;
    EXPECT_EQ((std::vector<std::string>{"keep.txt"}), Names("bundle"));
    // An empty folder is taken, also named with a separator at its end.
    Remove("bundle/keep.txt");
    std::vector<std::string> args = DiffArgs();
    // Index 6 is the --out value; the trailing separator must still be accepted for an empty
    // folder.
    args[6] += "/";
    result = Run(args);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("2", Read("bundle/data/a.txt"));
    EXPECT_EQ((std::vector<std::string>{"Update.exe", "bundle", "new", "old"}), Names(""));
}

TEST_F(ToolDiffTest, ABundleInsideEitherReleaseIsRefusedAndNothingIsWritten) {
    MakeFile("old/a.txt", "1");
    MakeFile("old/x/b.txt", "1");
    MakeFile("new/a.txt", "2");
    MakeFolder("new/empty");
    // The link may not be makeable on every host; without it, the link case is left out rather
    // than failing.
    const bool bLinked = MakeHostFolderLink("new", Path("link"));
    struct Case {
        std::string strOut;
        const char* pszRelease;
    };
    std::vector<Case> cases = {
        {Path("new/bundle"), "new"},      // not made yet
        {Path("old/x/y/bundle"), "old"},  // two folders not made yet
        {Path("new/empty"), "new"},       // empty, so otherwise taken
        {Path("new") + "/.", "new"},      // the release itself
    };
    if (bLinked) cases.push_back({Path("link/bundle"), "new"});  // another way into it
    // Snapshots taken before any run. Comparing after each refusal shows that nothing was written
    // into either release, not even the not-yet-made folders such as old/x/y.
    const auto oldTree = Tree("old");
    const auto newTree = Tree("new");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strOut);
        std::vector<std::string> args = DiffArgs();
        args[6] = c.strOut;
        const ToolResult result = Run(args);
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find("is inside the release '" + Path(c.pszRelease) +
                                                        "'; give a folder outside both releases"))
            << result.strErr;
        EXPECT_EQ("", result.strOut);
        EXPECT_EQ(oldTree, Tree("old"));
        EXPECT_EQ(newTree, Tree("new"));
    }
    // A folder beside the releases whose name begins like theirs is outside them.
    std::vector<std::string> args = DiffArgs();
    // "new-bundle" begins with the same characters as "new". A plain string-prefix test would call
    // it inside the release, so this passes only if containment is judged by whole folder names.
    args[6] = Path("new-bundle");
    const ToolResult result = Run(args);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("2", Read("new-bundle/data/a.txt"));
}

TEST_F(ToolDiffTest, ProgressOnlyOnATerminal) {
    MakeFile("old/a.txt", "1");
    MakeFile("new/a.txt", "1");
    MakeFile("new/b.txt", "2");
    // The same run with and without a terminal. Progress bars redraw with '\r', so each bar must
    // appear only when bTerminal is true.
    for (bool bTerminal : {false, true}) {
        Remove("bundle");
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(0, RunTool(DiffArgs(), out, err, bTerminal)) << err.str();
        // Each bar ends full, with its total: one file compared, one file copied.
        const std::string strErr = err.str();
        // rfind takes each bar's last redraw, which should be the full one. a.txt is in both
        // releases and is compared; b.txt is new and is the one file copied, so each bar should
        // end at 1/1.
        const size_t nCompare = strErr.rfind("\rcompare ");
        const size_t nCopy = strErr.rfind("\rcopy ");
        EXPECT_EQ(bTerminal, nCompare != std::string::npos) << strErr;
        EXPECT_EQ(bTerminal, nCopy != std::string::npos) << strErr;
        if (bTerminal && nCompare != std::string::npos && nCopy != std::string::npos) {
            // The slice from the compare bar up to the copy bar holds only the compare bar's final
            // text, so its 100% is not confused with the copy bar's.
            EXPECT_NE(std::string::npos, strErr.substr(nCompare, nCopy - nCompare).find("100%  1/1 file ")) << strErr;
            EXPECT_NE(std::string::npos, strErr.substr(nCopy).find("100%  1/1 file ")) << strErr;
        }
    }
}

}  // namespace
