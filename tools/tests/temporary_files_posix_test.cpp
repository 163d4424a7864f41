// Every file the tool writes goes through a temporary file or folder that it
// makes itself beside the output; whatever someone else put beside the
// output, under any name, is neither followed, emptied, moved nor removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "support/program_images.h"
#include "support/tool_fixture.h"

namespace {

class ToolTemporaryFilesTest : public ToolTest {
protected:
    ToolTemporaryFilesTest() {
        MakeFile("victim.txt", "the victim's bytes");
        MakeFile("Update.exe", WindowsProgramBytes(false));
        MakeFile("old/a.txt", "1");
        MakeFile("new/a.txt", "2");
    }

    // The names a tool of this process could have picked beside strOut.
    std::vector<std::string> Guesses(const std::string& strOut) {
        const std::string strPid = std::to_string(static_cast<long>(getpid()));
        return {strOut + "." + strPid + ".tmp", strOut + ".tmp", strOut + "~"};
    }

    // At each guessed name, a link to victim.txt or a folder of the user's own.
    void Plant(const std::string& strOut, bool bFolders) {
        for (const std::string& strName : Guesses(strOut)) {
            if (bFolders) {
                MakeFile(strName + "/mine.txt", "the user's");
            } else {
                ASSERT_EQ(0, symlink(Path("victim.txt").c_str(), Path(strName).c_str())) << strName;
            }
        }
    }

    // Everything planted is as it was, and the victim untouched.
    void ExpectPlantedAsTheyWere(const std::string& strOut, bool bFolders) {
        EXPECT_EQ("the victim's bytes", Read("victim.txt"));
        for (const std::string& strName : Guesses(strOut)) {
            struct stat st;
            ASSERT_EQ(0, lstat(Path(strName).c_str(), &st)) << strName;
            if (bFolders) {
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << strName;
                EXPECT_EQ("the user's", Read(strName + "/mine.txt")) << strName;
            } else {
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << strName;
            }
        }
    }

    bool IsLink(const std::string& strRelative) {
        struct stat st;
        return lstat(Path(strRelative).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
};

TEST_F(ToolTemporaryFilesTest, PlantedLinksAndFoldersAreLeftAlone) {
    struct Case {
        const char* pszName;
        std::string strOut;  // relative to the scratch folder
        std::vector<std::string> args;
    };
    MakeFile("bundle/Update.exe", WindowsProgramBytes(false));
    MakeFile("bundle/data/a.txt", "a");
    const Case cases[] = {
        {"build", "bundle/Updateinf.dat",
         {"build", "--data", Path("bundle/data"), "--product", "P", "--key", "K", "--value", "V"}},
        {"uninstall-manifest", "inst.dat", {"uninstall-manifest", "--tree", Path("new"), "--out", Path("inst.dat")}},
        {"zip", "bundle.zip", {"zip", Path("bundle"), "--out", Path("bundle.zip")}},
        {"diff", "made",
         {"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("made"), "--product", "P", "--key", "K",
          "--value", "V", "--exe", Path("Update.exe")}},
    };
    ASSERT_EQ(0, Run(cases[0].args).nExit);  // the manifest that zip needs
    for (bool bFolders : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pszName) + (bFolders ? " with folders planted" : " with links planted"));
            const size_t nSlash = c.strOut.rfind('/');
            const std::string strFolder = nSlash == std::string::npos ? "" : c.strOut.substr(0, nSlash);
            const std::string strName = c.strOut.substr(nSlash == std::string::npos ? 0 : nSlash + 1);
            Plant(c.strOut, bFolders);
            std::set<std::string> expected;
            for (const std::string& strBefore : Names(strFolder)) expected.insert(strBefore);
            expected.insert(strName);
            const ToolResult result = Run(c.args);
            EXPECT_EQ(0, result.nExit) << result.strErr;
            ExpectPlantedAsTheyWere(c.strOut, bFolders);
            EXPECT_FALSE(IsLink(c.strOut));
            EXPECT_TRUE(Exists(c.strOut));
            // Nothing of the tool's is left beside its output.
            const std::vector<std::string> after = Names(strFolder);
            EXPECT_EQ(expected, std::set<std::string>(after.begin(), after.end()));
            for (const std::string& strGuess : Guesses(c.strOut)) Remove(strGuess);
            if (c.strOut == "made") Remove(c.strOut);  // diff makes a new folder only
        }
    }
}

TEST_F(ToolTemporaryFilesTest, AFailedDiffRemovesOnlyWhatItMade) {
    Plant("made", true);
    // A file whose reading fails part-way through the copy: address 0 of this process's memory.
    ASSERT_EQ(0, symlink("/proc/self/mem", Path("new/mem").c_str()));
    const ToolResult result = Run({"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("made"),
                                   "--product", "P", "--key", "K", "--value", "V", "--exe", Path("Update.exe")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("cannot write '" + Path("made") + "'")) << result.strErr;
    ExpectPlantedAsTheyWere("made", true);
    EXPECT_FALSE(Exists("made"));
    // Nothing else of its own is left beside the output.
    std::vector<std::string> expected = {"Update.exe", "made.tmp", "made~", "new", "old", "victim.txt"};
    expected.insert(expected.begin() + 1, "made." + std::to_string(static_cast<long>(getpid())) + ".tmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Names(""));
}

}  // namespace
