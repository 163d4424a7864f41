// The progress dialog during a copy of many steps, and cancelling it.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "fixture.h"

namespace e2e {
namespace {

// Long enough (400 copy steps) that the dialog can be read, and cancelled,
// while the copy runs: the program answers one message per step.
TEST_F(E2ETest, ProgressShowsCaptionFileAndBar) {
    ArrangeWorking();
    const std::string strFolder = Sjis("動画\\");
    const std::string strLarge = Sjis("動画\\映像.bin");
    WriteUpdateInf({MakeEntry(strFolder, 0, 0), MakeEntry(strLarge, 40, 6)});
    WriteData(strLarge, PatternBytes(kLargeSize, 31));
    Tree expected = ReadTree(Root());

    ASSERT_TRUE(Start());
    HWND hConfirm = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::Confirm, &hConfirm));
    SaveScreenshot(hConfirm, "confirm.bmp");
    ASSERT_TRUE(Click(hConfirm, IDOK));
    HWND hProgress = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::Progress, &hProgress));
    const std::string strCaption = Caption(hProgress);

    // Each answer comes from between two copy steps, so it shows the copy
    // under way; the dialog goes as soon as the copy ends.
    std::vector<std::string> statuses;
    std::vector<int> positions;
    for (int i = 0; i < 8 && IsWindow(hProgress); ++i) {
        std::string strStatus;
        int nPosition = -1;
        if (!ControlText(hProgress, kIdStatus, &strStatus) || !ProgressPosition(hProgress, &nPosition)) break;
        statuses.push_back(strStatus);
        positions.push_back(nPosition);
    }
    SaveScreenshot(hProgress, "progress.bmp");
    std::string strRead;
    for (int nPosition : positions) strRead += std::to_string(nPosition) + " ";
    RecordProperty("BarPositionsRead", strRead);

    ASSERT_FALSE(statuses.empty()) << "the progress dialog answered no read during the copy";
    EXPECT_EQ(Utf8(strCaption), "アップデート中");
    for (const std::string& strStatus : statuses) EXPECT_EQ(Utf8(strStatus), Utf8(CopyingText(strLarge)));
    EXPECT_GE(positions.size(), 2u) << "the copy ended before two reads of the bar";
    for (size_t i = 0; i < positions.size(); ++i) {
        EXPECT_GE(positions[i], 0);
        EXPECT_LE(positions[i], 100);
        if (i > 0) {
            EXPECT_GE(positions[i], positions[i - 1]) << "the bar went back at read " << i;
        }
    }

    EXPECT_TRUE(ExpectMessageBox(DoneText(), DoneCaption(), "result.bmp"));
    EXPECT_TRUE(m_program.WaitForExit());
    expected["app\\" + strFolder] = "";
    expected["app\\" + strLarge] = PatternBytes(kLargeSize, 31);
    expected["app\\Uninstallinf.dat"] = UninstallManifestBytes(
        {MakeEntry("old.txt", 5, 2), MakeEntry(strFolder, 0, 0), MakeEntry(strLarge, 40, 6)}, 2, 45);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

