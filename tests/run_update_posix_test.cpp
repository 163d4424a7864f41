// The whole update through the POSIX window services: an observer plays the
// user, answering the dialogs and reading the message boxes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "copier.h"
#include "exit_codes.h"
#include "file.h"
#include "fault_plan_posix.h"
#include "install_plan.h"
#include "log_report_posix.h"
#include "manifest.h"
#include "native_path_posix.h"
#include "release_record.h"
#include "resource.h"
#include "support/manifest_builder.h"
#include "support/registry_fixture.h"
#include "support/scratch.h"
#include "support/scripted_user_posix.h"
#include "support/test_signer.h"
#include "texts.h"
#include "update.h"
#include "update_catalog.h"
#include "update_keys.h"

namespace {

const char kValueName[] = "InstallDir";

std::string NotInstalled(const std::string& strProduct) {
    char szText[128];
    std::snprintf(szText, sizeof szText, TEXT_NOT_INSTALLED_FORMAT, strProduct.c_str());
    return szText;
}

class RunUpdateTest : public testing::Test {
public:
    void SetUp() override {
        g_bCancel = 0;
        MakeDirectory(m_scratch / "prog");
        MakeDirectory(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "inst");
        std::string strNative;
        ASSERT_TRUE(ToNativePath((m_scratch / "prog\\Update.exe").c_str(), strNative));
        OverrideModuleFileName(strNative);
        SetWindowObserver(&m_user);
        m_key.SetString(kValueName, m_scratch / "inst\\");
    }
    void TearDown() override {
        SetWindowObserver(nullptr);
        // Nothing a run left queued reaches the next test.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        OverrideModuleFileName("");
        FreeManifestTables();
        g_bCancel = 0;
    }

    void Update(const std::vector<FileEntry>& entries, const std::string& strProduct = "Sample") {
        WriteBytes(m_scratch / "prog\\Updateinf.dat",
                   UpdateManifestBytes(strProduct, m_key.SubKey(), kValueName, entries));
    }
    void Data(const std::string& strPath, const std::string& strBytes) {
        WriteBytes(m_scratch / ("prog\\data\\" + strPath), strBytes);
    }
    void Uninstall(const std::string& strBytes, const std::string& strPath = "inst\\Uninstallinf.dat") {
        WriteBytes(m_scratch / strPath, strBytes);
    }
    std::string UninstallNow(const std::string& strPath = "inst\\Uninstallinf.dat") { return ReadBytes(m_scratch / strPath); }
    // Updateinf.sig for the Updateinf.dat there now and the data files' bytes
    // in entry order.
    void Sign(const std::vector<std::string>& dataFiles, const TestSigner& signer) {
        WriteBytes(m_scratch / "prog\\Updateinf.sig",
                   MakeCatalog(ReadBytes(m_scratch / "prog\\Updateinf.dat"), dataFiles, signer));
    }
    void InstallKeys(const std::vector<P256PublicKey>& keys) {
        WriteBytes(m_scratch / "inst\\Updatekey.dat", KeyFileBytes(keys));
    }

    void ExpectOneBox(const std::string& strText, const char* pszCaption) {
        ASSERT_EQ(1u, m_user.boxes.size());
        EXPECT_EQ(strText, m_user.boxes[0].strText);
        EXPECT_EQ(pszCaption != nullptr, m_user.boxes[0].bHasCaption);
        if (pszCaption != nullptr) {
            EXPECT_EQ(pszCaption, m_user.boxes[0].strCaption);
        }
        EXPECT_EQ(static_cast<UINT>(MB_OK), m_user.boxes[0].uType);
        EXPECT_FALSE(m_user.boxes[0].bProgressAlive);
    }

    ScratchDir m_scratch;
    TestRegistryKey m_key;
    User m_user;
};

TEST_F(RunUpdateTest, InstallsConfirmedUpdateAndRewritesTheManifest) {
    Update({MakeEntry("bin\\", 0, 1), MakeEntry("bin\\app.exe", 300000, 2), MakeEntry("\x95\x5C\\", 0, 3),
            MakeEntry("\x95\x5C\\readme.txt", 10, 4), MakeEntry("old.txt", 7, 5)});
    MakeDirectory(m_scratch / "prog\\data\\bin");
    Data("bin\\app.exe", PatternBytes(300000, 1));
    MakeDirectory(m_scratch / "prog\\data\\\x95\x5C");
    Data("\x95\x5C\\readme.txt", "hyo");
    Data("old.txt", "replaced");
    WriteBytes(m_scratch / "inst\\old.txt", "old");
    Uninstall(UninstallManifestBytes({MakeEntry("OLD.TXT", 3, 0)}, 0, 3));

    EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
    EXPECT_EQ("Sample \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67", m_user.strConfirmCaption);
    EXPECT_EQ("Sample\x82\xCC\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xF0\x8D\x73\x82\xA2\x82\xDC\x82\xB7",
              m_user.strConfirmMessage);
    EXPECT_TRUE(m_user.bProgressWasShown);
    // Three full chunks, then the empty fourth read ends the file.
    EXPECT_EQ((std::vector<int>{0, 33, 66, 100, 100, 0, 100, 0, 100}), m_user.progress);
    ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
    EXPECT_TRUE(ReadBytes(m_scratch / "inst\\bin\\app.exe") == PatternBytes(300000, 1));
    EXPECT_EQ("hyo", ReadBytes(m_scratch / "inst\\\x95\x5C\\readme.txt"));
    EXPECT_EQ("replaced", ReadBytes(m_scratch / "inst\\old.txt"));
    EXPECT_TRUE(SameBytes(ManifestBytes(MakeUninstallHeader(5, 2, 300017),
                                        {MakeEntry("OLD.TXT", 7, 5), MakeEntry("bin\\", 0, 1),
                                         MakeEntry("bin\\app.exe", 300000, 2), MakeEntry("\x95\x5C\\", 0, 3),
                                         MakeEntry("\x95\x5C\\readme.txt", 10, 4)}),
                          UninstallNow()));
    EXPECT_FALSE(FileExists(m_scratch / "inst\\Uninstallinf.tmp"));
}

TEST_F(RunUpdateTest, OnlyOkGoesOn) {
    const std::string strManifest = UninstallManifestBytes({MakeEntry("a.txt", 1, 0)});
    for (Answer answer : {Answer::Cancel, Answer::Escape, Answer::Close, Answer::Nothing, Answer::Destroy}) {
        Update({MakeEntry("new.txt", 1, 0)});
        Data("new.txt", "new");
        Uninstall(strManifest);
        m_user = User();
        m_user.answer = answer;
        EXPECT_EQ(EXIT_CANCELLED, RunUpdate(nullptr));
        EXPECT_TRUE(m_user.boxes.empty()) << static_cast<int>(answer);
        EXPECT_FALSE(FileExists(m_scratch / "inst\\new.txt")) << static_cast<int>(answer);
        EXPECT_TRUE(SameBytes(strManifest, UninstallNow())) << static_cast<int>(answer);
        FreeManifestTables();
    }
    m_user = User();
    m_user.answer = Answer::Enter;
    EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
    ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
    EXPECT_TRUE(FileExists(m_scratch / "inst\\new.txt"));
}

TEST_F(RunUpdateTest, MissingOrRejectedUpdateManifest) {
    Uninstall(UninstallManifestBytes({}));
    EXPECT_EQ(EXIT_NO_UPDATE_INFO, RunUpdate(nullptr));
    ExpectOneBox(TEXT_NO_UPDATE_INFO, nullptr);
    EXPECT_TRUE(m_user.strConfirmCaption.empty());

    m_user = User();
    // One byte short of its only record.
    const std::string strBytes = UpdateManifestBytes("Sample", m_key.SubKey(), kValueName, {MakeEntry("a.txt")});
    WriteBytes(m_scratch / "prog\\Updateinf.dat", strBytes.substr(0, strBytes.size() - 1));
    EXPECT_EQ(EXIT_NO_UPDATE_INFO, RunUpdate(nullptr));
    ExpectOneBox(TEXT_NO_UPDATE_INFO, nullptr);
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({}), UninstallNow()));
}

