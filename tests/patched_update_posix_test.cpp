// A release whose changed files travel as patches against the installed
// ones: each file made byte for byte from its patch; a full copy used where
// the installed file is not the patch's base; a refusal before any change
// where there is none; a patch that is not the vendor's undoes the release.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "copier.h"
#include "exit_codes.h"
#include "fault_plan_posix.h"
#include "native_path_posix.h"
#include "release_record.h"
#include "support/install_tree.h"
#include "support/manifest_builder.h"
#include "support/registry_fixture.h"
#include "support/scratch.h"
#include "support/scripted_user_posix.h"
#include "support/test_signer.h"
#include "support/vcdiff_builder.h"
#include "texts.h"
#include "update.h"
#include "update_catalog.h"
#include "update_keys.h"

namespace {

// The registry value that SetUp points at the install folder, and that the update manifest names
// for finding it.
const char kValueName[] = "InstallDir";

// Release 1 as installed, and release 2's files.
std::string AppBase() { return PatternBytes(300000, 21); }
// Same 300000-byte size as the base, with one byte changed in each 100000-byte window. A file the
// same size as the base can therefore still fail to be the base.
std::string AppRelease() {
    std::string strBytes = AppBase();
    for (size_t nAt : {5u, 100000u, 250000u}) strBytes[nAt] = static_cast<char>(strBytes[nAt] ^ 0x33);
    return strBytes;
}
// Large enough that xdelta3's patch is much smaller than the file, as the first test checks.
std::string TableBase() { return PatternBytes(1500000, 22); }
// Three kinds of change: 4096 bytes replaced at 4096, 65536 bytes inserted at 700000, then a cut
// to 1400000, the size the update manifest lists.
std::string TableRelease() {
    // Records changed, some inserted, the end cut: what xdelta3 is for.
    std::string strBytes = TableBase();
    strBytes.replace(4096, 4096, PatternBytes(4096, 23));
    strBytes.insert(700000, PatternBytes(65536, 24));
    strBytes.resize(1400000);
    return strBytes;
}

class PatchedUpdateTest : public testing::Test {
public:
    // Patches are built once per test from the fixed base and release bytes, and the catalog in
    // Bundle refers to these exact bytes.
    void SetUp() override {
        g_bCancel = 0;
        // Without xdelta3 on the PATH, Xdelta cannot build the table patch, so the test stops
        // here.
        ASSERT_EQ(0, std::system("command -v xdelta3 >/dev/null")) << "xdelta3 is missing: scripts/setup installs it";
        for (const char* pszFolder : {"prog", "work"}) {
            MakeDirectory(m_scratch / pszFolder);
        }
        std::string strNative;
        ASSERT_TRUE(ToNativePath((m_scratch / "prog\\Update.exe").c_str(), strNative));
        // The updater looks for its bundle beside its own module, so prog is where Bundle writes
        // it.
        OverrideModuleFileName(strNative);
        // Message boxes, confirmations and progress go to m_user, which records them and can
        // cancel.
        SetWindowObserver(&m_user);
        m_key.SetString(kValueName, m_scratch / "inst\\");
        m_strAppPatch = vcdiff_test::PositionalPatch(AppBase(), AppRelease(), 100000);
        m_strTablePatch = Xdelta(TableBase(), TableRelease());
        Arrange();
    }
    // Undoes SetUp's overrides so later tests see the real module name and no observer.
    void TearDown() override {
        SetWindowObserver(nullptr);
        OverrideModuleFileName("");
        FreeManifestTables();
        g_bCancel = 0;
    }

    // Release 1 installed, and nothing of release 2's bundle but its new file.
    void Arrange() {
        for (const char* pszFolder : {"inst", "prog\\data", "prog\\patches"}) {
            RemoveTree(m_scratch / pszFolder);
            MakeDirectory(m_scratch / pszFolder);
        }
        WriteBytes(m_scratch / "inst\\app.bin", AppBase());
        WriteBytes(m_scratch / "inst\\table.dat", TableBase());
        WriteBytes(m_scratch / "inst\\Updatekey.dat", KeyFileBytes({m_vendor.PublicKey()}));
        ReleaseRecord record;
        record.nRelease = 1;
        record.strLabel = "1.0";
        WriteBytes(m_scratch / "inst\\Updaterelease.dat", ReleaseRecordBytes(record));
        WriteBytes(m_scratch / "inst\\Uninstallinf.dat",
                   UninstallManifestBytes({MakeEntry("app.bin", 300000), MakeEntry("table.dat", 1500000)}, 0, 1800000));
        WriteBytes(m_scratch / "prog\\data\\readme.txt", "new file");
        // The log is emptied so Log returns only this run's lines.
        WriteBytes(m_scratch / "work\\run.log", "");
        m_user.boxes.clear();
        m_user.strConfirmMessage.clear();
    }

