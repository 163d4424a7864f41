// A release's update under Windows is whole: a Cancel gives a replaced file
// back its content and its permissions, a second Update on the same install
// ends at once and changes nothing (exit 7), and after a run that was
// killed, /recover leaves the install as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/test_signer.h"
#include "update_keys.h"

// After windows.h (through fixture.h), which it needs.
#include <sddl.h>

namespace e2e {
namespace {

class WholeUpdate : public E2ETest {
public:
    // A release's update that replaces old.txt (given permissions of its
    // own: everyone may write it) and then copies a file of many steps.
    void ArrangeWhole() {
        ArrangeWorking();
        WriteUpdateInf({MakeEntry("old.txt", 5, 2), MakeEntry("big.bin", 9, 9)});
        WriteData("old.txt", "new content");
        WriteData("big.bin", PatternBytes(kLargeSize, 43));
        WriteBytes(m_strInstallDir + "Updatekey.dat", KeyFileBytes({Vendor().PublicKey()}));
        WriteBytes(m_strProgramDir + "Updateinf.sig",
                   MakeReleaseCatalog(ReadBytes(m_strProgramDir + "Updateinf.dat"),
                                      {"new content", PatternBytes(kLargeSize, 43)}, Vendor(), {2, "2.0"}));
        const std::string strDacl = "D:P(A;;FA;;;SY)(A;;FA;;;" + CurrentUserSid() + ")(A;;FA;;;WD)";
        PSECURITY_DESCRIPTOR pDescriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(strDacl.c_str(), SDDL_REVISION_1,
                                                                         &pDescriptor, nullptr));
        const BOOL bSet = SetFileSecurityA((m_strInstallDir + "old.txt").c_str(), DACL_SECURITY_INFORMATION, pDescriptor);
        LocalFree(pDescriptor);
        ASSERT_TRUE(bSet);
    }
};

// Cancel during the second file: the first, already replaced, is back as it
// was, its permissions too, and nothing of the run is left.
TEST_F(WholeUpdate, CancelRestoresWhatWasReplaced) {
    ArrangeWhole();
    const std::string strPermissions = PermissionsOf(m_strInstallDir + "old.txt");
    ASSERT_FALSE(strPermissions.empty());
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    HWND hProgress = nullptr;
    ASSERT_TRUE(ConfirmAndWaitForTheCopyOf("big.bin", &hProgress));
    ASSERT_TRUE(Click(hProgress, IDCANCEL));
    EXPECT_TRUE(ExpectMessageBox(FailedText(), DefaultMessageBoxCaption(), "whole-cancelled.bmp"));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
    EXPECT_EQ(strPermissions, PermissionsOf(m_strInstallDir + "old.txt"));
}

// While one run copies, a second one on the same install ends at once with
// exit code 7; the first, cancelled then, leaves the install as it was.
TEST_F(WholeUpdate, ASecondRunGetsExitCode7) {
    ArrangeWhole();
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    HWND hProgress = nullptr;
    ASSERT_TRUE(ConfirmAndWaitForTheCopyOf("big.bin", &hProgress));
    // Held still meanwhile, however fast the copy goes.
    ASSERT_TRUE(m_program.Suspend(true));
    {
        Program second;
        EXPECT_TRUE(second.Start(m_strProgramDir + "Update.exe", m_strWorkingDir, "/quiet"));
        EXPECT_TRUE(second.WaitForExit(kWaitMs, 7));
    }
    ASSERT_TRUE(m_program.Suspend(false));
    ASSERT_TRUE(Click(hProgress, IDCANCEL));
    EXPECT_TRUE(ExpectMessageBox(FailedText(), DefaultMessageBoxCaption()));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

// Killed during the copy: old.txt is replaced, big.bin half-way. /recover
// undoes it, exit 0, and the install is as it was.
TEST_F(WholeUpdate, RecoverAfterAKilledRun) {
    ArrangeWhole();
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    HWND hProgress = nullptr;
    ASSERT_TRUE(ConfirmAndWaitForTheCopyOf("big.bin", &hProgress));
    m_program.Kill();
    EXPECT_EQ("new content", ReadBytes(m_strInstallDir + "old.txt"));
    const std::string strLog = Root() + "recover.log";
    ASSERT_TRUE(Start("/recover /quiet /log \"" + strLog + "\""));
    EXPECT_TRUE(m_program.WaitForExit());
    const std::string strLogText = ReadBytes(strLog);
    EXPECT_NE(std::string::npos, strLogText.find("undone")) << strLogText;
    DeleteFileA(strLog.c_str());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

// The paths in a tree that the run names as its own (~u...).
std::vector<std::string> RunsOwn(const Tree& tree) {
    std::vector<std::string> paths;
    for (const auto& entry : tree) {
        if (entry.first.find("~u") != std::string::npos || entry.second == kHeldJournal) paths.push_back(entry.first);
    }
    return paths;
}

// A run that went in is shown as done while the backup of what it replaced
// still stands (removing a gigabyte of backups takes its time, and nobody
// need wait for it); they go, with the journal, once the box is closed.
TEST_F(WholeUpdate, DoneShowsBeforeTheBackupsGo) {
    ArrangeWhole();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Confirm());
    HWND hBox = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::MessageBox, &hBox));
    std::string strText;
    ASSERT_TRUE(ControlText(hBox, kIdMessageBoxText, &strText));
    EXPECT_EQ(Utf8(DoneText()), Utf8(strText));
    EXPECT_EQ("new content", ReadBytes(m_strInstallDir + "old.txt"));
    const std::vector<std::string> shown = RunsOwn(ReadTree(Root()));
    EXPECT_EQ(1, std::count_if(shown.begin(), shown.end(), [](const std::string& strPath) {
                  return strPath.size() > 4 && strPath.compare(strPath.size() - 4, 4, ".bak") == 0;
              })) << ::testing::PrintToString(shown);
    ASSERT_TRUE(Click(hBox, IDOK));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));
    EXPECT_EQ(std::vector<std::string>(), RunsOwn(ReadTree(Root())));
    EXPECT_EQ("new content", ReadBytes(m_strInstallDir + "old.txt"));
}

}  // namespace
}  // namespace e2e