TEST_F(RunUpdateTest, ProductNotInstalled) {
    const std::string strProduct = "\x83\x54\x83\x93\x83\x76\x83\x8B";  // サンプル
    struct Case {
        const char* pszWhat;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"missing key", [&] { WriteBytes(m_scratch / "prog\\Updateinf.dat",
                                         UpdateManifestBytes(strProduct, m_key.SubKey() + "\\none", kValueName, {})); }},
        {"missing value", [&] { WriteBytes(m_scratch / "prog\\Updateinf.dat",
                                           UpdateManifestBytes(strProduct, m_key.SubKey(), "Other", {})); }},
        {"missing manifest", [&] { m_key.SetString(kValueName, m_scratch / "elsewhere\\"); }},
        {"short manifest", [&] { Uninstall(UninstallManifestBytes({MakeEntry("x")}).substr(0, 5400)); }},
        {"install folder too long", [&] { m_key.SetString(kValueName, std::string(244, 'x')); }},
        {"value without terminator", [&] { m_key.SetStringRaw(kValueName, std::string(260, 'y')); }},
        // Relative install folders would install into the current folder.
        {"empty value", [&] { m_key.SetString(kValueName, ""); }},
        {"relative folder", [&] { m_key.SetString(kValueName, "app\\"); }},
        {"one letter", [&] { m_key.SetString(kValueName, "A"); }},
        {"drive without root", [&] { m_key.SetString(kValueName, "C:inst\\"); }},
        {"root without drive", [&] { m_key.SetString(kValueName, (m_scratch / "inst\\").substr(2)); }},
        {"server without share", [&] { m_key.SetString(kValueName, "\\\\server\\"); }},
        {"key the user may only read", [&] { m_key.MakeReadOnly(); }},
    };
    for (const Case& c : cases) {
        Update({}, strProduct);
        Uninstall(UninstallManifestBytes({}));
        m_key.SetString(kValueName, m_scratch / "inst\\");
        c.arrange();
        m_user = User();
        EXPECT_EQ(EXIT_NOT_INSTALLED, RunUpdate(nullptr)) << c.pszWhat;
        SCOPED_TRACE(c.pszWhat);
        ExpectOneBox(NotInstalled(strProduct), nullptr);
        EXPECT_TRUE(m_user.strConfirmCaption.empty());
        FreeManifestTables();
    }
}

// The install folder may be as long as the paths built from it allow: 243
// bytes, so that its Uninstallinf.dat fits MAX_PATH; one byte more counts as
// not installed.
TEST_F(RunUpdateTest, InstallFolderOfTheLongestLength) {
    for (const size_t nLength : {MAX_INSTALL_FOLDER, MAX_INSTALL_FOLDER + 1}) {
        SCOPED_TRACE(nLength);
        const std::string strInstall = m_scratch / (std::string(nLength - m_scratch.Path().size() - 1, 'i') + "\\");
        ASSERT_EQ(nLength, strInstall.size());
        MakeDirectory(strInstall);
        Update({MakeEntry("a.txt", 1, 0)});
        Data("a.txt", "a");
        if (nLength == MAX_INSTALL_FOLDER) WriteBytes(strInstall + "Uninstallinf.dat", UninstallManifestBytes({}));
        m_key.SetString(kValueName, strInstall);
        m_user = User();
        EXPECT_EQ(nLength == MAX_INSTALL_FOLDER ? EXIT_INSTALLED : EXIT_NOT_INSTALLED, RunUpdate(nullptr));
        if (nLength == MAX_INSTALL_FOLDER) {
            ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
            EXPECT_EQ("a", ReadBytes(strInstall + "a.txt"));
        } else {
            ExpectOneBox(NotInstalled("Sample"), nullptr);
            EXPECT_TRUE(ListFolder(strInstall).empty());
        }
        FreeManifestTables();
    }
}

CommandLine Unattended(UiLevel ui, const std::string& strLog = "") {
    CommandLine line;
    line.bSwitches = true;
    line.ui = ui;
    line.strLogPath = strLog;
    return line;
}

// Unattended runs ask nothing and show no message: the exit code tells the
// outcome, and only a passive run shows the progress dialog.
TEST_F(RunUpdateTest, UnattendedRunsReportByExitCode) {
    struct Case {
        const char* pszWhat;
        std::function<void()> arrange;
        int nCode;
    };
    const Case cases[] = {
        {"installed", [] {}, EXIT_INSTALLED},
        {"a source is missing", [&] { RemoveTree(m_scratch / "prog\\data\\b.txt"); }, EXIT_FAILED},
        {"no update information", [&] { RemoveTree(m_scratch / "prog\\Updateinf.dat"); }, EXIT_NO_UPDATE_INFO},
        {"not installed", [&] { m_key.SetString(kValueName, m_scratch / "elsewhere\\"); }, EXIT_NOT_INSTALLED},
    };
    for (const UiLevel ui : {UI_PASSIVE, UI_QUIET}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pszWhat) + (ui == UI_QUIET ? ", quiet" : ", passive"));
            RemoveTree(m_scratch / "inst\\a.txt");
            Update({MakeEntry("a.txt", 1, 0), MakeEntry("b.txt", 1, 0)});
            Data("a.txt", "a");
            Data("b.txt", "b");
            Uninstall(UninstallManifestBytes({}));
            m_key.SetString(kValueName, m_scratch / "inst\\");
            c.arrange();
            m_user = User();
            EXPECT_EQ(c.nCode, RunUpdate(nullptr, Unattended(ui)));
            EXPECT_TRUE(m_user.boxes.empty());
            EXPECT_TRUE(m_user.strConfirmCaption.empty());
            if (c.nCode == EXIT_INSTALLED) {
                EXPECT_EQ(ui == UI_PASSIVE, m_user.bProgressWasShown);
                EXPECT_EQ("a", ReadBytes(m_scratch / "inst\\a.txt"));
            } else {
                EXPECT_FALSE(FileExists(m_scratch / "inst\\a.txt"));
            }
            FreeManifestTables();
        }
    }
}

// Cancel in a passive run (a stop request, natively) is exit code 2, and the
// manifest lists exactly what was installed before it.
TEST_F(RunUpdateTest, PassiveCancelIsExitCode2) {
    Update({MakeEntry("a.txt", 1, 0), MakeEntry("b.txt", 2, 0), MakeEntry("c.txt", 3, 0)});
    Data("a.txt", "a");
    Data("b.txt", "b");
    Data("c.txt", "c");
    Uninstall(UninstallManifestBytes({}));
    m_user.nCancelAtProgress = 3;  // b.txt's first bar position
    EXPECT_EQ(EXIT_CANCELLED, RunUpdate(nullptr, Unattended(UI_PASSIVE)));
    EXPECT_TRUE(m_user.boxes.empty());
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({MakeEntry("a.txt", 1, 0), MakeEntry("b.txt", 2, 0)}, 2, 3),
                          UninstallNow()));
    EXPECT_EQ(ListFolder(m_scratch / "inst"), (std::vector<std::string>{"Uninstallinf.dat", "a.txt", "b.txt"}));
}

// Enter held down and clicks all through the copy: none of them is left to
// answer the result, whether the copy ends or is cancelled; the confirmation
// before the copy had nothing discarded.
TEST_F(RunUpdateTest, InputGivenDuringTheCopyIsDroppedBeforeItsResult) {
    struct Case {
        const char* pszName;
        size_t nCancelAtProgress;  // 0: never
        int nCode;
        const char* pszText;
        const char* pszCaption;
    };
    // Cancelled at a.bin's 0: pressed later, Cancel would wait behind the
    // keys queued before it, one message being served per chunk.
    const Case cases[] = {
        {"the copy ends", 0, EXIT_INSTALLED, TEXT_DONE, TEXT_DONE_CAPTION},
        {"the copy is cancelled", 1, EXIT_CANCELLED, TEXT_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        RemoveTree(m_scratch / "inst");
        MakeDirectory(m_scratch / "inst");
        Update({MakeEntry("a.bin", 300000, 0), MakeEntry("b.txt", 1, 0)});
        Data("a.bin", PatternBytes(300000, 1));
        Data("b.txt", "b");
        Uninstall(UninstallManifestBytes({}));
        g_bCancel = 0;
        m_user = User();
        m_user.bTypeDuringCopy = true;
        m_user.nCancelAtProgress = c.nCancelAtProgress;
        EXPECT_EQ(c.nCode, RunUpdate(nullptr));
        ExpectOneBox(c.pszText, c.pszCaption);
        EXPECT_FALSE(m_user.boxes[0].bInputWaiting);
        EXPECT_EQ(0u, m_user.nDiscardsAtConfirm);
        EXPECT_EQ(1u, m_user.nInputDiscards);
        FreeManifestTables();
    }
}

// The log lists every folder and file, a failure with its file and the
// system's error, and the result; never a file's contents. A log that
// cannot be opened stops an unattended run before anything is done, and
// not an attended one.
TEST_F(RunUpdateTest, LogOfARun) {
    Update({MakeEntry("sub\\", 0, 0), MakeEntry("sub\\a.txt", 1, 0), MakeEntry("\x95\x5C.txt", 1, 0),
            MakeEntry("held.txt", 1, 0)});
    MakeDirectory(m_scratch / "prog\\data\\sub");
    Data("sub\\a.txt", "contents nobody logs");
    Data("\x95\x5C.txt", "hyo");
    Data("held.txt", "new");
    Uninstall(UninstallManifestBytes({}));
    // Another program holds the installed file without letting it be replaced.
    WriteBytes(m_scratch / "inst\\held.txt", "old");
    CFile holder;
    ASSERT_TRUE(holder.Open(m_scratch / "inst\\held.txt", 0));
    const std::string strLog = m_scratch / "run.log";
    EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr, Unattended(UI_QUIET, strLog)));
    holder.Close();
    const std::string strText = ReadBytes(strLog);
    for (const char* pszPart : {"mode quiet (no window)", "product 'Sample', 4 entries",
                                "Updatekey.dat': no key file; update accepted: no catalog, nothing checked",
                                "release: installed no release recorded, update no release named: no releases",
                                "inst/sub/': created",
                                "sub/a.txt': 20 bytes, new", "inst/表.txt': 3 bytes, new",
                                "held.txt': not installed: the copy cannot be moved over it: error 32 (",
                                "uninstall manifest rewritten: 3 entries", "result: failed, exit code 1"}) {
        EXPECT_NE(std::string::npos, strText.find(pszPart)) << "no '" << pszPart << "' in:\n" << strText;
    }
    EXPECT_EQ(std::string::npos, strText.find("contents nobody logs"));
    // Natively the registry is a file of the user's: the log names the one it read.
    EXPECT_NE(std::string::npos,
              strText.find("value InstallDir' (in the registry file '" + std::string(std::getenv("UPDATE_REGISTRY_FILE")) +
                           "')\n"))
        << strText;
    size_t nLines = 0;
    for (const char c : strText) nLines += c == '\n';
    EXPECT_EQ(13u, nLines) << strText;

    for (const UiLevel ui : {UI_QUIET, UI_PASSIVE, UI_FULL}) {
        SCOPED_TRACE(ui);
        FreeManifestTables();
        RemoveTree(m_scratch / "inst");
        MakeDirectory(m_scratch / "inst");
        Uninstall(UninstallManifestBytes({}));
        m_user = User();
        const int nCode = RunUpdate(nullptr, Unattended(ui, m_scratch / "missing\\run.log"));
        if (ui == UI_FULL) {
            EXPECT_EQ(EXIT_INSTALLED, nCode);
            ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
        } else {
            EXPECT_EQ(EXIT_BAD_COMMAND_LINE, nCode);
            EXPECT_EQ(ListFolder(m_scratch / "inst"), std::vector<std::string>{"Uninstallinf.dat"});
        }
    }
}

