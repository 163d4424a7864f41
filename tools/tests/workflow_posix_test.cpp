// The vendor's whole workflow in the native build: diff of two releases,
// check, preview against an install made from the old release, then the
// program itself (RunUpdate, with an observer answering as the user), and the
// install and its uninstall manifest compared with what diff and preview said.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "cp932_text.h"
#include "folder_walk.h"
#include "host_files.h"
#include "resource.h"
#include "support/registry_fixture.h"
#include "support/tool_fixture.h"
#include "update.h"
#include "window_posix.h"
#include "fault_plan_posix.h"
#include "native_path_posix.h"

namespace {

// ordered_json keeps object keys in insertion order, so the gained records built below keep the
// key order kind, path, amount, info.
typedef nlohmann::ordered_json Json;

// "アップデートが完了しました" in code page 932.
const char kDone[] = "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xAA\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

// Answers the program's windows during RunUpdate: it confirms the IDD_CONFIRM dialog and keeps the
// text of each message box.
class User : public WindowObserver {
public:
    // The OK command is posted, not sent, so the dialog handles it from its message loop after
    // creation returns; other dialogs get no answer.
    void OnDialogCreated(HWND hDlg, int nTemplateId) override {
        if (nTemplateId == IDD_CONFIRM) PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    }
    // Every box is answered with IDOK, and its text is kept so the tests can require that exactly
    // one box, kDone, was shown.
    int OnMessageBox(const char* pszText, const char*, UINT) override {
        boxes.push_back(pszText);
        return IDOK;
    }
    std::vector<std::string> boxes;
};

class ToolWorkflowTest : public ToolTest {
protected:
    // The observer is installed before each test so the program's windows reach m_user; TearDown
    // removes it and clears the module name override so that neither outlives the test.
    void SetUp() override {
        SetWindowObserver(&m_user);
    }
    void TearDown() override {
        SetWindowObserver(nullptr);
        OverrideModuleFileName("");
    }

    // Files below a folder with their bytes, by path relative to it.
    std::map<std::string, std::string> Files(const std::string& strRelative, const std::string& strInside = "") {
        // Keys are paths relative to the first folder, joined with '/' through strInside. Folders
        // add no key of their own, so an empty folder has no entry here and is checked with Exists
        // instead.
        std::map<std::string, std::string> files;
        std::vector<FolderItem> items;
        std::string strError;
        EXPECT_TRUE(ListFolder(Path(strRelative), items, strError)) << strError;
        for (const FolderItem& item : items) {
            const std::string strPath = strInside + item.strUtf8Name;
            if (item.kind == ITEM_FOLDER) {
                for (const auto& file : Files(strRelative + "/" + item.strUtf8Name, strPath + "/")) files.insert(file);
            } else {
                files[strPath] = Read(strRelative + "/" + item.strUtf8Name);
            }
        }
        return files;
    }

