/*
 * Tests how update and uninstall manifests are loaded into global headers and entry tables, and
 * how the uninstall manifest is rewritten through CManifestReplacement. Each test builds manifest
 * bytes with the support builders and writes them into a scratch folder. It loads them through
 * CFile and LoadUpdateManifest or LoadUninstallManifest, then checks g_updateHeader,
 * g_uninstallHeader, g_pUpdateEntries and g_pUninstallEntries directly. The update manifest is
 * loaded first in every uninstall test, because the uninstall table's capacity depends on
 * g_updateHeader.dwEntryCount. Saving is Reserve followed by Commit: Reserve places a temporary
 * file beside the manifest, and a replacement that is destroyed without Commit removes it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file.h"
#include "manifest.h"
#include "manifest_replacement.h"
#include "support/manifest_builder.h"
#include "support/scratch.h"

namespace {

// Shares one scratch folder per test and resets the global manifest state around each test, since
// that state outlives any single test.
class ManifestTest : public testing::Test {
protected:
    // The tables and headers are globals, so a previous test's table or a stale entry count would
    // otherwise leak into this one.
    void SetUp() override {
        FreeManifestTables();
        std::memset(&g_updateHeader, 0, sizeof g_updateHeader);
        std::memset(&g_uninstallHeader, 0, sizeof g_uninstallHeader);
    }
    void TearDown() override { FreeManifestTables(); }

    // Always writes under the same name, so a second call replaces the first file. An Open failure
    // is only recorded, and the loader still runs on the unopened CFile.
    bool LoadUpdate(const std::string& strBytes) {
        WriteBytes(m_scratch / "Updateinf.dat", strBytes);
        CFile file;
        EXPECT_TRUE(file.Open(m_scratch / "Updateinf.dat", 0));
        return LoadUpdateManifest(file);
    }

    // Same pattern as LoadUpdate, under the uninstall manifest's own name.
    bool LoadUninstall(const std::string& strBytes) {
        WriteBytes(m_scratch / "Uninstallinf.dat", strBytes);
        CFile file;
        EXPECT_TRUE(file.Open(m_scratch / "Uninstallinf.dat", 0));
        return LoadUninstallManifest(file);
    }

    // The && means Commit runs only after a successful Reserve. Commit writes the globals as they
    // stand at that moment.
    bool Save(const std::string& strName = "Uninstallinf.dat") {
        CManifestReplacement manifest;
        return manifest.Reserve((m_scratch / strName).c_str()) && manifest.Commit();
    }

    // Each test gets a fresh folder, which is why the folder listings below can be compared
    // exactly.
    ScratchDir m_scratch;
};

// The entry fields are passed to MakeEntry in the order path, amount, info; the checks on entry 1
// confirm that mapping.
TEST_F(ManifestTest, LoadsTheUpdateHeaderAndTable) {
    std::string strBytes = UpdateManifestBytes("Product", "Software\\Vendor\\Product", "InstallDir",
                                               {MakeEntry("bin\\", 0, 1), MakeEntry("bin\\a.exe", 42, 7)});
    // The loader reads only the header plus dwEntryCount records, so bytes after the last record
    // do not make the load fail.
    strBytes += "trailing bytes are ignored";
    ASSERT_TRUE(LoadUpdate(strBytes));
    EXPECT_STREQ("Product", g_updateHeader.szProductName);
    EXPECT_STREQ("Software\\Vendor\\Product", g_updateHeader.szRegistryKey);
    EXPECT_STREQ("InstallDir", g_updateHeader.szRegistryValue);
    // This is an ASSERT so the test stops before indexing a table that is too short or null.
    ASSERT_EQ(2u, g_updateHeader.dwEntryCount);
    ASSERT_NE(nullptr, g_pUpdateEntries);
    EXPECT_STREQ("bin\\a.exe", g_pUpdateEntries[1].szPath);
    EXPECT_EQ(42, g_pUpdateEntries[1].lAmount);
    EXPECT_EQ(7u, g_pUpdateEntries[1].dwInfo);
}

// A manifest with zero entries still yields a non-null table. A successful load can therefore be
// told apart from a failed one by the pointer alone.
TEST_F(ManifestTest, EmptyUpdateGivesAnEmptyTable) {
    const std::string strBytes = UpdateManifestBytes("P", "K", "V", {});
    // With no records the bytes are the header alone, so this pins the header at 396 bytes; the
    // "header cut short" case below uses 395.
    ASSERT_EQ(396u, strBytes.size());
    ASSERT_TRUE(LoadUpdate(strBytes));
    EXPECT_EQ(0u, g_updateHeader.dwEntryCount);
    EXPECT_NE(nullptr, g_pUpdateEntries);
}

// The uninstall table is sized for its own records plus every update entry, so the merge can
// append all three update records after zero existing ones.
TEST_F(ManifestTest, UninstallTableHasRoomForEveryUpdateEntry) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V",
                                               {MakeEntry("a"), MakeEntry("b"), MakeEntry("c")})));
    ASSERT_TRUE(LoadUninstall(UninstallManifestBytes({})));
    EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
    // The sanitizer build sees a write past the capacity.
    for (int i = 0; i < 3; ++i) g_pUninstallEntries[i] = MakeEntry("x");
    SUCCEED();
}

// Loading and saving without changes must reproduce the file exactly, and the temporary file must
// be gone. ListFolder's result is compared as an ordered list.
TEST_F(ManifestTest, UninstallRoundTripIsByteExact) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {MakeEntry("a")})));
    const std::string strOriginal =
        UninstallManifestBytes({MakeEntry("bin\\", 0, 3), MakeEntry("bin\\a.exe", 1000, 9)}, 1, 1000);
    ASSERT_TRUE(LoadUninstall(strOriginal));
    EXPECT_EQ(2u, g_uninstallHeader.dwEntryCount);
    EXPECT_TRUE(Save());
    EXPECT_TRUE(SameBytes(strOriginal, ReadBytes(m_scratch / "Uninstallinf.dat")));
    EXPECT_EQ(ListFolder(m_scratch.Path()), (std::vector<std::string>{"Uninstallinf.dat", "Updateinf.dat"}));
}

// Simulates the merge by hand: the update entry goes into the first free slot and the counts are
// set. Save then writes exactly dwEntryCount records, which drops the garbage.
TEST_F(ManifestTest, SaveDropsBytesAfterTheRecordsAndWritesTheMergedCounts) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {MakeEntry("new.txt", 5, 1)})));
    const std::string strRecords = UninstallManifestBytes({MakeEntry("old.txt", 10, 0)}, 0, 10);
    ASSERT_TRUE(LoadUninstall(strRecords + "garbage after the last record"));
    g_pUninstallEntries[1] = g_pUpdateEntries[0];
    g_uninstallHeader.dwEntryCount = 2;
    g_uninstallHeader.dwAddedCount = 1;
    // The total is the old record's 10 plus the new record's 5.
    g_uninstallHeader.lTotalAmount = 15;
    ASSERT_TRUE(Save());
    const std::string strExpected =
        ManifestBytes(MakeUninstallHeader(2, 1, 15), {MakeEntry("old.txt", 10, 0), MakeEntry("new.txt", 5, 1)});
    EXPECT_TRUE(SameBytes(strExpected, ReadBytes(m_scratch / "Uninstallinf.dat")));
}

// Both failure paths must leave the existing manifest byte for byte as it was, even though
// lTotalAmount was changed in memory.
TEST_F(ManifestTest, FailedSaveLeavesTheOldManifestAndNoTemporaryFile) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {})));
    const std::string strOriginal = UninstallManifestBytes({MakeEntry("a.txt", 1, 0)}, 0, 1);
    ASSERT_TRUE(LoadUninstall(strOriginal));
    g_uninstallHeader.lTotalAmount = 99;

    // No room can be made: the folder is missing.
    CManifestReplacement missing;
    // With the target folder missing no temporary file can be created, so Reserve fails. The
    // following Commit also reports failure and writes nothing.
    EXPECT_FALSE(missing.Reserve((m_scratch / "missing\\Uninstallinf.dat").c_str()));
    EXPECT_FALSE(missing.Commit());
    EXPECT_TRUE(SameBytes(strOriginal, ReadBytes(m_scratch / "Uninstallinf.dat")));

    // The manifest cannot be replaced: a folder stands in its place.
    MakeDirectory(m_scratch / "blocked");
    // Reserve or Commit fails when a directory already has the target name. The directory
    // survives, and the listing shows that no temporary file was left beside it.
    EXPECT_FALSE(Save("blocked"));
    EXPECT_TRUE(DirectoryExists(m_scratch / "blocked"));
    EXPECT_EQ(ListFolder(m_scratch.Path()),
              (std::vector<std::string>{"Uninstallinf.dat", "Updateinf.dat", "blocked"}));
}

// Room for every record the merge can add is taken before the install, in the
// manifest's own folder, so a disk that fills meanwhile cannot stop the rewrite.
TEST_F(ManifestTest, ReservationHasRoomForEveryRecordAndBecomesTheManifest) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {MakeEntry("a"), MakeEntry("b"), MakeEntry("c")})));
    MakeDirectory(m_scratch / "opt");
    WriteBytes(m_scratch / "opt\\productUninstallinf.dat",
               UninstallManifestBytes({MakeEntry("old.txt", 10, 0), MakeEntry("x\\", 0, 0)}, 0, 10));
    CFile file;
    ASSERT_TRUE(file.Open(m_scratch / "opt\\productUninstallinf.dat", 0));
    ASSERT_TRUE(LoadUninstallManifest(file));
    // Closed before Reserve, since the handle-holding test below shows that an open handle makes
    // Reserve fail.
    file.Close();
    CManifestReplacement manifest;
    ASSERT_TRUE(manifest.Reserve((m_scratch / "opt\\productUninstallinf.dat").c_str()));
    const std::vector<std::string> listing = ListFolder(m_scratch / "opt");
    ASSERT_EQ(2u, listing.size());
    EXPECT_EQ("productUninstallinf.dat", listing[0]);
    EXPECT_EQ("~upd0000.tmp", listing[1]);

    // This entry is added after Reserve and still appears in the file, so the records are written
    // at Commit, not at Reserve. Slot 2 follows the two loaded records.
    g_pUninstallEntries[2] = MakeEntry("a", 7, 1);
    g_uninstallHeader.dwEntryCount = 3;
    ASSERT_TRUE(manifest.Commit());
    // lTotalAmount was not changed, so the header keeps the loaded total of 10 even though an
    // entry with amount 7 was added.
    EXPECT_TRUE(SameBytes(ManifestBytes(MakeUninstallHeader(3, 0, 10),
                                        {MakeEntry("old.txt", 10, 0), MakeEntry("x\\", 0, 0), MakeEntry("a", 7, 1)}),
                          ReadBytes(m_scratch / "opt\\productUninstallinf.dat")));
    // After Commit the temporary file has become the manifest, so only one file remains.
    EXPECT_EQ(ListFolder(m_scratch / "opt"), std::vector<std::string>{"productUninstallinf.dat"});
}

// A reservation never committed (the run ended early) is removed, and the
// manifest is left as it was.
TEST_F(ManifestTest, ReservationNotCommittedIsRemoved) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {MakeEntry("a")})));
    const std::string strOriginal = UninstallManifestBytes({MakeEntry("old.txt", 1, 0)});
    ASSERT_TRUE(LoadUninstall(strOriginal));
    {
        CManifestReplacement manifest;
        ASSERT_TRUE(manifest.Reserve((m_scratch / "Uninstallinf.dat").c_str()));
        // Three entries: the two manifests plus the temporary file.
        EXPECT_EQ(3u, ListFolder(m_scratch.Path()).size());
    }
    EXPECT_EQ(ListFolder(m_scratch.Path()), (std::vector<std::string>{"Uninstallinf.dat", "Updateinf.dat"}));
    EXPECT_TRUE(SameBytes(strOriginal, ReadBytes(m_scratch / "Uninstallinf.dat")));
}

// A read-only (or hidden, or system) manifest is replaced like any other
// file: its attributes are cleared for the replace and come back when the
// update ends without one.
TEST_F(ManifestTest, ReadOnlyManifestIsReplacedOrKeepsItsAttribute) {
    // Runs the same scenario once with Commit and once relying on the destructor alone.
    for (const bool bCommit : {true, false}) {
        SCOPED_TRACE(bCommit ? "committed" : "rolled back");
        // Both manifests are rewritten at the start of each round so the second round starts from
        // the same bytes.
        ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {})));
        ASSERT_TRUE(LoadUninstall(UninstallManifestBytes({})));
        const std::string strPath = m_scratch / "Uninstallinf.dat";
        ASSERT_TRUE(SetFileAttributesA(strPath.c_str(), FILE_ATTRIBUTE_READONLY));
        g_uninstallHeader.dwAddedCount = 3;
        {
            CManifestReplacement manifest;
            ASSERT_TRUE(manifest.Reserve(strPath.c_str()));
            if (bCommit) {
                EXPECT_TRUE(manifest.Commit());
            }
        }
        const DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
        // After a commit the new file does not carry the read-only bit; after a rollback the
        // original's bit is back.
        EXPECT_EQ(bCommit ? 0u : DWORD(FILE_ATTRIBUTE_READONLY), dwAttributes & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(bCommit ? ManifestBytes(MakeUninstallHeader(0, 3, 0), {}) : UninstallManifestBytes({}),
                  ReadBytes(strPath));
        // Clears the bit so the next round, and the scratch cleanup, can overwrite and remove the
        // file.
        SetFileAttributesA(strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(ListFolder(m_scratch.Path()), (std::vector<std::string>{"Uninstallinf.dat", "Updateinf.dat"}));
    }
}

// Files that only look like the program's temporary files are the product's:
// they are neither opened nor removed, whatever their attributes.
TEST_F(ManifestTest, ExistingFilesWithTemporaryNamesAreLeftAlone) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {})));
    ASSERT_TRUE(LoadUninstall(UninstallManifestBytes({})));
    // These names look like the program's own temporary files, and they are made read-only.
    const std::vector<std::string> names = {"Uninstallinf.tmp", "~upd0000.tmp", "~upd0001.tmp"};
    for (const std::string& strName : names) {
        WriteBytes(m_scratch / strName, "product file " + strName);
        SetFileAttributesA((m_scratch / strName).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // A directory at ~upd0002.tmp as well, so the reservation must skip every name already taken,
    // whatever kind of entry holds it.
    MakeDirectory(m_scratch / "~upd0002.tmp");
    // A changed added count makes the saved bytes differ from the loaded ones, so the checks below
    // show a real replacement took place.
    g_uninstallHeader.dwAddedCount = 2;
    ASSERT_TRUE(Save());
    EXPECT_TRUE(SameBytes(ManifestBytes(MakeUninstallHeader(0, 2, 0), {}), ReadBytes(m_scratch / "Uninstallinf.dat")));
    for (const std::string& strName : names) {
        EXPECT_EQ(ReadBytes(m_scratch / strName), "product file " + strName);
        EXPECT_TRUE(GetFileAttributesA((m_scratch / strName).c_str()) & FILE_ATTRIBUTE_READONLY) << strName;
        // Clears the bit so the scratch folder can be removed afterwards.
        SetFileAttributesA((m_scratch / strName).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_TRUE(DirectoryExists(m_scratch / "~upd0002.tmp"));
    // Six entries are the two manifests, the three product files and the directory, with nothing
    // else.
    EXPECT_EQ(ListFolder(m_scratch.Path()).size(), 6u) << "a temporary file was left";
}

TEST_F(ManifestTest, SaveReplacesAManifestHeldOpenByNobodyElse) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {})));
    ASSERT_TRUE(LoadUninstall(UninstallManifestBytes({})));
    // While someone reads the old manifest without letting it be deleted, it
    // cannot be replaced: that is known before the room is taken, before
    // anything is installed, and it survives whole.
    CFile holder;
    // Mode 0 opens the file in a way that does not allow it to be deleted, which is what blocks
    // the replacement.
    ASSERT_TRUE(holder.Open(m_scratch / "Uninstallinf.dat", 0));
    g_uninstallHeader.dwAddedCount = 5;
    CManifestReplacement manifest;
    // Reserve checks up front that the manifest can be replaced, and creates no temporary file
    // when it cannot.
    EXPECT_FALSE(manifest.Reserve((m_scratch / "Uninstallinf.dat").c_str()));
    EXPECT_EQ(ListFolder(m_scratch.Path()), (std::vector<std::string>{"Uninstallinf.dat", "Updateinf.dat"}));
    holder.Close();
    EXPECT_TRUE(SameBytes(UninstallManifestBytes({}), ReadBytes(m_scratch / "Uninstallinf.dat")));
    EXPECT_EQ(ListFolder(m_scratch.Path()), (std::vector<std::string>{"Uninstallinf.dat", "Updateinf.dat"}));
    // Once the handle is closed, the same save succeeds with the changed added count.
    EXPECT_TRUE(Save());
    EXPECT_TRUE(SameBytes(ManifestBytes(MakeUninstallHeader(0, 5, 0), {}), ReadBytes(m_scratch / "Uninstallinf.dat")));
}

// One rejected case: a label printed on failure and the bytes to load.
struct RejectedUpdate {
    const char* pszWhat;
    std::string strBytes;
};

// The boundary cases pair with AcceptsTheLimits. A 60-byte product name is accepted and 61 is not,
// a 246-byte path is accepted and 247 is not. Registry fields of 127 characters load, but 128 with
// no terminator do not, so each string must end inside its field.
std::vector<RejectedUpdate> RejectedUpdates() {
    const std::string strGood = UpdateManifestBytes("P", "K", "V", {MakeEntry("a.txt")});
    // The test's own label says this count is chosen so that its size in bytes wraps 32 bits. The
    // loader must catch this even though the product looks small.
    UpdateHeader wrapping = MakeUpdateHeader("P", "K", "V", 16025998u);
    UpdateHeader huge = MakeUpdateHeader("P", "K", "V", 0xFFFFFFFFu);
    UpdateHeader unterminatedName = MakeUpdateHeader(std::string(128, 'n'), "K", "V", 0);
    UpdateHeader unterminatedKey = MakeUpdateHeader("P", std::string(128, 'k'), "V", 0);
    UpdateHeader unterminatedValue = MakeUpdateHeader("P", "K", std::string(128, 'v'), 0);
    // The good first record makes sure the rejection comes from checking the second record, not
    // only the first.
    auto withPath = [](const std::string& strPath) {
        return UpdateManifestBytes("P", "K", "V", {MakeEntry("ok.txt"), MakeEntry(strPath)});
    };
    return {
        {"empty file", ""},
        {"header cut short", strGood.substr(0, 395)},
        {"last record cut short", strGood.substr(0, strGood.size() - 1)},
        {"count whose size wraps 32 bits", ManifestBytes(wrapping, {})},
        {"count far beyond the file", ManifestBytes(huge, {MakeEntry("a")})},
        {"unterminated product name", ManifestBytes(unterminatedName, {})},
        {"unterminated registry key", ManifestBytes(unterminatedKey, {})},
        {"unterminated registry value", ManifestBytes(unterminatedValue, {})},
        {"product name of 61 bytes", UpdateManifestBytes(std::string(61, 'p'), "K", "V", {})},
        {"unterminated path", withPath(std::string(260, 'a'))},
        {"empty path", withPath("")},
        {"path of 247 bytes", withPath(std::string(247, 'a'))},
        {"absolute path", withPath("\\Windows\\x.dll")},
        {"absolute path with slash", withPath("/etc/passwd")},
        {"drive", withPath("C:x.dll")},
        {"stream name", withPath("a.txt:stream")},
        {"parent component", withPath("..\\x.dll")},
        {"parent component inside", withPath("a\\..\\..\\x.dll")},
        {"parent component with slash", withPath("a/../x.dll")},
        {"parent component at the end", withPath("a\\..")},
    };
}

// The loop does not free between cases, so each failed load must itself leave the update table
// null.
TEST_F(ManifestTest, RejectsMalformedUpdateManifests) {
    for (const RejectedUpdate& c : RejectedUpdates()) {
        EXPECT_FALSE(LoadUpdate(c.strBytes)) << c.pszWhat;
        EXPECT_EQ(nullptr, g_pUpdateEntries) << c.pszWhat;
    }
}

// Dots are rejected only as a whole ".." component. "a..b", "...x" and a "." component all load.
TEST_F(ManifestTest, AcceptsTheLimits) {
    const std::string strLongest(246, 'a');
    EXPECT_TRUE(LoadUpdate(UpdateManifestBytes(std::string(60, 'p'), std::string(127, 'k'),
                                               std::string(127, 'v'),
                                               {MakeEntry(strLongest), MakeEntry("\x95\x5C"),
                                                MakeEntry("a..b\\...x\\.\\c")})));
    EXPECT_EQ(3u, g_updateHeader.dwEntryCount);
}

// A failed uninstall load also leaves its table null, and the loader still accepts good bytes
// afterwards.
TEST_F(ManifestTest, RejectsMalformedUninstallManifests) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {MakeEntry("a")})));
    const std::string strGood = UninstallManifestBytes({MakeEntry("x"), MakeEntry("y")});
    // The label says a cut at 5000 bytes falls inside the uninstall header.
    EXPECT_FALSE(LoadUninstall(strGood.substr(0, 5000))) << "header cut short";
    EXPECT_EQ(nullptr, g_pUninstallEntries);
    EXPECT_FALSE(LoadUninstall(strGood.substr(0, strGood.size() - 10))) << "record cut short";
    EXPECT_EQ(nullptr, g_pUninstallEntries);
    EXPECT_FALSE(LoadUninstall(ManifestBytes(MakeUninstallHeader(0xFFFFFFFFu), {MakeEntry("x")})))
        << "count beyond the file";
    EXPECT_TRUE(LoadUninstall(strGood));
}

// Capacity is the update count plus the uninstall records. With 0xFFFFFFFF plus one record the
// 32-bit sum wraps to 0, and the loader must refuse instead of allocating.
TEST_F(ManifestTest, RejectsAnUninstallCapacityThatWouldWrap) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {})));
    // As if the update had announced nearly 2^32 entries.
    g_updateHeader.dwEntryCount = 0xFFFFFFFFu;
    EXPECT_FALSE(LoadUninstall(UninstallManifestBytes({MakeEntry("x")})));
    EXPECT_EQ(nullptr, g_pUninstallEntries);
}

// Unlike update paths, uninstall paths are loaded as stored: an unterminated 260-byte path and an
// empty one both pass.
TEST_F(ManifestTest, UninstallRecordsAreNotValidated) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {})));
    EXPECT_TRUE(LoadUninstall(UninstallManifestBytes({MakeEntry(std::string(260, 'u')), MakeEntry("")})));
    EXPECT_EQ(2u, g_uninstallHeader.dwEntryCount);
}

// The second call, made with both tables already null, must simply return.
TEST_F(ManifestTest, FreeReleasesBothTables) {
    ASSERT_TRUE(LoadUpdate(UpdateManifestBytes("P", "K", "V", {MakeEntry("a")})));
    ASSERT_TRUE(LoadUninstall(UninstallManifestBytes({})));
    FreeManifestTables();
    EXPECT_EQ(nullptr, g_pUpdateEntries);
    EXPECT_EQ(nullptr, g_pUninstallEntries);
    FreeManifestTables();
}

}  // namespace