// A log that fails is reported, for the native entry to say: one that cannot
// be opened stops an unattended run before anything is done, one whose
// writes fail leaves the run its own result.
TEST_F(RunUpdateTest, FailingLogIsReported) {
    Update({MakeEntry("a.txt", 1, 0)});
    Data("a.txt", "a");
    Uninstall(UninstallManifestBytes({}));
    TakeLogFailure();
    EXPECT_EQ(EXIT_BAD_COMMAND_LINE, RunUpdate(nullptr, Unattended(UI_QUIET, m_scratch / "missing\\run.log")));
    EXPECT_EQ("cannot be opened: error 3 (A folder on the path does not exist.)", TakeLogFailure());
    EXPECT_FALSE(FileExists(m_scratch / "inst\\a.txt"));

    FreeManifestTables();
    std::string strFull;
    ASSERT_TRUE(FromNativePath("/dev/full", strFull));
    EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr, Unattended(UI_QUIET, strFull)));
    EXPECT_EQ("could not be written: error 112 (There is not enough space on the disk.)", TakeLogFailure());
    EXPECT_EQ("a", ReadBytes(m_scratch / "inst\\a.txt"));
}

// The value's data alone decides: bytes stored without a terminator are the
// path exactly, whatever lies beyond them in memory, and the value's type
// does not matter.
TEST_F(RunUpdateTest, InstallFolderIsExactlyTheValuesData) {
    const std::string strInstall = m_scratch / "inst\\";
    struct Case {
        const char* pszWhat;
        std::function<void()> store;
    };
    const Case cases[] = {
        {"string without terminator", [&] { m_key.SetStringRaw(kValueName, strInstall); }},
        {"binary", [&] { m_key.SetBinary(kValueName, strInstall); }},
        {"binary with terminator", [&] { m_key.SetBinary(kValueName, strInstall + std::string(1, '\0')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Update({MakeEntry("a.txt", 1, 0)});
        Data("a.txt", "a");
        Uninstall(UninstallManifestBytes({}));
        RemoveTree(m_scratch / "inst\\a.txt");
        c.store();
        m_user = User();
        EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
        ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
        EXPECT_EQ("a", ReadBytes(m_scratch / "inst\\a.txt"));
        EXPECT_EQ(ListFolder(m_scratch / "inst"), (std::vector<std::string>{"Uninstallinf.dat", "a.txt"}));
        FreeManifestTables();
    }
}

// The result comes after the uninstall manifest is rewritten, and says done
// only when it was: otherwise the product's uninstaller would leave the
// update's files behind while the user was told all went well.
TEST_F(RunUpdateTest, ResultComesAfterTheManifestIsWrittenAndCountsIt) {
    Update({MakeEntry("a.txt", 1, 0)});
    Data("a.txt", "a");
    Uninstall(UninstallManifestBytes({}));
    const std::string strManifest = m_scratch / "inst\\Uninstallinf.dat";
    const std::string strAfter = UninstallManifestBytes({MakeEntry("a.txt", 1, 0)}, 1, 1);
    m_user.strWatchPath = strManifest;
    EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
    ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
    EXPECT_TRUE(SameBytes(strAfter, m_user.boxes[0].strWatchedFile));

    // A read-only manifest is replaced like any other file, and the new one
    // is an ordinary file.
    FreeManifestTables();
    Uninstall(UninstallManifestBytes({}));
    RemoveTree(m_scratch / "inst\\a.txt");
    ASSERT_TRUE(SetFileAttributesA(strManifest.c_str(), FILE_ATTRIBUTE_READONLY));
    m_user = User();
    EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
    ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
    EXPECT_TRUE(SameBytes(strAfter, UninstallNow()));
    EXPECT_EQ(0u, GetFileAttributesA(strManifest.c_str()) & FILE_ATTRIBUTE_READONLY);

    // A manifest that another program holds open without letting it be
    // deleted cannot be replaced: that is found before anything is
    // installed, so nothing is, and the old manifest stays whole.
    FreeManifestTables();
    Uninstall(UninstallManifestBytes({}));
    RemoveTree(m_scratch / "inst\\a.txt");
    CFile holder;
    ASSERT_TRUE(holder.Open(strManifest, 0));
    m_user = User();
    EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr));
    holder.Close();
    ExpectOneBox(TEXT_FAILED, nullptr);
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({}), UninstallNow()));
    EXPECT_EQ(ListFolder(m_scratch / "inst"), std::vector<std::string>{"Uninstallinf.dat"});
}

