// Runs that nobody attends: /quiet and /passive, the exit codes that any
// switch turns on, and the log that /log appends to.
#include <functional>
#include <ostream>
#include <string>

#include "fixture.h"

namespace e2e {
namespace {

std::string Quoted(const std::string& strPath) { return "\"" + strPath + "\""; }

bool Contains(const std::string& strText, const std::string& strPart) {
    return strText.find(strPart) != std::string::npos;
}

struct ExitCase {
    const char* pszName;
    // Changes the working arrangement, if at all.
    std::function<void(E2ETest&)> arrange;
    const char* pszArgs;
    DWORD dwCode;
    bool bInstalled;  // readme.txt is installed and recorded
};

// Names the case in test names (CTest puts it in place of the index).
void PrintTo(const ExitCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const ExitCase kExitCases[] = {
    {"Installed", [](E2ETest&) {}, "/quiet", 0, true},
    {"SwitchesInAnyCase", [](E2ETest&) {}, "-QUIET", 0, true},
    {"CopyFailed", [](E2ETest& t) { DeleteFileA((t.m_strProgramDir + "data\\readme.txt").c_str()); }, "/quiet", 1,
     false},
    {"NoUpdateInformation", [](E2ETest& t) { DeleteFileA((t.m_strProgramDir + "Updateinf.dat").c_str()); }, "/quiet",
     3, false},
    {"NotInstalled", [](E2ETest& t) { t.UseKey("-elsewhere"); }, "/quiet", 4, false},
    {"UnknownSwitch", [](E2ETest&) {}, "/quiet /force", 64, false},
    {"LogWithoutFile", [](E2ETest&) {}, "/quiet /log", 64, false},
    {"PassiveAndQuiet", [](E2ETest&) {}, "/passive /quiet", 64, false},
    // Unattended, nobody would learn that the log is missing: nothing is done.
    {"LogCannotBeOpened", [](E2ETest&) {}, "/quiet /log C:\\no-such-folder\\update.log", 64, false},
};

class Unattended : public E2ETest, public testing::WithParamInterface<ExitCase> {};

// Each outcome has its exit code, and no window shows (WaitForExit fails on
// any dialog it sees).
TEST_P(Unattended, ExitCodeSaysWhatHappened) {
    ArrangeWorking();
    GetParam().arrange(*this);
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start(GetParam().pszArgs));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, GetParam().dwCode));
    Tree expected = before;
    if (GetParam().bInstalled) {
        expected = WorkingTreeAfter(expected);
    }
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

INSTANTIATE_TEST_SUITE_P(E2E, Unattended, testing::ValuesIn(kExitCases));

// The log of a quiet run lists every folder and file it installed, and never
// their contents.
TEST_F(E2ETest, QuietRunLogsEveryStep) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("docs\\", 0, 0), MakeEntry("readme.txt", 10, 1), MakeEntry("docs\\note.txt", 4, 2)});
    WriteData("docs\\note.txt", "a line that only the file holds");
    const std::string strLog = Root() + "update.log";
    WriteBytes(strLog, "an earlier run's line\n");
    ASSERT_TRUE(Start("/quiet /log " + Quoted(strLog)));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));

    const std::string strText = ReadBytes(strLog);
    EXPECT_EQ(0u, strText.find("an earlier run's line\n")) << "the log was not appended to";
    for (const char* pszLine : {"mode quiet", "confirmation: not asked", "docs\\': created",
                                "readme.txt': 1000 bytes, new", "docs\\note.txt': 31 bytes, new",
                                "uninstall manifest rewritten: 4 entries", "result: installed and recorded, exit code 0"}) {
        EXPECT_TRUE(Contains(strText, pszLine)) << "no '" << pszLine << "' in:\n" << strText;
    }
    EXPECT_FALSE(Contains(strText, "a line that only the file holds"));
}

// A failure's line names the file and the system's error.
TEST_F(E2ETest, FailureInTheLogNamesTheFileAndTheError) {
    ArrangeWorking();
    DeleteFileA((m_strProgramDir + "data\\readme.txt").c_str());
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/quiet /log " + Quoted(strLog)));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 1));
    const std::string strText = ReadBytes(strLog);
    EXPECT_TRUE(Contains(strText, "readme.txt': not installed: the source")) << strText;
    EXPECT_TRUE(Contains(strText, "error 2 (")) << strText;
    EXPECT_TRUE(Contains(strText, "exit code 1")) << strText;
}

// /passive asks nothing and reports nothing: the progress dialog is the only
// window, and the run ends by itself.
TEST_F(E2ETest, PassiveShowsOnlyTheProgressDialog) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("big.bin", 9, 9)});
    WriteData("big.bin", PatternBytes(40000000, 7));
    ASSERT_TRUE(Start("/passive"));
    HWND hProgress = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::Progress, &hProgress));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));
    EXPECT_TRUE(SameBytes(PatternBytes(40000000, 7), ReadBytes(m_strInstallDir + "big.bin")));
}

// Cancel in a passive run: exit code 2, and the manifest lists exactly what
// was installed before it.
TEST_F(E2ETest, PassiveCancelIsExitCode2) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("a.txt", 1, 1), MakeEntry("big.bin", 9, 9), MakeEntry("c.txt", 3, 3)});
    WriteData("a.txt", "alpha");
    WriteData("big.bin", PatternBytes(40000000, 7));
    WriteData("c.txt", "gamma");
    Tree expected = ReadTree(Root());
    ASSERT_TRUE(Start("/passive"));
    HWND hProgress = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::Progress, &hProgress));
    ASSERT_TRUE(Click(hProgress, IDCANCEL));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 2));
    const std::string strManifest = ReadBytes(m_strInstallDir + "Uninstallinf.dat");
    const bool bFirstInstalled = GetFileAttributesA((m_strInstallDir + "a.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (bFirstInstalled) {
        expected["app\\a.txt"] = "alpha";
        expected["app\\Uninstallinf.dat"] =
            UninstallManifestBytes({MakeEntry("old.txt", 5, 2), MakeEntry("a.txt", 1, 1)}, 2, 6);
    }
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

// A bad command line in a run that is not quiet shows the switches.
TEST_F(E2ETest, BadCommandLineShowsTheSwitches) {
    ArrangeWorking();
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start("/force"));
    HWND hBox = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::MessageBox, &hBox));
    std::string strText;
    ASSERT_TRUE(ControlText(hBox, kIdMessageBoxText, &strText));
    EXPECT_TRUE(Contains(strText, "/passive") && Contains(strText, "/quiet") && Contains(strText, "/log")) << Utf8(strText);
    ASSERT_TRUE(Click(hBox, IDOK));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 64));
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

// /log alone keeps every dialog, and the exit code of the result.
TEST_F(E2ETest, AttendedRunWithALog) {
    ArrangeWorking();
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/log " + Quoted(strLog)));
    EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));
    const std::string strText = ReadBytes(strLog);
    EXPECT_TRUE(Contains(strText, "confirmation: OK")) << strText;
    EXPECT_TRUE(Contains(strText, "readme.txt': 1000 bytes, new")) << strText;
}

}  // namespace
}  // namespace e2e