    // A patch that Debian's xdelta3 makes, as the vendor's tool runs it.
    std::string Xdelta(const std::string& strOld, const std::string& strNew) {
        WriteBytes(m_scratch / "work\\old", strOld);
        WriteBytes(m_scratch / "work\\new", strNew);
        std::string strOld_, strNew_, strPatch_;
        EXPECT_TRUE(ToNativePath((m_scratch / "work\\old").c_str(), strOld_));
        EXPECT_TRUE(ToNativePath((m_scratch / "work\\new").c_str(), strNew_));
        EXPECT_TRUE(ToNativePath((m_scratch / "work\\patch").c_str(), strPatch_));
        const std::string strCommand =
            "xdelta3 -e -9 -S none -A -f -s '" + strOld_ + "' '" + strNew_ + "' '" + strPatch_ + "'";
        EXPECT_EQ(0, std::system(strCommand.c_str()));
        return ReadBytes(m_scratch / "work\\patch");
    }

    // The bundle of release 2: app.bin (file 0) and table.dat (file 1) by
    // patch, with their full copies where bFullCopies, and readme.txt new.
    void Bundle(bool bFullCopies, const std::string& strAppPatch) {
        WriteBytes(m_scratch / "prog\\Updateinf.dat",
                   UpdateManifestBytes("Sample", m_key.SubKey(), kValueName,
                                       {MakeEntry("app.bin", 300000, 1), MakeEntry("table.dat", 1400000, 2),
                                        MakeEntry("readme.txt", 8, 3)}));
        if (bFullCopies) {
            WriteBytes(m_scratch / "prog\\data\\app.bin", AppRelease());
            WriteBytes(m_scratch / "prog\\data\\table.dat", TableRelease());
        }
        // Patch files are named by file index, 0 for app.bin and 1 for table.dat.
        WriteBytes(m_scratch / ("prog\\patches\\" + PatchFileName(0)), strAppPatch);
        WriteBytes(m_scratch / ("prog\\patches\\" + PatchFileName(1)), m_strTablePatch);
        WriteBytes(m_scratch / "prog\\Updateinf.sig",
                   MakeReleaseCatalog(ReadBytes(m_scratch / "prog\\Updateinf.dat"),
                                      {AppRelease(), TableRelease(), "new file"}, m_vendor,
                                      {2, "2.0", 1, {},
                                       {MakePatchRecord(0, AppBase(), m_strAppPatch),
                                        MakePatchRecord(1, TableBase(), m_strTablePatch)}}));
    }

    // Runs the updater with switches set and the log sent to the work folder; the result is its
    // exit code.
    int Run() {
        CommandLine line;
        line.strLogPath = m_scratch / "work\\run.log";
        line.bSwitches = true;
        return RunUpdate(nullptr, line);
    }
    std::string Log() { return ReadBytes(m_scratch / "work\\run.log"); }
    Tree Install() { return ReadTree(m_scratch / "inst\\"); }