// A product file with the name the manifest's rewrite once used is the
// product's own: it survives the update unchanged.
TEST_F(RunUpdateTest, ProductFilesWithTemporaryNamesSurvive) {
    Update({MakeEntry("a.txt", 1, 0)});
    Data("a.txt", "a");
    Uninstall(UninstallManifestBytes({}));
    WriteBytes(m_scratch / "inst\\Uninstallinf.tmp", "the product's");
    ASSERT_TRUE(SetFileAttributesA((m_scratch / "inst\\Uninstallinf.tmp").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
    ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
    EXPECT_EQ("the product's", ReadBytes(m_scratch / "inst\\Uninstallinf.tmp"));
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({MakeEntry("a.txt", 1, 0)}, 1, 1), UninstallNow()));
    EXPECT_EQ(ListFolder(m_scratch / "inst"),
              (std::vector<std::string>{"Uninstallinf.dat", "Uninstallinf.tmp", "a.txt"}));
    SetFileAttributesA((m_scratch / "inst\\Uninstallinf.tmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Room for the rewritten manifest is taken before the first file is
// replaced, so a disk that fills during the copy still lets the manifest
// record what was installed; without that room nothing is installed.
TEST_F(RunUpdateTest, FullDiskStillRecordsWhatWasInstalled) {
    // The manifest's room, then the run's journal: a header of 46 bytes with
    // the room's name, 71 bytes and the path for each of the four files, and
    // its hash.
    const uint64_t nReservation = 5324 + (1 + 4) * 268 + 46 + 4 * (71 + 5) + 32;
    struct Case {
        const char* pszWhat;
        uint64_t nFree;
        std::vector<std::string> installed;
    };
    const Case cases[] = {
        {"full at the fourth file", nReservation + 3 * 1000 + 500, {"a.bin", "b.bin", "c.bin"}},
        {"no room for the manifest", nReservation - 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<FileEntry> entries;
        for (const char* pszName : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
            entries.push_back(MakeEntry(pszName, 1000, 0));
            Data(pszName, PatternBytes(1000, static_cast<uint32_t>(pszName[0])));
            RemoveTree(m_scratch / ("inst\\" + std::string(pszName)));
        }
        Update(entries);
        Uninstall(UninstallManifestBytes({MakeEntry("old.txt", 5, 0)}, 0, 5));
        m_user = User();
        LimitDiskSpace(c.nFree);
        EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr));
        ClearFaults();
        ExpectOneBox(TEXT_FAILED, nullptr);
        std::vector<FileEntry> recorded = {MakeEntry("old.txt", 5, 0)};
        std::vector<std::string> listing = {"Uninstallinf.dat"};
        for (const std::string& strName : c.installed) {
            recorded.push_back(MakeEntry(strName, 1000, 0));
            listing.push_back(strName);
        }
        const uint32_t nAdded = static_cast<uint32_t>(c.installed.size());
        EXPECT_TRUE(SameBytes(UninstallManifestBytes(recorded, nAdded, 5 + 1000 * nAdded), UninstallNow()));
        EXPECT_EQ(ListFolder(m_scratch / "inst"), listing);
        FreeManifestTables();
    }
}

TEST_F(RunUpdateTest, ProductNameOf60BytesFitsEveryText) {
    const std::string strProduct(60, 'P');
    Update({}, strProduct);
    m_key.SetString(kValueName, m_scratch / "none\\");
    EXPECT_EQ(EXIT_NOT_INSTALLED, RunUpdate(nullptr));
    ASSERT_EQ(1u, m_user.boxes.size());
    EXPECT_EQ(127u, m_user.boxes[0].strText.size());
    EXPECT_EQ(NotInstalled(strProduct), m_user.boxes[0].strText);
}

TEST_F(RunUpdateTest, EmptyUpdateSucceedsAndKeepsTheManifest) {
    Update({});
    const std::string strManifest = UninstallManifestBytes({MakeEntry("a", 1, 2)}, 1, 1);
    Uninstall(strManifest);
    EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
    ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
    EXPECT_TRUE(SameBytes(strManifest, UninstallNow()));
}

TEST_F(RunUpdateTest, InstallFolderStoredWithoutBackslash) {
    // The manifest is the folder's path followed directly by the file name,
    // so it lies beside the folder, which the update makes when it is missing:
    // the manifest's room is taken where the manifest is.
    for (const bool bFolderExists : {true, false}) {
        SCOPED_TRACE(bFolderExists ? "folder exists" : "folder missing");
        RemoveTree(m_scratch / "inst");
        if (bFolderExists) MakeDirectory(m_scratch / "inst");
        m_key.SetString(kValueName, m_scratch / "inst");
        Update({MakeEntry("a.txt", 1, 0)});
        Data("a.txt", "a");
        Uninstall(UninstallManifestBytes({}), "instUninstallinf.dat");
        m_user = User();
        EXPECT_EQ(EXIT_INSTALLED, RunUpdate(nullptr));
        ExpectOneBox(TEXT_DONE, TEXT_DONE_CAPTION);
        EXPECT_EQ("a", ReadBytes(m_scratch / "inst\\a.txt"));
        EXPECT_TRUE(SameBytes(UninstallManifestBytes({MakeEntry("a.txt", 1, 0)}, 1, 1), UninstallNow("instUninstallinf.dat")));
        EXPECT_EQ(ListFolder(m_scratch / "inst"), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(ListFolder(m_scratch.Path()), (std::vector<std::string>{"inst", "instUninstallinf.dat", "prog"}));
        FreeManifestTables();
    }
}

TEST_F(RunUpdateTest, CancelDuringCopyKeepsWhatWasInstalled) {
    Update({MakeEntry("a.txt", 1, 0), MakeEntry("big.bin", 2, 0), MakeEntry("c.txt", 3, 0)});
    Data("a.txt", "a");
    Data("big.bin", PatternBytes(350000, 2));
    Data("c.txt", "c");
    WriteBytes(m_scratch / "inst\\big.bin", "installed");
    Uninstall(UninstallManifestBytes({}));
    m_user.nCancelAtProgress = 4;  // a: 0, 100; big: 0, 28 <- press
    EXPECT_EQ(EXIT_CANCELLED, RunUpdate(nullptr));
    ExpectOneBox(TEXT_FAILED, nullptr);
    EXPECT_EQ("installed", ReadBytes(m_scratch / "inst\\big.bin"));
    EXPECT_FALSE(FileExists(m_scratch / "inst\\c.txt"));
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({MakeEntry("a.txt", 1, 0)}, 1, 1), UninstallNow()));
}

// A source that cannot be opened (the most common broken bundle: a bad
// extraction) is found after the confirmation and before anything changes:
// nothing is installed, the manifest is left as it was, the user is told.
TEST_F(RunUpdateTest, SourceThatCannotBeOpenedInstallsNothing) {
    const struct {
        const char* pszWhat;
        std::function<void()> breakIt;
    } cases[] = {
        {"missing", [] {}},
        {"a folder", [&] { MakeDirectory(m_scratch / "prog\\data\\d\\gone.txt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        RemoveTree(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "prog\\data\\d");
        Data("a.txt", "a");
        c.breakIt();
        Update({MakeEntry("a.txt", 1, 0), MakeEntry("d\\", 0, 0), MakeEntry("d\\gone.txt", 1, 0)});
        const std::string strManifest = UninstallManifestBytes({MakeEntry("old.txt", 1, 0)});
        Uninstall(strManifest);
        m_user = User();
        EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr));
        EXPECT_FALSE(m_user.strConfirmCaption.empty());
        EXPECT_FALSE(m_user.bProgressWasShown);
        ExpectOneBox(TEXT_FAILED, nullptr);
        EXPECT_TRUE(SameBytes(strManifest, UninstallNow()));
        EXPECT_EQ(ListFolder(m_scratch / "inst"), std::vector<std::string>{"Uninstallinf.dat"});
        FreeManifestTables();
    }
}

TEST_F(RunUpdateTest, ProgramFolderTooLongCountsAsNoUpdateManifest) {
    std::string strDir = m_scratch.Path();
    while (strDir.size() < 250) strDir += "p";
    std::string strNative;
    ASSERT_TRUE(ToNativePath((strDir + "\\Update.exe").c_str(), strNative));
    OverrideModuleFileName(strNative);
    EXPECT_EQ(EXIT_NO_UPDATE_INFO, RunUpdate(nullptr));
    ExpectOneBox(TEXT_NO_UPDATE_INFO, nullptr);
}

// A program folder whose name has no exact code page form ("price" and
// U+00A5, which would come out as a backslash) is no folder the program can
// name: it finds no update, and never the one in the decoy folder "price"
// that the look-alike name would lead to.
TEST_F(RunUpdateTest, ProgramFolderWithoutACodePageFormFindsNoUpdate) {
    Update({MakeEntry("a.txt", 1, 0)});
    Data("a.txt", "real");
    MakeDirectory(m_scratch / "price");
    MakeDirectory(m_scratch / "price\\data");
    WriteBytes(m_scratch / "price\\Updateinf.dat",
               UpdateManifestBytes("Decoy", m_key.SubKey(), kValueName, {MakeEntry("b.txt", 1, 0)}));
    WriteBytes(m_scratch / "price\\data\\b.txt", "decoy");
    Uninstall(UninstallManifestBytes({}));
    std::string strScratch;
    ASSERT_TRUE(ToNativePath(m_scratch.Path().c_str(), strScratch));
    const std::string strProgramDir = strScratch + "price\xC2\xA5";
    ASSERT_EQ(0, std::rename((strScratch + "prog").c_str(), strProgramDir.c_str()));
    OverrideModuleFileName(strProgramDir + "/Update.exe");
    EXPECT_EQ(EXIT_NO_UPDATE_INFO, RunUpdate(nullptr));
    ExpectOneBox(TEXT_NO_UPDATE_INFO, nullptr);
    EXPECT_TRUE(m_user.strConfirmCaption.empty());
    EXPECT_EQ(ListFolder(m_scratch / "inst"), std::vector<std::string>{"Uninstallinf.dat"});
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({}), UninstallNow()));
}

}  // namespace