// Cancel during the large file: what came before stays installed and listed,
// the large file keeps its old content and record, and nothing after it runs.
TEST_F(E2ETest, CancelKeepsWhatWasInstalled) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("sub\\", 0, 0), MakeEntry("a.txt", 1, 1), MakeEntry("sub\\b.txt", 2, 2),
                    MakeEntry("big.bin", 9, 9), MakeEntry("c.txt", 3, 3)});
    WriteData("a.txt", PatternBytes(100, 41));
    WriteData("sub\\b.txt", PatternBytes(200, 42));
    WriteData("big.bin", PatternBytes(kLargeSize, 43));
    WriteData("c.txt", PatternBytes(300, 44));
    WriteBytes(m_strInstallDir + "big.bin", PatternBytes(5000, 45));
    WriteBytes(m_strInstallDir + "Uninstallinf.dat", UninstallManifestBytes({MakeEntry("big.bin", 5, 5)}, 1, 5));
    Tree expected = ReadTree(Root());

    ASSERT_TRUE(Start());
    HWND hProgress = nullptr;
    ASSERT_TRUE(ConfirmAndWaitForTheCopyOf("big.bin", &hProgress));
    ASSERT_TRUE(Click(hProgress, IDCANCEL));

    EXPECT_TRUE(ExpectMessageBox(FailedText(), DefaultMessageBoxCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    expected["app\\sub\\"] = "";
    expected["app\\a.txt"] = PatternBytes(100, 41);
    expected["app\\sub\\b.txt"] = PatternBytes(200, 42);
    expected["app\\Uninstallinf.dat"] = UninstallManifestBytes(
        {MakeEntry("big.bin", 5, 5), MakeEntry("sub\\", 0, 0), MakeEntry("a.txt", 1, 1), MakeEntry("sub\\b.txt", 2, 2)},
        3, 8);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

// Cancel pressed as soon as the progress dialog shows, during an update of
// small files (none of which has a full chunk): it is seen between two
// files, so fewer than all are installed, the manifest lists exactly those,
// and the result is the failure message.
TEST_F(E2ETest, CancelStopsAnUpdateOfSmallFiles) {
    ArrangeWorking();
    std::vector<FileEntry> entries;
    for (int i = 0; i < 400; ++i) {
        char szName[16];
        std::snprintf(szName, sizeof szName, "f%03d.txt", i);
        entries.push_back(MakeEntry(szName, 1, 0));
        WriteData(szName, szName);
    }
    WriteUpdateInf(entries);

    ASSERT_TRUE(Start());
    ASSERT_TRUE(Confirm());
    HWND hProgress = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::Progress, &hProgress));
    ASSERT_TRUE(Click(hProgress, IDCANCEL));
    EXPECT_TRUE(ExpectMessageBox(FailedText(), DefaultMessageBoxCaption()));
    EXPECT_TRUE(m_program.WaitForExit());

    // The files installed are the first ones, in order, and no others.
    const auto Exists = [&](const FileEntry& entry) {
        return GetFileAttributesA((m_strInstallDir + entry.szPath).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    size_t nInstalled = 0;
    while (nInstalled < entries.size() && Exists(entries[nInstalled])) ++nInstalled;
    EXPECT_LT(nInstalled, entries.size());
    for (size_t i = nInstalled; i < entries.size(); ++i) {
        EXPECT_FALSE(Exists(entries[i])) << entries[i].szPath;
    }
    std::vector<FileEntry> records = {MakeEntry("old.txt", 5, 2)};
    records.insert(records.end(), entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(nInstalled));
    const uint32_t nAdded = static_cast<uint32_t>(nInstalled);
    EXPECT_TRUE(SameBytes(UninstallManifestBytes(records, 1 + nAdded, 5 + nAdded),
                          ReadBytes(m_strInstallDir + "Uninstallinf.dat")));
    std::printf("installed %zu of %zu files before Cancel was seen\n", nInstalled, entries.size());
}

// Enter held down during the copy, as a user waiting for it to end might:
// more key presses than the copy has steps (400), at each of which the
// program reads one message, so that many are still queued when the copy
// ends. None of them may answer the result, which stays until it is itself
// answered.
const int kKeyPresses = 500;
// How long the result must stay once its own message loop runs; a box that
// queued keys answer goes within milliseconds.
const DWORD kStayMs = 1500;

// Starts the arranged update, confirms it and queues kKeyPresses Enter
// presses while its copy runs; the progress dialog in *phProgress.
void StartCopyWithKeysQueued(E2ETest& test, HWND* phProgress) {
    ASSERT_TRUE(test.Start());
    ASSERT_TRUE(test.Confirm());
    ASSERT_TRUE(test.m_program.WaitFor(Dialog::Progress, phProgress));
    ASSERT_TRUE(TypeKeysAtOnce(*phProgress, VK_RETURN, kKeyPresses));
    // Every key was queued while the copy ran.
    ASSERT_TRUE(IsWindow(*phProgress)) << "the copy ended before all the keys were typed";
}

TEST_F(E2ETest, KeysTypedDuringTheCopyLeaveTheResultShowing) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("big.bin", 9, 9)});
    WriteData("big.bin", PatternBytes(kLargeSize, 51));
    Tree expected = ReadTree(Root());

    HWND hProgress = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartCopyWithKeysQueued(*this, &hProgress));

    HWND hBox = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::MessageBox, &hBox));
    EXPECT_TRUE(StaysShowing(hBox, kStayMs)) << "keys typed during the copy answered its result";
    EXPECT_EQ(Utf8(Caption(hBox)), "完了");
    ASSERT_TRUE(Click(hBox, IDOK));
    EXPECT_TRUE(m_program.WaitForExit());
    expected["app\\big.bin"] = PatternBytes(kLargeSize, 51);
    expected["app\\Uninstallinf.dat"] =
        UninstallManifestBytes({MakeEntry("old.txt", 5, 2), MakeEntry("big.bin", 9, 9)}, 2, 14);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

// The same after a Cancel: the failure box stays too.
TEST_F(E2ETest, KeysTypedBeforeACancelLeaveTheFailureShowing) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("big.bin", 9, 9)});
    WriteData("big.bin", PatternBytes(kLargeSize, 52));
    Tree expected = ReadTree(Root());

    HWND hProgress = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartCopyWithKeysQueued(*this, &hProgress));
    // Served before the keys: a posted message goes ahead of typed ones.
    ASSERT_TRUE(Click(hProgress, IDCANCEL));

    HWND hBox = nullptr;
    ASSERT_TRUE(m_program.WaitFor(Dialog::MessageBox, &hBox));
    EXPECT_TRUE(StaysShowing(hBox, kStayMs)) << "keys typed during the copy answered its result";
    std::string strText;
    EXPECT_TRUE(ControlText(hBox, kIdMessageBoxText, &strText));
    EXPECT_EQ(Utf8(strText), Utf8(FailedText()));
    ASSERT_TRUE(Click(hBox, IDOK));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

}  // namespace
}  // namespace e2e