    // The registry key named to diff through SubKey(); its InstallDir value is set to the install
    // folder before RunUpdate.
    TestRegistryKey m_key;
    User m_user;
};

TEST_F(ToolWorkflowTest, DiffCheckPreviewThenTheProgramDoesWhatWasAnnounced) {
    // 250000 bytes in the old release, with one byte appended in the new one.
    const std::string strBig(250000, 'b');
    const std::map<std::string, std::string> oldRelease = {
        {"bin/app.exe", "v1"}, {"bin/big.dat", strBig}, {"readme.txt", "r"}, {"docs/manual.txt", "m1"},
        {"gone.txt", "g"}};
    const std::map<std::string, std::string> newRelease = {
        {"bin/app.exe", "v2 bigger"}, {"bin/big.dat", strBig + "c"}, {"readme.txt", "r"}, {"docs/manual.txt", "m2"},
        {"日本語/表.txt", "hyou"}, {"new/deeper/n.txt", "n"}};
    // Between releases, app.exe, big.dat and manual.txt change, readme.txt stays the same,
    // gone.txt disappears, and two files and an empty folder are added.
    for (const auto& file : oldRelease) MakeFile("old/" + file.first, file.second);
    for (const auto& file : newRelease) MakeFile("new/" + file.first, file.second);
    MakeFolder("new/empty");

    // The program this build made, which goes into a native bundle as Update.
    ToolResult result = Run({"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"), "--product",
                             "製品", "--key", m_key.SubKey(), "--value", "InstallDir"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    result = Run({"check", Path("bundle")});
    ASSERT_EQ(0, result.nExit) << result.strErr;

    // The install is the old release, and its manifest is recorded before the update, so the
    // records appended by the program are those from recordsBefore.size() on.
    for (const auto& file : oldRelease) MakeFile("inst/" + file.first, file.second);
    result = Run({"uninstall-manifest", "--tree", Path("inst")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    UninstallHeader before;
    const std::vector<FileEntry> recordsBefore = LoadUninstall("inst/Uninstallinf.dat", &before);

    // The --json output is parsed, and its installed, uninstall and entries fields are compared
    // with what the program really did.
    result = Run({"preview", Path("bundle"), "--install", Path("inst"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr << result.strOut;
    const Json preview = Json::parse(result.strOut);
    ASSERT_EQ(true, preview["result"]["installed"]);

    // The registry value holds the install folder in its system form with a trailing backslash,
    // which is how the bundle built by diff finds the install.
    std::string strInstall;
    ASSERT_TRUE(SystemFormOfPath(Path("inst"), strInstall));
    m_key.SetString("InstallDir", strInstall + "\\");
    // With the module name set to bundle/Update, RunUpdate treats bundle/ as its own folder.
    OverrideModuleFileName(Path("bundle/Update"));
    EXPECT_EQ(0, RunUpdate(nullptr));  // installed and recorded
    ASSERT_EQ((std::vector<std::string>{kDone}), m_user.boxes);

    // Every file diff took holds the new release's bytes, and so does the rest.
    const std::vector<FileEntry> taken = LoadUpdate("bundle/Updateinf.dat");
    // bundle/data holds the files diff copied: app.exe, big.dat, manual.txt, 表.txt and n.txt are
    // 5, because the unchanged readme.txt is not taken.
    size_t nFiles = 0;
    for (const auto& file : Files("bundle/data")) {
        EXPECT_TRUE(Read("inst/" + file.first) == newRelease.at(file.first)) << file.first;
        ++nFiles;
    }
    EXPECT_EQ(5u, nFiles);  // all but the unchanged readme.txt
    std::map<std::string, std::string> expected = newRelease;
    // gone.txt is still there, since the update only adds and replaces files.
    expected["gone.txt"] = "g";  // the update cannot remove it
    std::map<std::string, std::string> installed = Files("inst");
    // The manifest belongs to neither release, so it is dropped before comparing.
    installed.erase("Uninstallinf.dat");
    EXPECT_TRUE(expected == installed);
    EXPECT_TRUE(Exists("inst/empty"));

    // The uninstall manifest gained exactly what preview announced.
    UninstallHeader after;
    const std::vector<FileEntry> records = LoadUninstall("inst/Uninstallinf.dat", &after);
    ASSERT_GE(records.size(), recordsBefore.size());
    Json gained = Json::array();
    // Each appended record is turned into preview's JSON shape: the kind comes from a trailing
    // backslash, the path is converted from code page 932 to UTF-8, and amount and info are
    // copied.
    for (size_t i = recordsBefore.size(); i < records.size(); ++i) {
        const FileEntry& record = records[i];
        std::string strPath;
        const std::string strCp932(record.szPath);
        ASSERT_TRUE(Cp932ToUtf8(strCp932, strPath));
        gained.push_back({{"kind", strCp932.back() == '\\' ? "directory" : "file"},
                          {"path", strPath},
                          {"amount", record.lAmount},
                          {"info", record.dwInfo}});
    }
    EXPECT_EQ(preview["uninstall"]["gained"], gained);
    // Without this, two empty arrays would make the comparison above pass with nothing gained.
    EXPECT_FALSE(gained.empty());
    EXPECT_EQ(preview["uninstall"]["after"],
              Json({{"entry_count", after.dwEntryCount},
                    {"added_count", after.dwAddedCount},
                    {"total_amount", after.lTotalAmount}}));
    // preview lists as many entries as the Updateinf.dat that diff wrote.
    EXPECT_EQ(taken.size(), preview["entries"].size());
}

// With patches: diff --delta of a signed release, check --old, preview over
// an install of the old release, then the program makes the changed files
// from their patches and the installed files.
TEST_F(ToolWorkflowTest, DiffDeltaThenTheProgramMakesTheFilesFromThePatches) {
    // Each byte is computed from its index, and the new release differs only in the 11 bytes at
    // offset 100000 that are replaced with "version 1.1".
    std::string strApp(200000, '\0');
    for (size_t i = 0; i < strApp.size(); ++i) strApp[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string strNewApp = strApp;
    strNewApp.replace(100000, 11, "version 1.1");
    const std::map<std::string, std::string> oldRelease = {{"bin/app.exe", strApp}, {"readme.txt", "r1"}};
    const std::map<std::string, std::string> newRelease = {{"bin/app.exe", strNewApp}, {"readme.txt", "r2 longer"}};
    for (const auto& file : oldRelease) MakeFile("old/" + file.first, file.second);
    for (const auto& file : newRelease) MakeFile("new/" + file.first, file.second);
    // keygen writes the private key to vendor.pem and the public key to vendor.dat; diff signs
    // with the first, and check and the install use the second.
    ToolResult result = Run({"keygen", "--key", Path("vendor.pem"), "--public", Path("vendor.dat")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    result = Run({"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"), "--product", "製品",
                  "--key", m_key.SubKey(), "--value", "InstallDir", "--sign-key", Path("vendor.pem"), "--release",
                  "2", "--label", "1.1", "--delta"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    // With --delta the changed app.exe goes into the bundle only as a patch and not as a full copy
    // under data.
    ASSERT_TRUE(Exists("bundle/patches/00000001.vcdiff")) << result.strOut;
    ASSERT_FALSE(Exists("bundle/data/bin/app.exe"));
    // --old gives check the old release, and --public the key to verify the signature.
    result = Run({"check", Path("bundle"), "--public", Path("vendor.dat"), "--old", Path("old")});
    ASSERT_EQ(0, result.nExit) << result.strErr;

    for (const auto& file : oldRelease) MakeFile("inst/" + file.first, file.second);
    result = Run({"uninstall-manifest", "--tree", Path("inst")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    // The public key is placed in the install before preview and the program run.
    MakeFile("inst/Updatekey.dat", Read("vendor.dat"));
    result = Run({"preview", Path("bundle"), "--install", Path("inst")});
    ASSERT_EQ(0, result.nExit) << result.strErr << result.strOut;
    // preview must say that this entry is made from the installed file and its patch.
    EXPECT_NE(std::string::npos, result.strOut.find("patch for entry 2 'bin\\app.exe': patch from the installed file\n"))
        << result.strOut;

    std::string strInstall;
    ASSERT_TRUE(SystemFormOfPath(Path("inst"), strInstall));
    m_key.SetString("InstallDir", strInstall + "\\");
    OverrideModuleFileName(Path("bundle/Update"));
    EXPECT_EQ(0, RunUpdate(nullptr));
    ASSERT_EQ((std::vector<std::string>{kDone}), m_user.boxes);
    // After the run every file holds the new release's bytes, including app.exe, which was made
    // from the patch.
    for (const auto& file : newRelease) EXPECT_TRUE(Read("inst/" + file.first) == file.second) << file.first;
}

}  // namespace
