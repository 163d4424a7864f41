// Files that a running product uses: the update finds them before it
// changes anything, names them, and waits (attended, for the user's Retry;
// unattended, for /wait's seconds); one taken after that check fails its
// step and the update is undone or records what went in.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/test_signer.h"
#include "update_keys.h"

namespace e2e {
namespace {

std::string Quoted(const std::string& strPath) { return "\"" + strPath + "\""; }

bool Contains(const std::string& strText, const std::string& strPart) {
    return strText.find(strPart) != std::string::npos;
}

std::string InUseText() {
    return Sjis("次のファイルは他のプログラムで使用されています。プログラムを終了してから［再試行］を押してください。");
}

// Whether another process keeps the file from being opened for deletion
// and writing with every share mode.
bool HeldElsewhere(const std::string& strPath) {
    const HANDLE hFile = CreateFileA(strPath.c_str(), DELETE | FILE_WRITE_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
    if (hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(hFile);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// How the product uses its file while the update runs.
enum class Use { OpenFile, LoadedLibrary, RunningProgram };

class FilesInUse : public E2ETest {
public:
    // An install with strFile (an old library, listed) that the update
    // replaces, after readme.txt and, with bBig, big.bin (a file of many
    // steps); with bRelease the update is a signed release's, whole, which
    // removes what removals name.
    void ArrangeInUse(bool bRelease, bool bBig = false, const std::string& strFile = "core.dll",
                      const std::vector<std::string>& removals = {}) {
        ArrangeWorking();
        m_strCore = m_strInstallDir + strFile;
        CopyIn(TestProgramDir() + "held_library.dll", m_strCore);
        WriteBytes(m_strInstallDir + "Uninstallinf.dat",
                   UninstallManifestBytes({MakeEntry("old.txt", 5, 2), MakeEntry(strFile, 3, 3)}, 2, 8));
        std::vector<FileEntry> entries = {MakeEntry("readme.txt", 10, 1)};
        std::vector<std::string> data = {PatternBytes(1000, 1)};
        if (bBig) {
            entries.push_back(MakeEntry("big.bin", 9, 9));
            data.push_back(PatternBytes(kLargeSize, 43));
            WriteData("big.bin", data.back());
        }
        entries.push_back(MakeEntry(strFile, 3, 3));
        data.push_back(PatternBytes(5000, 77));
        WriteData(strFile, data.back());
        WriteUpdateInf(entries);
        if (!bRelease) return;
        WriteBytes(m_strInstallDir + "Updatekey.dat", KeyFileBytes({Vendor().PublicKey()}));
        WriteBytes(m_strProgramDir + "Updateinf.sig",
                   MakeReleaseCatalog(ReadBytes(m_strProgramDir + "Updateinf.dat"), data, Vendor(),
                                      {2, "2.0", 0, removals}));
    }

    // A quiet run with /wait 0 over strHeld in use: it looks once and ends
    // with exit code 9, the install as it was, its log naming the file.
    void ExpectGivesUpAtOnce(const std::string& strHeld) {
        const Tree before = ReadTree(m_strInstallDir);
        const std::string strLog = Root() + "update.log";
        ASSERT_TRUE(Start("/quiet /wait 0 /log " + Quoted(strLog)));
        EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 9));
        EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
        m_strLog = ReadBytes(strLog);
        EXPECT_TRUE(Contains(m_strLog, "file '" + Utf8(strHeld) + "': in use by another program")) << m_strLog;
    }

    // A program that uses strPath as use says, running until it is ended;
    // returns once the file shows in use.
    testing::AssertionResult Hold(const std::string& strPath, Use use) {
        std::string strExe = TestProgramDir() + "file_holder.exe";
        std::string strArgs;
        if (use == Use::OpenFile) strArgs = "open " + Quoted(strPath);
        if (use == Use::LoadedLibrary) strArgs = "load " + Quoted(strPath);
        if (use == Use::RunningProgram) {
            CopyIn(strExe, strPath);
            strExe = strPath;
        }
        testing::AssertionResult started = m_holder.Start(strExe, Root(), strArgs);
        if (!started) return started;
        for (DWORD dwWaited = 0; dwWaited < kWaitMs; dwWaited += 20) {
            if (HeldElsewhere(strPath)) return testing::AssertionSuccess();
            if (!m_holder.Running()) return testing::AssertionFailure() << "the holder ended";
            Sleep(20);
        }
        return testing::AssertionFailure() << Utf8(strPath) << " never showed in use";
    }

    // Once a /passive run shows big.bin's copy under way, the holder takes
    // strPath (the run held still meanwhile): after the run's check.
    testing::AssertionResult TakeDuringTheCopy(const std::string& strPath) {
        HWND hProgress = nullptr;
        testing::AssertionResult result = m_program.WaitFor(Dialog::Progress, &hProgress);
        std::string strStatus;
        for (int i = 0; result && i < 200 && strStatus != CopyingText("big.bin"); ++i) {
            result = ControlText(hProgress, kIdStatus, &strStatus);
        }
        if (!result) return result;
        if (strStatus != CopyingText("big.bin")) return testing::AssertionFailure() << "big.bin's copy never showed";
        if (!m_program.Suspend(true)) return testing::AssertionFailure() << "the run cannot be held still";
        result = Hold(strPath, Use::OpenFile);
        if (!m_program.Suspend(false)) return testing::AssertionFailure() << "the run cannot go on";
        return result;
    }

    std::string Caption() const { return m_strProduct + Sjis(" アップデート"); }

    std::string m_strCore;
    std::string m_strLog;  // the last run's log, where a test reads it
    // Declared after the fixture's own members: it ends before the folders go.
    Program m_holder;
};

// Attended: the box names the file; Retry while it is still held shows it
// again; once the holder has ended, Retry installs.
TEST_F(FilesInUse, TheBoxNamesTheFileAndRetryInstallsOnceItIsFree) {
    ArrangeInUse(false);
    ASSERT_TRUE(Hold(m_strCore, Use::OpenFile));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Confirm());
    HWND hBox = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::MessageBox, &hBox));
    std::string strShown;
    ASSERT_TRUE(ControlText(hBox, kIdMessageBoxText, &strShown));
    EXPECT_EQ(InUseText() + "\n\ncore.dll", strShown) << Utf8(strShown);
    EXPECT_EQ(Caption(), e2e::Caption(hBox));
    SaveScreenshot(hBox, "in-use.bmp");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(m_strInstallDir + "readme.txt")) << "installed before the wait";

    ASSERT_TRUE(Click(hBox, IDRETRY));
    ASSERT_TRUE(m_program.WaitFor(Dialog::MessageBox, &hBox)) << "no second box while the file is still held";
    ASSERT_TRUE(ControlText(hBox, kIdMessageBoxText, &strShown));
    EXPECT_EQ(InUseText() + "\n\ncore.dll", strShown);

    m_holder.Kill();
    ASSERT_TRUE(Click(hBox, IDRETRY));
    EXPECT_TRUE(ExpectMessageBox(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameBytes(PatternBytes(5000, 77), ReadBytes(m_strCore)));
    EXPECT_TRUE(SameBytes(PatternBytes(1000, 1), ReadBytes(m_strInstallDir + "readme.txt")));
}

