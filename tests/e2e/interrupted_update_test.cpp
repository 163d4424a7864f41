// An update without a release, killed under Windows while it copies: what it
// installed stays, and /recover records it in the uninstall manifest as the
// run would have at its end, leaving nothing of the run behind.
#include <string>

#include "fixture.h"

namespace e2e {
namespace {

TEST_F(E2ETest, RecoverRecordsWhatAKilledUpdateInstalled) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("readme.txt", 10, 1), MakeEntry("old.txt", 7, 3), MakeEntry("big.bin", 9, 9)});
    WriteData("old.txt", "new content");
    WriteData("big.bin", PatternBytes(kLargeSize, 44));
    Tree expected = ReadTree(Root());
    ASSERT_TRUE(Start());
    HWND hProgress = nullptr;
    ASSERT_TRUE(ConfirmAndWaitForTheCopyOf("big.bin", &hProgress));
    m_program.Kill();

    const std::string strLog = Root() + "recover.log";
    ASSERT_TRUE(Start("/recover /quiet /log \"" + strLog + "\""));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));
    const std::string strLogText = ReadBytes(strLog);
    EXPECT_NE(std::string::npos, strLogText.find("2 of its 3 entries went in and are recorded")) << strLogText;
    DeleteFileA(strLog.c_str());
    // readme.txt is new, old.txt replaced; the manifest lists both as the
    // merge does (old.txt's record takes the entry's amount and info).
    expected["app\\readme.txt"] = PatternBytes(1000, 1);
    expected["app\\old.txt"] = "new content";
    expected["app\\Uninstallinf.dat"] =
        UninstallManifestBytes({MakeEntry("old.txt", 7, 3), MakeEntry("readme.txt", 10, 1)}, 2, 17);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

}  // namespace
}  // namespace e2e