namespace {

// An install holding its vendor's key takes only what the vendor signed, and
// refuses anything else before it asks, with nothing written; one without a
// key takes a signed and an unsigned update alike.
TEST_F(RunUpdateTest, SignedUpdates) {
    const TestSigner vendor;
    const TestSigner other;
    const std::vector<FileEntry> entries = {MakeEntry("bin\\", 0, 1), MakeEntry("bin\\app.exe", 300000, 2),
                                            MakeEntry("readme.txt", 3, 3)};
    const std::vector<std::string> data = {PatternBytes(300000, 1), "new"};
    struct Case {
        const char* pszName;
        bool bKey;
        std::function<void(RunUpdateTest&)> change;  // after signing
        bool bInstalled;
    };
    const Case cases[] = {
        {"signed, key installed", true, [](RunUpdateTest&) {}, true},
        {"no catalog", true, [](RunUpdateTest& t) { RemoveTree(t.m_scratch / "prog\\Updateinf.sig"); }, false},
        {"a malformed catalog", true,
         [](RunUpdateTest& t) { WriteBytes(t.m_scratch / "prog\\Updateinf.sig", "USG1\x02"); }, false},
        {"another key's signature", true, [&](RunUpdateTest& t) { t.Sign(data, other); }, false},
        {"Updateinf.dat changed after signing", true,
         [&](RunUpdateTest& t) { t.Update({MakeEntry("bin\\", 0, 1), MakeEntry("bin\\app.exe", 300000, 2),
                                           MakeEntry("readme.txt", 4, 3)}); },
         false},
        {"a data file shorter", true, [](RunUpdateTest& t) { t.Data("readme.txt", "ne"); }, false},
        {"a data file longer", true, [](RunUpdateTest& t) { t.Data("readme.txt", "newer"); }, false},
        {"a damaged key file", true,
         [&](RunUpdateTest& t) {
             WriteBytes(t.m_scratch / "inst\\Updatekey.dat", KeyFileBytes({vendor.PublicKey()}).substr(1));
         },
         false},
        {"no key, signed", false, [](RunUpdateTest&) {}, true},
        {"no key, unsigned", false, [](RunUpdateTest& t) { RemoveTree(t.m_scratch / "prog\\Updateinf.sig"); }, true},
        {"no key, damaged in transfer", false, [](RunUpdateTest& t) { t.Data("readme.txt", "newer"); }, false},
    };
    const std::string strManifest = UninstallManifestBytes({MakeEntry("readme.txt", 3, 0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        RemoveTree(m_scratch / "prog");
        RemoveTree(m_scratch / "inst");
        MakeDirectory(m_scratch / "prog");
        MakeDirectory(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "prog\\data\\bin");
        MakeDirectory(m_scratch / "inst");
        Update(entries);
        Data("bin\\app.exe", data[0]);
        Data("readme.txt", data[1]);
        Sign(data, vendor);
        Uninstall(strManifest);
        WriteBytes(m_scratch / "inst\\readme.txt", "old");
        if (c.bKey) InstallKeys({vendor.PublicKey()});
        c.change(*this);
        const std::vector<std::string> before = ListFolder(m_scratch / "inst");
        const std::string strKeys = c.bKey ? ReadBytes(m_scratch / "inst\\Updatekey.dat") : "";
        m_user = User();
        const std::string strLog = m_scratch / "run.log";
        const int nCode = RunUpdate(nullptr, Unattended(UI_PASSIVE, strLog));
        const std::string strLogText = ReadBytes(strLog);
        RemoveTree(strLog);
        FreeManifestTables();
        if (c.bInstalled) {
            EXPECT_EQ(EXIT_INSTALLED, nCode) << strLogText;
            EXPECT_TRUE(ReadBytes(m_scratch / "inst\\bin\\app.exe") == data[0]);
            EXPECT_EQ("new", ReadBytes(m_scratch / "inst\\readme.txt"));
            EXPECT_NE(std::string::npos, strLogText.find("update accepted: ")) << strLogText;
            continue;
        }
        EXPECT_EQ(EXIT_NOT_VERIFIED, nCode) << strLogText;
        EXPECT_FALSE(m_user.bProgressWasShown);
        EXPECT_EQ(before, ListFolder(m_scratch / "inst"));
        EXPECT_EQ("old", ReadBytes(m_scratch / "inst\\readme.txt"));
        EXPECT_TRUE(SameBytes(strManifest, UninstallNow()));
        if (c.bKey) {
            EXPECT_TRUE(SameBytes(strKeys, ReadBytes(m_scratch / "inst\\Updatekey.dat")));
        }
        EXPECT_NE(std::string::npos, strLogText.find("update refused: ")) << strLogText;
        EXPECT_NE(std::string::npos, strLogText.find("result: not verified, nothing installed, exit code 5"))
            << strLogText;
    }
}

// Attended, a refusal is the message before any question, with the default
// caption; no confirmation is asked for an update that would be refused.
TEST_F(RunUpdateTest, RefusalIsShownBeforeTheConfirmation) {
    const TestSigner vendor;
    const TestSigner other;
    Update({MakeEntry("a.txt", 1, 0)});
    Data("a.txt", "a");
    Sign({"a"}, other);
    Uninstall(UninstallManifestBytes({}));
    InstallKeys({vendor.PublicKey()});
    EXPECT_EQ(EXIT_NOT_VERIFIED, RunUpdate(nullptr, CommandLine()));
    ExpectOneBox(TEXT_NOT_VERIFIED, nullptr);
    EXPECT_TRUE(m_user.strConfirmCaption.empty());
    EXPECT_FALSE(FileExists(m_scratch / "inst\\a.txt"));
}

// A file changed after the check, keeping its size, is found at its copy:
// the files before it stay installed and recorded, it keeps what it was, and
// nothing after it is copied. The progress is that of any copy.
TEST_F(RunUpdateTest, FileChangedWithItsSizeIsRefusedAtItsCopy) {
    const TestSigner vendor;
    Update({MakeEntry("a.bin", 300000, 0), MakeEntry("b.txt", 3, 0), MakeEntry("c.txt", 3, 0)});
    Data("a.bin", PatternBytes(300000, 1));
    Data("b.txt", "new");
    Data("c.txt", "cee");
    Sign({PatternBytes(300000, 1), "new", "cee"}, vendor);
    Data("b.txt", "NEW");
    Uninstall(UninstallManifestBytes({MakeEntry("b.txt", 3, 0)}, 0, 3));
    WriteBytes(m_scratch / "inst\\b.txt", "old");
    InstallKeys({vendor.PublicKey()});
    const std::string strLog = m_scratch / "run.log";
    EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr, Unattended(UI_PASSIVE, strLog)));
    EXPECT_EQ((std::vector<int>{0, 33, 66, 100, 100, 0, 100}), m_user.progress);
    EXPECT_TRUE(ReadBytes(m_scratch / "inst\\a.bin") == PatternBytes(300000, 1));
    EXPECT_EQ("old", ReadBytes(m_scratch / "inst\\b.txt"));
    EXPECT_FALSE(FileExists(m_scratch / "inst\\c.txt"));
    EXPECT_EQ(ListFolder(m_scratch / "inst"),
              (std::vector<std::string>{"Uninstallinf.dat", "Updatekey.dat", "a.bin", "b.txt"}));
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({MakeEntry("b.txt", 3, 0), MakeEntry("a.bin", 300000, 0)}, 1, 300003),
                          UninstallNow()));
    const std::string strText = ReadBytes(strLog);
    for (const char* pszPart : {"update accepted: signed with key 1", "a.bin': 300000 bytes, as the catalog lists, new",
                                "b.txt': not installed: its content is not what the update's catalog lists",
                                "result: failed, exit code 1"}) {
        EXPECT_NE(std::string::npos, strText.find(pszPart)) << "no '" << pszPart << "' in:\n" << strText;
    }
}

// Another process that writes the changed manifest for the load and puts the
// signed one back before the judgement (as one that watches the program's
// opens does when the uninstall manifest is opened) changes nothing: what is
// judged is what was loaded, and that is not what the vendor signed.
TEST_F(RunUpdateTest, ManifestPutBackAfterTheLoadIsStillRefused) {
    const TestSigner vendor;
    const std::vector<FileEntry> signedEntries = {MakeEntry("a.txt", 1, 0)};
    Update(signedEntries);
    Data("a.txt", "a");
    Data("Updatekey.dat", "a");
    Sign({"a"}, vendor);
    const std::string strSigned = ReadBytes(m_scratch / "prog\\Updateinf.dat");
    // The same catalog sizes, another path: the vendor's own key file.
    Update({MakeEntry("Updatekey.dat", 1, 0)});
    Uninstall(UninstallManifestBytes({}));
    InstallKeys({vendor.PublicKey()});
    const std::string strKeys = ReadBytes(m_scratch / "inst\\Updatekey.dat");
    const std::string strManifestPath = m_scratch / "prog\\Updateinf.dat";
    bool bPutBack = false;
    PlanOnOpen("/Uninstallinf.dat", [&] {
        WriteBytes(strManifestPath, strSigned);
        bPutBack = true;
    });
    const std::string strLog = m_scratch / "run.log";
    const int nCode = RunUpdate(nullptr, Unattended(UI_PASSIVE, strLog));
    ClearFaults();
    EXPECT_TRUE(bPutBack);
    EXPECT_EQ(EXIT_NOT_VERIFIED, nCode) << ReadBytes(strLog);
    EXPECT_NE(std::string::npos, ReadBytes(strLog).find("Updateinf.dat is not the one the catalog lists"));
    EXPECT_TRUE(SameBytes(strKeys, ReadBytes(m_scratch / "inst\\Updatekey.dat")));
    EXPECT_FALSE(FileExists(m_scratch / "inst\\a.txt"));
}