class ByRelease : public FilesInUse, public testing::WithParamInterface<bool> {};

std::string ReleaseName(const testing::TestParamInfo<bool>& info) { return info.param ? "Release" : "NoRelease"; }

// Cancel in the box ends the run with no other box and nothing changed:
// the install byte for byte, no journal and no copy; exit 2 with a switch.
TEST_P(ByRelease, CancelInTheBoxChangesNothing) {
    ArrangeInUse(GetParam());
    ASSERT_TRUE(Hold(m_strCore, Use::OpenFile));
    const Tree before = ReadTree(m_strInstallDir);
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/log " + Quoted(strLog)));
    ASSERT_TRUE(Confirm());
    HWND hBox = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::MessageBox, &hBox));
    ASSERT_TRUE(Click(hBox, IDCANCEL));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 2));
    EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
    const std::string strText = ReadBytes(strLog);
    EXPECT_TRUE(Contains(strText, "files in use by other programs: 'core.dll'")) << strText;
    EXPECT_TRUE(Contains(strText, "result: cancelled: files in use")) << strText;
}

// Unattended, the run looks again every second for /wait's seconds, then
// ends with exit code 9 and nothing changed; the log names the file.
TEST_F(FilesInUse, UnattendedGivesUpAfterTheWait) {
    ArrangeInUse(true);
    ASSERT_TRUE(Hold(m_strCore, Use::OpenFile));
    const Tree before = ReadTree(m_strInstallDir);
    const std::string strLog = Root() + "update.log";
    const DWORD dwStart = GetTickCount();
    ASSERT_TRUE(Start("/quiet /wait 2 /log " + Quoted(strLog)));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 9));
    EXPECT_GE(GetTickCount() - dwStart, 2000u) << "it did not wait";
    EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
    const std::string strText = ReadBytes(strLog);
    for (const std::string& strLine :
         {std::string("waiting up to 2 s"), std::string("ファイルが使用中のため、アップデートできませんでした"),
          "file '" + Utf8(m_strCore) + "': in use by another program",
          std::string("result: files stayed in use, nothing changed, exit code 9")}) {
        EXPECT_TRUE(Contains(strText, strLine)) << "no '" << strLine << "' in:\n" << strText;
    }
}