    ScratchDir m_scratch;
    TestRegistryKey m_key;
    TestSigner m_vendor;
    User m_user;
    std::string m_strAppPatch;
    std::string m_strTablePatch;
};

// With no full copies, both changed files can come only from their patches.
TEST_F(PatchedUpdateTest, EachPatchedFileIsMadeByteForByteFromTheInstalledOne) {
    Bundle(false, m_strAppPatch);
    // Well under the 1.4 MB file, which shows xdelta3 found the shared content.
    ASSERT_LT(m_strTablePatch.size(), 100000u) << "xdelta3 made no useful patch";
    EXPECT_EQ(EXIT_INSTALLED, Run()) << Log();
    EXPECT_TRUE(SameBytes(AppRelease(), ReadBytes(m_scratch / "inst\\app.bin")));
    EXPECT_TRUE(SameBytes(TableRelease(), ReadBytes(m_scratch / "inst\\table.dat")));
    EXPECT_EQ("new file", ReadBytes(m_scratch / "inst\\readme.txt"));
    const std::string strLog = Log();
    EXPECT_NE(std::string::npos, strLog.find("'app.bin': made by its patch, from the installed file")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("1400000 bytes, made by its patch, as the catalog lists, replaced"))
        << strLog;
    // The bar moved with the bytes written: app.bin's three windows of 100000 bytes.
    const std::vector<int> windows = {0, 33, 66, 100};
    EXPECT_NE(m_user.progress.end(),
              std::search(m_user.progress.begin(), m_user.progress.end(), windows.begin(), windows.end()))
        << testing::PrintToString(m_user.progress);
    // Temporary files use the ~u prefix, so any such name in the install tree is a leftover.
    for (const auto& item : Install()) EXPECT_EQ(std::string::npos, item.first.find("~u")) << item.first << " was left";
}

// What stands where a patched file goes decides before anything is asked.
TEST_F(PatchedUpdateTest, AFileThatIsNotThePatchsBaseTakesTheFullCopyOrRefusesTheUpdate) {
    const struct {
        const char* pszName;
        std::string strInstalled;  // app.bin as it stands; "" removes it
        bool bLink;                // app.bin a link to a file of the base's bytes
        bool bFullCopies;
    } cases[] = {
        {"changed, with a full copy", AppBase().substr(1), false, true},
        {"changed, without one", AppBase().substr(1), false, false},
        {"of the same size but not the base", AppRelease(), false, false},
        {"missing, with a full copy", "", false, true},
        {"a link to the base's bytes, without a full copy", AppBase(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Arrange();
        const std::string strApp = m_scratch / "inst\\app.bin";
        std::string strNative;
        ASSERT_TRUE(ToNativePath(strApp.c_str(), strNative));
        // The installed app.bin is removed first, so each case puts in its own version or leaves
        // it missing.
        unlink(strNative.c_str());
        if (c.bLink) {
            WriteBytes(m_scratch / "work\\elsewhere", c.strInstalled);
            std::string strTarget;
            ASSERT_TRUE(ToNativePath((m_scratch / "work\\elsewhere").c_str(), strTarget));
            // The link counts as not the base even though its target holds the base's bytes.
            ASSERT_EQ(0, symlink(strTarget.c_str(), strNative.c_str()));
        } else if (!c.strInstalled.empty()) {
            WriteBytes(strApp, c.strInstalled);
        }
        Bundle(c.bFullCopies, m_strAppPatch);
        const Tree before = Install();
        const int nCode = Run();
        const std::string strLog = Log();
        if (c.bFullCopies) {
            EXPECT_EQ(EXIT_INSTALLED, nCode) << strLog;
            EXPECT_TRUE(SameBytes(AppRelease(), ReadBytes(strApp)));
            EXPECT_NE(std::string::npos, strLog.find("'app.bin': made by the full copy")) << strLog;
        } else {
            EXPECT_EQ(EXIT_RELEASE_REFUSED, nCode) << strLog;
            ASSERT_EQ(1u, m_user.boxes.size());
            EXPECT_EQ(TEXT_NOT_THE_BASE, m_user.boxes[0].strText);
            EXPECT_FALSE(m_user.boxes[0].bHasCaption);
            // The refusal comes before the confirmation, so the user is never asked.
            EXPECT_EQ("", m_user.strConfirmMessage) << "asked to confirm an update it cannot install";
            EXPECT_EQ(before, Install()) << Differences(before, Install());
            EXPECT_NE(std::string::npos, strLog.find("'app.bin': made by nothing")) << strLog;
        }
        // table.dat's base stood in every case.
        EXPECT_TRUE(SameBytes(c.bFullCopies ? TableRelease() : TableBase(), ReadBytes(m_scratch / "inst\\table.dat")));
    }
}

// The patch is checked as it is read: one byte changed (its size the same)
// fails the file and undoes the release; a patch missing refuses the update.
TEST_F(PatchedUpdateTest, APatchThatIsNotTheCatalogsUndoesTheReleaseOrRefusesIt) {
    // Flips one bit near the start, in the middle and in the last byte. Either the catalog check
    // or the decoder catches it, and whichever does, the release is undone.
    for (size_t nAt : {size_t(10), m_strAppPatch.size() / 2, m_strAppPatch.size() - 1}) {
        SCOPED_TRACE(nAt);
        std::string strChanged = m_strAppPatch;
        strChanged[nAt] = static_cast<char>(strChanged[nAt] ^ 1);
        Arrange();
        Bundle(false, strChanged);
        const Tree before = Install();
        EXPECT_EQ(EXIT_FAILED, Run()) << Log();
        EXPECT_EQ(before, Install()) << Differences(before, Install());
        const std::string strLog = Log();
        EXPECT_TRUE(strLog.find("its patch is not what the update's catalog lists") != std::string::npos ||
                    strLog.find("its patch cannot be applied") != std::string::npos)
            << strLog;
        EXPECT_NE(std::string::npos, strLog.find("the update was undone")) << strLog;
    }
    Arrange();
    Bundle(false, m_strAppPatch);
    std::string strNative;
    // Removes table.dat's patch, which is needed because no full copy is bundled. The log below
    // shows that index 1 is named 00000001.vcdiff.
    ASSERT_TRUE(ToNativePath((m_scratch / ("prog\\patches\\" + PatchFileName(1))).c_str(), strNative));
    unlink(strNative.c_str());
    const Tree before = Install();
    // A missing patch is found during verification, before anything changes, so the install tree
    // stays as it was.
    EXPECT_EQ(EXIT_NOT_VERIFIED, Run());
    EXPECT_EQ(before, Install());
    EXPECT_NE(std::string::npos, Log().find("00000001.vcdiff' cannot be opened")) << Log();
}

// Cancel while a patch is decoded undoes the release, as for a copy.
TEST_F(PatchedUpdateTest, CancelDuringAPatchUndoesTheRelease) {
    Bundle(false, m_strAppPatch);
    const Tree before = Install();
    // The scripted user cancels partway through the progress reports, while app.bin's patch is
    // still being decoded.
    m_user.nCancelAtProgress = 3;
    EXPECT_EQ(EXIT_CANCELLED, Run()) << Log();
    EXPECT_EQ(before, Install()) << Differences(before, Install());
    EXPECT_NE(std::string::npos, Log().find("cancelled during its copy")) << Log();
}

}  // namespace