// With the install folder stored without its final backslash, a key in the
// folder and a key beside it both make a signature required.
TEST_F(RunUpdateTest, KeysAreFoundWhereverTheInstallKeepsThem) {
    const TestSigner vendor;
    const TestSigner other;
    for (const char* pszKeyFile : {"inst\\Updatekey.dat", "instUpdatekey.dat"}) {
        for (const bool bSigned : {false, true}) {
            SCOPED_TRACE(std::string(pszKeyFile) + (bSigned ? ", signed" : ", signed with another key"));
            RemoveTree(m_scratch / "inst");
            RemoveTree(m_scratch / "instUpdatekey.dat");
            RemoveTree(m_scratch / "instUninstallinf.dat");
            MakeDirectory(m_scratch / "inst");
            m_key.SetString(kValueName, m_scratch / "inst");
            Update({MakeEntry("a.txt", 1, 0)});
            Data("a.txt", "a");
            Sign({"a"}, bSigned ? vendor : other);
            Uninstall(UninstallManifestBytes({}), "instUninstallinf.dat");
            WriteBytes(m_scratch / pszKeyFile, KeyFileBytes({vendor.PublicKey()}));
            m_user = User();
            const std::string strLog = m_scratch / "run.log";
            const int nCode = RunUpdate(nullptr, Unattended(UI_PASSIVE, strLog));
            const std::string strText = ReadBytes(strLog);
            RemoveTree(strLog);
            FreeManifestTables();
            EXPECT_EQ(bSigned ? EXIT_INSTALLED : EXIT_NOT_VERIFIED, nCode) << strText;
            EXPECT_EQ(bSigned, FileExists(m_scratch / "inst\\a.txt"));
            EXPECT_NE(std::string::npos, strText.find(bSigned ? "1 key; update accepted: signed with key 1"
                                                              : "1 key; update refused: the catalog is not signed"))
                << strText;
        }
    }
}

// What a catalog lists is matched over every byte of every file's hash, with
// a key and without one.
TEST_F(RunUpdateTest, EveryByteOfAFilesHashIsMatched) {
    const TestSigner vendor;
    for (const bool bKey : {true, false}) {
        SCOPED_TRACE(bKey ? "a key" : "no key");
        RemoveTree(m_scratch / "inst");
        MakeDirectory(m_scratch / "inst");
        Update({MakeEntry("a.txt", 3, 0), MakeEntry("b.txt", 3, 0)});
        Data("a.txt", "new");
        Data("b.txt", "bee");
        UpdateCatalog catalog;
        const std::string strManifest = ReadBytes(m_scratch / "prog\\Updateinf.dat");
        ASSERT_TRUE(Sha256Of(strManifest.data(), strManifest.size(), catalog.manifestHash));
        for (const char* pszData : {"new", "bee"}) {
            CatalogFile file = {3, {}};
            ASSERT_TRUE(Sha256Of(pszData, 3, file.hash));
            catalog.files.push_back(file);
        }
        catalog.files[1].hash[31] ^= 1;
        Sha256Digest digest;
        ASSERT_TRUE(CatalogDigest(catalog, digest));
        catalog.signature = vendor.Sign(digest);
        WriteBytes(m_scratch / "prog\\Updateinf.sig", CatalogBytes(catalog));
        Uninstall(UninstallManifestBytes({}));
        if (bKey) InstallKeys({vendor.PublicKey()});
        const std::string strLog = m_scratch / "run.log";
        EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr, Unattended(UI_PASSIVE, strLog)));
        const std::string strText = ReadBytes(strLog);
        RemoveTree(strLog);
        FreeManifestTables();
        EXPECT_EQ("new", ReadBytes(m_scratch / "inst\\a.txt"));
        EXPECT_FALSE(FileExists(m_scratch / "inst\\b.txt"));
        EXPECT_NE(std::string::npos, strText.find("b.txt': not installed: its content is not what the update's catalog lists"))
            << strText;
    }
}

// Without a key, a catalog still holds every file to its content: a data
// file changed at its size after the catalog was made is not installed.
TEST_F(RunUpdateTest, WithoutAKeyTheCatalogStillHoldsTheContent) {
    const TestSigner vendor;
    Update({MakeEntry("a.txt", 3, 0)});
    Data("a.txt", "new");
    Sign({"new"}, vendor);
    Data("a.txt", "NEW");
    Uninstall(UninstallManifestBytes({}));
    EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr, Unattended(UI_PASSIVE, "")));
    EXPECT_FALSE(FileExists(m_scratch / "inst\\a.txt"));
}

// A data file that is no regular file stops the update before anything
// changes, and never stops the run: a pipe is not waited on.
TEST_F(RunUpdateTest, SourceThatIsAPipeInstallsNothing) {
    Update({MakeEntry("a.txt", 1, 0), MakeEntry("b.txt", 1, 0)});
    Data("a.txt", "a");
    std::string strNative;
    ASSERT_TRUE(ToNativePath((m_scratch / "prog\\data\\b.txt").c_str(), strNative));
    ASSERT_EQ(0, mkfifo(strNative.c_str(), 0600));
    const std::string strManifest = UninstallManifestBytes({});
    Uninstall(strManifest);
    const std::string strLog = m_scratch / "run.log";
    EXPECT_EQ(EXIT_FAILED, RunUpdate(nullptr, Unattended(UI_PASSIVE, strLog)));
    EXPECT_FALSE(m_user.bProgressWasShown);
    EXPECT_EQ(ListFolder(m_scratch / "inst"), std::vector<std::string>{"Uninstallinf.dat"});
    EXPECT_TRUE(SameBytes(strManifest, UninstallNow()));
    EXPECT_NE(std::string::npos, ReadBytes(strLog).find("It is no regular file")) << ReadBytes(strLog);
}

}  // namespace

namespace {

// An install of release 1.0.0 (release 1): a program, a library the next
// release drops, a plug-in folder it drops, a folder it drops that the user
// keeps a file in, and a file it drops that is already gone.
class ReleaseUpdateTest : public RunUpdateTest {
public:
    void SetUp() override {
        RunUpdateTest::SetUp();
        MakeDirectory(m_scratch / "prog\\data\\bin");
        MakeDirectory(m_scratch / "inst\\bin");
        MakeDirectory(m_scratch / "inst\\plugins");
        MakeDirectory(m_scratch / "inst\\extras");
        WriteBytes(m_scratch / "inst\\bin\\app.exe", "app 1.0");
        WriteBytes(m_scratch / "inst\\old.dll", "old");
        WriteBytes(m_scratch / "inst\\plugins\\p.dll", "plug-in");
        WriteBytes(m_scratch / "inst\\extras\\mine.txt", "the user's");
        m_installed = {MakeEntry("bin\\"),          MakeEntry("bin\\app.exe", 7), MakeEntry("old.dll", 3),
                       MakeEntry("gone.dll", 4),    MakeEntry("plugins\\"),       MakeEntry("plugins\\p.dll", 7),
                       MakeEntry("extras\\"),       MakeEntry("readme.txt", 1)};
        Uninstall(UninstallManifestBytes(m_installed, 0, 22));
        InstallKeys({m_vendor.PublicKey()});
        Update({MakeEntry("bin\\"), MakeEntry("bin\\app.exe", 7)});
        Data("bin\\app.exe", "app 1.1");
    }
    // Signs the update as the given release.
    void SignRelease(const TestRelease& release) {
        WriteBytes(m_scratch / "prog\\Updateinf.sig",
                   MakeReleaseCatalog(ReadBytes(m_scratch / "prog\\Updateinf.dat"), {"app 1.1"}, m_vendor, release));
    }
    void RecordRelease(uint64_t nRelease, const char* pszLabel) {
        ReleaseRecord record;
        record.nRelease = nRelease;
        record.strLabel = pszLabel;
        WriteBytes(m_scratch / "inst\\Updaterelease.dat", ReleaseRecordBytes(record));
    }
    // Every file under the install folder with its bytes, and its folders.
    std::vector<std::string> InstallTree() {
        std::vector<std::string> tree;
        std::function<void(const std::string&)> walk = [&](const std::string& strFolder) {
            for (const std::string& strName : ListFolder(m_scratch / ("inst" + strFolder))) {
                const std::string strPath = strFolder + "\\" + strName;
                if (DirectoryExists(m_scratch / ("inst" + strPath))) {
                    tree.push_back(strPath + "\\");
                    walk(strPath);
                } else {
                    tree.push_back(strPath + "=" + ReadBytes(m_scratch / ("inst" + strPath)));
                }
            }
        };
        walk("");
        return tree;
    }
    int Run(std::string& strLog) {
        m_user = User();
        const std::string strLogPath = m_scratch / "run.log";
        const int nCode = RunUpdate(nullptr, Unattended(UI_PASSIVE, strLogPath));
        strLog = ReadBytes(strLogPath);
        RemoveTree(strLogPath);
        FreeManifestTables();
        return nCode;
    }