// Unattended, a file freed within the wait is installed.
TEST_F(FilesInUse, UnattendedInstallsOnceTheFileIsFree) {
    ArrangeInUse(true);
    ASSERT_TRUE(Hold(m_strCore, Use::OpenFile));
    ASSERT_TRUE(Start("/quiet /wait 30"));
    Sleep(1500);
    EXPECT_TRUE(m_program.Running()) << "it did not wait";
    EXPECT_TRUE(SameBytes(ReadBytes(TestProgramDir() + "held_library.dll"), ReadBytes(m_strCore)));
    m_holder.Kill();
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));
    EXPECT_TRUE(SameBytes(PatternBytes(5000, 77), ReadBytes(m_strCore)));
}

struct UseCase {
    const char* pszName;
    Use use;
    const char* pszFile;  // below the install folder
};

void PrintTo(const UseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const UseCase kUses[] = {
    {"OpenFile", Use::OpenFile, "core.dll"},
    {"LoadedLibrary", Use::LoadedLibrary, "core.dll"},
    {"RunningProgram", Use::RunningProgram, "product.exe"},
};

class EachUse : public FilesInUse, public testing::WithParamInterface<UseCase> {};

// A file open without its deletion shared, a library a running program has
// loaded and a running program's own file are each in use: /wait 0 looks
// once and ends with exit code 9, nothing changed.
TEST_P(EachUse, CountsAsInUse) {
    ArrangeInUse(false, false, GetParam().pszFile);
    ASSERT_TRUE(Hold(m_strCore, GetParam().use));
    ExpectGivesUpAtOnce(m_strCore);
}

INSTANTIATE_TEST_SUITE_P(E2E, EachUse, testing::ValuesIn(kUses));

// A file that a release removes is looked at as a replaced one is.
TEST_F(FilesInUse, AFileTheReleaseRemovesCountsToo) {
    ArrangeInUse(true, false, "core.dll", {"old.txt"});
    ASSERT_TRUE(Hold(m_strInstallDir + "old.txt", Use::OpenFile));
    ExpectGivesUpAtOnce(m_strInstallDir + "old.txt");
    EXPECT_FALSE(Contains(m_strLog, "core.dll': in use")) << m_strLog;
}

// A file taken by another program after the check (during the copy of a
// file before it) fails its step, which the log names as in use; the held
// file is never left half-written. A release's update is undone; one
// without a release records what went in (exit 1).
TEST_P(ByRelease, AFileTakenAfterTheCheckFailsItsStep) {
    ArrangeInUse(GetParam(), true);
    const Tree before = ReadTree(m_strInstallDir);
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/passive /log " + Quoted(strLog)));
    ASSERT_TRUE(TakeDuringTheCopy(m_strCore));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 1));
    const std::string strText = ReadBytes(strLog);
    EXPECT_TRUE(Contains(strText, "core.dll': not installed")) << strText;
    EXPECT_TRUE(Contains(strText, "(in use by another program)")) << strText;
    EXPECT_TRUE(SameBytes(before.at("core.dll"), ReadBytes(m_strCore)));
    if (GetParam()) {
        EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
    } else {
        EXPECT_TRUE(SameBytes(PatternBytes(kLargeSize, 43), ReadBytes(m_strInstallDir + "big.bin")));
    }
}

INSTANTIATE_TEST_SUITE_P(E2E, ByRelease, testing::Bool(), ReleaseName);

// A file that the release removes, taken by another program after the
// check: its removal fails, named in use, and the release is undone.
TEST_F(FilesInUse, AFileTakenAfterTheCheckIsNotRemoved) {
    ArrangeInUse(true, true, "core.dll", {"old.txt"});
    const Tree before = ReadTree(m_strInstallDir);
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/passive /log " + Quoted(strLog)));
    ASSERT_TRUE(TakeDuringTheCopy(m_strInstallDir + "old.txt"));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 1));
    const std::string strText = ReadBytes(strLog);
    EXPECT_TRUE(Contains(strText, "removal 'old.txt': fails: error 32 (in use by another program)")) << strText;
    EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
}

}  // namespace
}  // namespace e2e