    TestSigner m_vendor;
    std::vector<FileEntry> m_installed;
};

// What the installed release and the update's decide, before anything is
// asked or written: an older update, one for another release, a damaged or
// planted record and an update that cannot show its release are refused; the
// same release is already there.
TEST_F(ReleaseUpdateTest, TheInstalledReleaseDecides) {
    const std::vector<std::string> removals = {"old.dll"};
    struct Case {
        const char* pszName;
        std::function<void(ReleaseUpdateTest&)> arrange;
        int nCode;
        const char* pszLog;
    };
    const Case cases[] = {
        {"older than the installed release",
         [&](ReleaseUpdateTest& t) { t.RecordRelease(3, "1.2.0"); t.SignRelease({2, "1.1.0", 0, removals}); },
         EXIT_RELEASE_REFUSED, "release: installed 1.2.0 (release 3), update 1.1.0 (release 2): older"},
        {"installed below applies-from",
         [&](ReleaseUpdateTest& t) {
             t.RecordRelease(0x100000000, "1.0.0");
             t.SignRelease({0x200000000, "2.0.0", 0x100010000, removals});
         },
         EXIT_RELEASE_REFUSED,
         "release: installed 1.0.0 (release 4294967296), update 2.0.0 (release 8589934592): it applies from 1.1.0 "
         "(release 4295032832) on"},
        {"no release recorded, applies-from given",
         [&](ReleaseUpdateTest& t) { t.SignRelease({2, "1.1.0", 1, removals}); },
         EXIT_RELEASE_REFUSED,
         "installed no release recorded, update 1.1.0 (release 2): it applies from 0.0.1 (release 1) on"},
        {"the same release",
         [&](ReleaseUpdateTest& t) { t.RecordRelease(2, "1.1.0"); t.SignRelease({2, "1.1.0", 1, removals}); },
         EXIT_INSTALLED, "result: already installed, nothing to do, exit code 0"},
        {"a record cut short",
         [&](ReleaseUpdateTest& t) {
             t.SignRelease({2, "1.1.0", 0, removals});
             WriteBytes(t.m_scratch / "inst\\Updaterelease.dat", std::string(107, 'x'));
         },
         EXIT_NOT_VERIFIED, "is malformed: 107 bytes"},
        {"a record with a damaged label",
         [&](ReleaseUpdateTest& t) {
             t.RecordRelease(1, "1.0.0");
             std::string strBytes = ReadBytes(t.m_scratch / "inst\\Updaterelease.dat");
             strBytes[13] = '\x07';
             WriteBytes(t.m_scratch / "inst\\Updaterelease.dat", strBytes);
             t.SignRelease({2, "1.1.0", 0, removals});
         },
         EXIT_NOT_VERIFIED, "control byte"},
        {"a record that is a link to a well-formed one",
         [&](ReleaseUpdateTest& t) {
             t.SignRelease({2, "1.1.0", 0, removals});
             ReleaseRecord record;
             record.nRelease = 1;
             record.strLabel = "1.0.0";
             WriteBytes(t.m_scratch / "elsewhere.dat", ReleaseRecordBytes(record));
             std::string strTarget, strLink;
             ASSERT_TRUE(ToNativePath((t.m_scratch / "elsewhere.dat").c_str(), strTarget));
             ASSERT_TRUE(ToNativePath((t.m_scratch / "inst\\Updaterelease.dat").c_str(), strLink));
             ASSERT_EQ(0, symlink(strTarget.c_str(), strLink.c_str()));
         },
         EXIT_NOT_VERIFIED, "is a link"},
        {"a record that is a folder",
         [&](ReleaseUpdateTest& t) {
             t.SignRelease({2, "1.1.0", 0, removals});
             MakeDirectory(t.m_scratch / "inst\\Updaterelease.dat");
         },
         EXIT_NOT_VERIFIED, "cannot be read as a file"},
        {"a first-form catalog where a key and a record are",
         [&](ReleaseUpdateTest& t) {
             t.RecordRelease(1, "1.0.0");
             t.Sign({"app 1.1"}, t.m_vendor);
         },
         EXIT_NOT_VERIFIED, "cannot show that it is not older"},
        {"a removal the install does not list",
         [&](ReleaseUpdateTest& t) { t.SignRelease({2, "1.1.0", 0, {"old.dll", "other.dll"}}); },
         EXIT_NOT_VERIFIED, "removes 'other.dll', which the uninstall manifest lists as no file"},
        {"a folder removed as a file",
         [&](ReleaseUpdateTest& t) { t.SignRelease({2, "1.1.0", 0, {"plugins"}}); },
         EXIT_NOT_VERIFIED, "removes 'plugins', which the uninstall manifest lists as no file"},
        {"a file removed as a folder",
         [&](ReleaseUpdateTest& t) { t.SignRelease({2, "1.1.0", 0, {"old.dll\\"}}); },
         EXIT_NOT_VERIFIED, "lists as no folder"},
        {"a removal the update installs",
         [&](ReleaseUpdateTest& t) { t.SignRelease({2, "1.1.0", 0, {"BIN\\APP.EXE"}}); },
         EXIT_NOT_VERIFIED, "which the update installs"},
        {"a folder removal the update makes",
         [&](ReleaseUpdateTest& t) { t.SignRelease({2, "1.1.0", 0, {"bin\\"}}); },
         EXIT_NOT_VERIFIED, "which the update installs"},
        // Last, as it lists one more entry: a file 一覧表, whose last byte (表's
        // second) no manifest may end a file with, so no catalog may remove it either.
        {"a removal that the name rule refuses",
         [&](ReleaseUpdateTest& t) {
             std::vector<FileEntry> installed = t.m_installed;
             installed.push_back(MakeEntry("\x88\xEA\x97\x97\x95\x5C", 1));
             t.Uninstall(UninstallManifestBytes(installed, 0, 23));
             t.SignRelease({2, "1.1.0", 0, {"old.dll", "\x88\xEA\x97\x97\x95\x5C"}});
         },
         EXIT_NOT_VERIFIED, "removal 2 ends with a double-byte character whose second byte is 0x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        RemoveTree(m_scratch / "inst\\Updaterelease.dat");
        c.arrange(*this);
        const std::vector<std::string> before = InstallTree();
        const std::string strManifest = UninstallNow();
        std::string strLog;
        EXPECT_EQ(c.nCode, Run(strLog)) << strLog;
        EXPECT_NE(std::string::npos, strLog.find(c.pszLog)) << strLog;
        EXPECT_FALSE(m_user.bProgressWasShown);
        EXPECT_EQ(before, InstallTree());
        EXPECT_TRUE(SameBytes(strManifest, UninstallNow()));
    }
}

// A newer release installs its files, runs its removals after them, and
// records itself last; the record is listed for the uninstaller, and the
// same update run again finds it installed.
TEST_F(ReleaseUpdateTest, ANewerReleaseInstallsRemovesAndIsRecorded) {
    RecordRelease(1, "1.0.0");
    const std::vector<std::string> removals = {"plugins\\", "extras\\", "old.dll", "gone.dll", "plugins\\p.dll"};
    SignRelease({2, "1.1.0", 1, removals});
    std::string strLog;
    ASSERT_EQ(EXIT_INSTALLED, Run(strLog)) << strLog;
    EXPECT_EQ((std::vector<std::string>{"\\Uninstallinf.dat=" + UninstallNow(), "\\Updatekey.dat=" +
                                            KeyFileBytes({m_vendor.PublicKey()}),
                                        "\\Updaterelease.dat=" + ReadBytes(m_scratch / "inst\\Updaterelease.dat"),
                                        "\\bin\\", "\\bin\\app.exe=app 1.1", "\\extras\\",
                                        "\\extras\\mine.txt=the user's"}),
              [&] {
                  std::vector<std::string> tree = InstallTree();
                  std::sort(tree.begin(), tree.end());
                  return tree;
              }());
    ReleaseRecord record;
    std::string strWhy;
    ASSERT_TRUE(ParseReleaseRecord(ReadBytes(m_scratch / "inst\\Updaterelease.dat"), record, strWhy)) << strWhy;
    EXPECT_EQ(2u, record.nRelease);
    EXPECT_EQ("1.1.0", record.strLabel);
    const std::string strCatalog = ReadBytes(m_scratch / "prog\\Updateinf.sig");
    Sha256Digest catalogHash;
    ASSERT_TRUE(Sha256Of(strCatalog.data(), strCatalog.size(), catalogHash));
    EXPECT_EQ(catalogHash, record.catalogHash);
    // The removed and gone ones are out of the table with their amounts; the
    // folder the user keeps a file in stays listed; the record is appended.
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({MakeEntry("bin\\"), MakeEntry("bin\\app.exe", 7),
                                                  MakeEntry("extras\\"), MakeEntry("readme.txt", 1),
                                                  MakeEntry("Updaterelease.dat")},
                                                 1, 22 - 3 - 4 - 7),
                          UninstallNow()));
    for (const char* pszLine :
         {"release: installed 1.0.0 (release 1), update 1.1.0 (release 2): 5 removals", "removal 'old.dll': removed",
          "removal 'gone.dll': already gone", "removal 'plugins\\p.dll': removed", "removal 'plugins\\': removed",
          "removal 'extras\\': folder not empty, kept", "release record '"}) {
        EXPECT_NE(std::string::npos, strLog.find(pszLine)) << pszLine << "\n" << strLog;
    }
    // The files' removals ran before the folders'.
    EXPECT_LT(strLog.find("removal 'plugins\\p.dll'"), strLog.find("removal 'plugins\\'"));

    const std::vector<std::string> after = InstallTree();
    ASSERT_EQ(EXIT_INSTALLED, Run(strLog)) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("already installed")) << strLog;
    EXPECT_EQ(after, InstallTree());
}

// Removal never goes through a link: a link where a dropped file was is
// removed as itself, what it leads to stays; a folder on the way that is a
// link removes nothing, and the release fails (exit 1) and is undone whole:
// the link is back, as are the old program and the manifest.
// Links of the install's owner (another user than root's run): a trusted
// one (root's, or the run's own user's) would be followed.
TEST_F(ReleaseUpdateTest, RemovalsNeverGoThroughALink) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: only links of another user are not followed";
    MakeDirectory(m_scratch / "outside");
    WriteBytes(m_scratch / "outside\\old.dll", "not the product's");
    WriteBytes(m_scratch / "outside\\p.dll", "not the product's either");
    std::string strOutside, strOldDll, strPlugins;
    ASSERT_TRUE(ToNativePath((m_scratch / "outside").c_str(), strOutside));
    ASSERT_TRUE(ToNativePath((m_scratch / "inst\\old.dll").c_str(), strOldDll));
    ASSERT_TRUE(ToNativePath((m_scratch / "inst\\plugins").c_str(), strPlugins));
    RemoveTree(m_scratch / "inst\\old.dll");
    ASSERT_EQ(0, symlink((strOutside + "/old.dll").c_str(), strOldDll.c_str()));
    RemoveTree(m_scratch / "inst\\plugins");
    ASSERT_EQ(0, symlink(strOutside.c_str(), strPlugins.c_str()));
    ASSERT_EQ(0, lchown(strOldDll.c_str(), 1000, 1000));
    ASSERT_EQ(0, lchown(strPlugins.c_str(), 1000, 1000));
    SignRelease({2, "1.1.0", 0, {"old.dll", "plugins\\p.dll"}});

    const std::string strManifestBefore = UninstallNow();
    std::string strLog;
    EXPECT_EQ(EXIT_FAILED, Run(strLog)) << strLog;
    struct stat st;
    ASSERT_EQ(0, lstat(strOldDll.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("not the product's", ReadBytes(m_scratch / "inst\\old.dll"));
    EXPECT_EQ("not the product's", ReadBytes(m_scratch / "outside\\old.dll"));
    EXPECT_EQ("not the product's either", ReadBytes(m_scratch / "outside\\p.dll"));
    EXPECT_NE(std::string::npos, strLog.find("removal 'old.dll': removed")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("removal 'plugins\\p.dll': fails: a folder on its way is a link")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("release record: not written")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("the update was undone")) << strLog;
    EXPECT_FALSE(FileExists(m_scratch / "inst\\Updaterelease.dat"));
    EXPECT_EQ("app 1.0", ReadBytes(m_scratch / "inst\\bin\\app.exe"));
    EXPECT_TRUE(SameBytes(strManifestBefore, UninstallNow()));
    EXPECT_EQ(ListFolder(m_scratch / "outside"), (std::vector<std::string>{"old.dll", "p.dll"}));
}

// Attended, a refused release is the only box, with the default caption: its
// first line as ever, then the installed version and the update's (labels in
// the code page, or a number's reading where a label has no form there); the
// same release is reported done, under "完了", without a question.
TEST_F(ReleaseUpdateTest, AttendedReleaseMessages) {
    const std::string strOlder = "インストールされているものより古いアップデートです\nインストールされているバージョン: ";
    const std::string strNotFor = "このアップデートは、インストールされている版には適用できません\nインストールされているバージョン: ";
    struct Case {
        uint64_t nInstalled;
        const char* pszInstalled;  // nullptr: no release recorded
        TestRelease update;
        std::string strText;  // UTF-8
        const char* pszCaption;
        int nCode;
    };
    const Case cases[] = {
        {3, "1.2.0", {2, "1.1.0"}, strOlder + "1.2.0、このアップデートのバージョン: 1.1.0", nullptr, EXIT_RELEASE_REFUSED},
        {0x100000000, "1.0.0", {0x200000000, "2.0.0", 0x100010000},
         strNotFor + "1.0.0、このアップデートの対象: 1.1.0 以降", nullptr, EXIT_RELEASE_REFUSED},
        {0, nullptr, {2, "1.1.0", 1}, strNotFor + "記録なし、このアップデートの対象: 0.0.1 以降", nullptr,
         EXIT_RELEASE_REFUSED},
        {0x300000000, "3.0 \xE5\x86\xAC", {0x200000000, "2.0 \xE6\x98\xA5"},  // 冬, 春
         strOlder + "3.0 冬、このアップデートのバージョン: 2.0 春", nullptr, EXIT_RELEASE_REFUSED},
        // A label with a character that code page 932 lacks (U+1F600).
        {0x300000000, "3.0 \xF0\x9F\x98\x80", {0x200000000, "2.0"},
         strOlder + "3.0.0、このアップデートのバージョン: 2.0", nullptr, EXIT_RELEASE_REFUSED},
        {0x1000000000000, "big", {0x3000000000000, "bigger", 0x2000000000000},
         strNotFor + "big、このアップデートの対象: 562949953421312 以降", nullptr, EXIT_RELEASE_REFUSED},
        {2, "x", {2, "1.1.0"}, "このアップデートはすでに適用されています", TEXT_DONE_CAPTION, EXIT_INSTALLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strText);
        RemoveTree(m_scratch / "inst\\Updaterelease.dat");
        if (c.pszInstalled != nullptr) RecordRelease(c.nInstalled, c.pszInstalled);
        SignRelease(c.update);
        m_user = User();
        EXPECT_EQ(c.nCode, RunUpdate(nullptr, CommandLine()));
        FreeManifestTables();
        ASSERT_EQ(1u, m_user.boxes.size());
        std::string strShown;
        ASSERT_TRUE(CodePageToUtf8(m_user.boxes[0].strText, strShown));
        EXPECT_EQ(c.strText, strShown);
        EXPECT_EQ(c.pszCaption != nullptr, m_user.boxes[0].bHasCaption);
        if (c.pszCaption != nullptr) {
            EXPECT_EQ(c.pszCaption, m_user.boxes[0].strCaption);
        }
        EXPECT_EQ(static_cast<UINT>(MB_OK), m_user.boxes[0].uType);
        EXPECT_TRUE(m_user.strConfirmCaption.empty());
        EXPECT_EQ("app 1.0", ReadBytes(m_scratch / "inst\\bin\\app.exe"));
    }
}

// Without a key, an update that names no release installs as it always has
// and leaves the record as it is.
TEST_F(ReleaseUpdateTest, WithoutAKeyAnUpdateWithoutARelease) {
    RemoveTree(m_scratch / "inst\\Updatekey.dat");
    RecordRelease(5, "5.0");
    const std::string strRecord = ReadBytes(m_scratch / "inst\\Updaterelease.dat");
    for (const bool bCatalog : {true, false}) {
        SCOPED_TRACE(bCatalog);
        if (bCatalog) Sign({"app 1.1"}, m_vendor);
        else RemoveTree(m_scratch / "prog\\Updateinf.sig");
        WriteBytes(m_scratch / "inst\\bin\\app.exe", "app 1.0");
        std::string strLog;
        EXPECT_EQ(EXIT_INSTALLED, Run(strLog)) << strLog;
        EXPECT_EQ("app 1.1", ReadBytes(m_scratch / "inst\\bin\\app.exe"));
        EXPECT_EQ(strRecord, ReadBytes(m_scratch / "inst\\Updaterelease.dat"));
        EXPECT_NE(std::string::npos, strLog.find("the update names no release; the record is kept")) << strLog;
    }
}

}  // namespace

namespace {

// The record its installer listed stays listed as the installer listed it.
TEST_F(ReleaseUpdateTest, ARecordTheInstallerListedKeepsItsListing) {
    m_installed.push_back(MakeEntry("Updaterelease.dat", 108, 5));
    Uninstall(UninstallManifestBytes(m_installed, 2, 130));
    RecordRelease(1, "1.0.0");
    SignRelease({2, "1.1.0", 1, {}});
    std::string strLog;
    ASSERT_EQ(EXIT_INSTALLED, Run(strLog)) << strLog;
    EXPECT_TRUE(SameBytes(UninstallManifestBytes(m_installed, 2, 130), UninstallNow()));
    ReleaseRecord record;
    std::string strWhy;
    ASSERT_TRUE(ParseReleaseRecord(ReadBytes(m_scratch / "inst\\Updaterelease.dat"), record, strWhy)) << strWhy;
    EXPECT_EQ(2u, record.nRelease);
}

}  // namespace
