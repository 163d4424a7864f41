#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "copier.h"
#include "file.h"
#include "manifest.h"
#include "temp_file.h"
#include "support/manifest_builder.h"
#include "support/progress_probe.h"
#include "support/scratch.h"
#include "support/tables.h"

namespace {

// "をコピー中..." in code page 932.
const std::string kCopying = "\x82\xF0\x83\x52\x83\x73\x81\x5B\x92\x86...";

class CopierTest : public testing::Test {
protected:
    void SetUp() override {
        g_bCancel = 0;
        MakeDirectory(m_scratch / "data");
        m_strInstall = m_scratch / "install\\";
        m_strData = m_scratch / "data\\";
    }
    void TearDown() override {
        g_bCancel = 0;
        FreeManifestTables();
    }

    void Source(const std::string& strPath, const std::string& strBytes) { WriteBytes(m_strData + strPath, strBytes); }
    bool Install(ProgressProbe& probe) { return InstallEntries(probe.Handle(), m_strInstall.c_str(), m_strData.c_str()); }
    // The copier's copies lie in the install folder, named ~u*.tmp (and
    // backups ~u*.bak).
    testing::AssertionResult NoTemporaryFiles() {
        for (const std::string& strName : ListFolder(m_strInstall)) {
            if (strName.compare(0, 2, "~u") == 0) return testing::AssertionFailure() << strName << " was left";
        }
        return testing::AssertionSuccess();
    }

    ScratchDir m_scratch;
    std::string m_strInstall;
    std::string m_strData;
};

std::vector<int> Steps(int nFirst, int nLast) {
    std::vector<int> steps;
    for (int n = nFirst; n <= nLast; ++n) steps.push_back(n);
    return steps;
}

struct ChunkCase {
    size_t nSize;
    std::vector<int> positions;
};

TEST_F(CopierTest, BarIsSetBeforeEveryChunkAndAt100AtTheEnd) {
    std::vector<int> upTo100 = Steps(0, 100);
    upTo100.push_back(100);
    const ChunkCase cases[] = {
        {0, {0, 100}},
        {1, {0, 100}},
        {99999, {0, 100}},
        {100000, {0, 100, 100}},
        {250000, {0, 40, 80, 100}},
        {10000000, upTo100},  // position * 100 / size
        {10000001, upTo100},  // position / (size / 100): the exact rule would show 0 twice
    };
    for (const ChunkCase& c : cases) {
        const std::string strData = PatternBytes(c.nSize, static_cast<uint32_t>(c.nSize));
        Source("f.bin", strData);
        UseTables({MakeEntry("f.bin", 1, 0)}, {});
        ProgressProbe probe;
        EXPECT_TRUE(Install(probe)) << c.nSize;
        EXPECT_EQ(c.positions, probe.Positions()) << c.nSize;
        EXPECT_TRUE(ReadBytes(m_strInstall + "f.bin") == strData) << c.nSize;
        EXPECT_TRUE(NoTemporaryFiles());
    }
}

// Where the system paints, the bar and the status line are painted at most
// every few dozen milliseconds during the copy, and paint again once it ends.
TEST_F(CopierTest, PaintingIsHeldBackDuringTheCopyAndOnAgainAtItsEnd) {
    Source("a.bin", PatternBytes(250000, 1));
    Source("b.bin", "small");
    UseTables({MakeEntry("a.bin", 1, 0), MakeEntry("b.bin", 1, 0)}, {});
    ProgressProbe probe;
    std::vector<bool> heldBack;
    probe.OnPosition([&](size_t) { heldBack.push_back(probe.PaintingHeldBack()); });
    ASSERT_TRUE(Install(probe));
    ASSERT_EQ(6u, heldBack.size());
    for (bool bHeld : heldBack) EXPECT_EQ(ProgressProbe::PlatformPaints(), bHeld);
    EXPECT_FALSE(probe.PaintingHeldBack());
    EXPECT_EQ("small", ReadBytes(m_strInstall + "b.bin"));
}

TEST(ProgressPercentTest, TwoRulesAndNoDivisionByZero) {
    EXPECT_EQ(0u, ProgressPercent(0, 0));
    EXPECT_EQ(40u, ProgressPercent(100000, 250000));
    EXPECT_EQ(100u, ProgressPercent(10000000, 10000000));
    EXPECT_EQ(0u, ProgressPercent(100000, 20000000));   // advances every second chunk
    EXPECT_EQ(1u, ProgressPercent(200000, 20000000));
    EXPECT_EQ(100u, ProgressPercent(4294967295u, 4294967295u));
}

TEST(ProgressPercentTest, PercentOfSizeFollowsBothRulesAndPastFourGiB) {
    struct Case {
        uint64_t nDone;
        uint64_t nSize;
        uint32_t nExpected;
    };
    const Case cases[] = {
        {0, 0, 0},
        {100000, 250000, 40},
        {100000, 20000000, 0},
        {200000, 20000000, 1},
        {4294967295u, 4294967295u, 100},
        {0, 5000000000ull, 0},
        {2500000000ull, 5000000000ull, 50},
        {5000000000ull, 5000000000ull, 100},
        {4999999999ull, 5000000000ull, 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.nExpected, PercentOfSize(c.nDone, c.nSize)) << c.nDone << " of " << c.nSize;
    }
}

TEST_F(CopierTest, InstallsDirectoriesAndFilesInOrderAndMerges) {
    Source("a.txt", "alpha");
    MakeDirectory(m_strData + "sub");
    Source("sub\\b.txt", "beta");
    // 表 (0x95 0x5C) ends with a backslash byte: it is a directory entry.
    UseTables({MakeEntry("sub\\deep\\", 0, 1), MakeEntry("a.txt", 5, 2), MakeEntry("sub\\b.txt", 4, 3),
               MakeEntry("\x95\x5C", 0, 4)},
              {MakeEntry("A.TXT", 1, 0)});
    g_uninstallHeader.lTotalAmount = 1;
    ProgressProbe probe;
    ASSERT_TRUE(Install(probe));
    EXPECT_TRUE(DirectoryExists(m_strInstall + "sub\\deep"));
    EXPECT_TRUE(DirectoryExists(m_strInstall + "\x95\x5C"));
    EXPECT_EQ("alpha", ReadBytes(m_strInstall + "a.txt"));
    EXPECT_EQ("beta", ReadBytes(m_strInstall + "sub\\b.txt"));
    EXPECT_EQ((std::vector<std::string>{"a.txt" + kCopying, "sub\\b.txt" + kCopying}), probe.Statuses());
    ASSERT_EQ(4u, g_uninstallHeader.dwEntryCount);
    EXPECT_STREQ("A.TXT", g_pUninstallEntries[0].szPath);
    EXPECT_STREQ("sub\\deep\\", g_pUninstallEntries[1].szPath);
    EXPECT_STREQ("sub\\b.txt", g_pUninstallEntries[2].szPath);
    EXPECT_STREQ("\x95\x5C", g_pUninstallEntries[3].szPath);
    EXPECT_EQ(1u, g_uninstallHeader.dwAddedCount);
    EXPECT_EQ(9, g_uninstallHeader.lTotalAmount);
}

TEST_F(CopierTest, EmptyUpdateCreatesOnlyTheInstallDirectory) {
    UseTables({}, {MakeEntry("keep")});
    ProgressProbe probe;
    EXPECT_TRUE(Install(probe));
    EXPECT_TRUE(DirectoryExists(m_scratch / "install"));
    EXPECT_EQ(1u, g_uninstallHeader.dwEntryCount);
    EXPECT_TRUE(probe.Positions().empty());
}

TEST_F(CopierTest, CancelIsSeenAfterTheFirstFullChunkThatPumpsIt) {
    MakeDirectory(m_scratch / "install");
    Source("first.txt", "first");
    Source("big.bin", PatternBytes(250000, 9));
    Source("after.txt", "after");
    WriteBytes(m_strInstall + "big.bin", "installed before");
    UseTables({MakeEntry("first.txt", 1, 0), MakeEntry("big.bin", 2, 0), MakeEntry("after.txt", 3, 0)}, {});
    ProgressProbe probe;
    // Positions: first.txt 0, 100; big.bin 0, 40 ... The press arrives after 40
    // is set and is pumped after the second chunk.
    probe.CancelAtPosition(4);
    EXPECT_FALSE(Install(probe));
    EXPECT_EQ((std::vector<int>{0, 100, 0, 40}), probe.Positions());
    EXPECT_EQ(1, g_bCancel);
    EXPECT_EQ("installed before", ReadBytes(m_strInstall + "big.bin"));
    EXPECT_FALSE(FileExists(m_strInstall + "after.txt"));
    EXPECT_TRUE(NoTemporaryFiles());
    ASSERT_EQ(1u, g_uninstallHeader.dwEntryCount);
    EXPECT_STREQ("first.txt", g_pUninstallEntries[0].szPath);
}

// Cancel is read between entries too, so it stops an update of small files
// (none has a full chunk) before the next file; what was installed stays
// installed and recorded.
TEST_F(CopierTest, CancelIsSeenBetweenSmallFiles) {
    struct CancelCase {
        size_t nAtPosition;  // bar updates: two per file
        uint32_t nInstalled;
    };
    const CancelCase cases[] = {{1, 1}, {2, 1}, {3, 2}, {6, 3}};
    std::vector<FileEntry> entries;
    for (int i = 0; i < 400; ++i) {
        char szName[16];
        std::snprintf(szName, sizeof szName, "f%03d.txt", i);
        Source(szName, szName);
        entries.push_back(MakeEntry(szName, 1, 0));
    }
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.nAtPosition);
        RemoveTree(m_scratch / "install");
        UseTables(entries, {});
        g_bCancel = 0;
        ProgressProbe probe;
        probe.CancelAtPosition(c.nAtPosition);
        EXPECT_FALSE(Install(probe));
        EXPECT_EQ(c.nInstalled, g_uninstallHeader.dwEntryCount);
        std::vector<std::string> installed;
        for (uint32_t i = 0; i < c.nInstalled; ++i) {
            installed.push_back(entries[i].szPath);
            EXPECT_STREQ(entries[i].szPath, g_pUninstallEntries[i].szPath);
        }
        EXPECT_EQ(installed, ListFolder(m_strInstall));
    }
}

TEST_F(CopierTest, MissingSourceLeavesTheInstalledFileAsItWas) {
    MakeDirectory(m_scratch / "install");
    Source("a.txt", "new a");
    WriteBytes(m_strInstall + "gone.txt", "installed");
    UseTables({MakeEntry("a.txt"), MakeEntry("gone.txt"), MakeEntry("never.txt")}, {});
    ProgressProbe probe;
    EXPECT_FALSE(Install(probe));
    EXPECT_EQ("installed", ReadBytes(m_strInstall + "gone.txt"));
    EXPECT_EQ("new a", ReadBytes(m_strInstall + "a.txt"));
    EXPECT_TRUE(NoTemporaryFiles());
    EXPECT_EQ(1u, g_uninstallHeader.dwEntryCount);
}

TEST_F(CopierTest, FileInAMissingDirectoryFails) {
    MakeDirectory(m_strData + "nodir");
    Source("nodir\\x.txt", "x");
    UseTables({MakeEntry("nodir\\x.txt")}, {});
    ProgressProbe probe;
    EXPECT_FALSE(Install(probe));
    EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
}

TEST_F(CopierTest, ReadOnlyDestinationIsReplaced) {
    MakeDirectory(m_scratch / "install");
    WriteBytes(m_strInstall + "ro.txt", "old");
    ASSERT_TRUE(SetFileAttributesA((m_strInstall + "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Source("ro.txt", "new");
    UseTables({MakeEntry("ro.txt")}, {});
    ProgressProbe probe;
    EXPECT_TRUE(Install(probe));
    EXPECT_EQ("new", ReadBytes(m_strInstall + "ro.txt"));
    EXPECT_EQ(0u, GetFileAttributesA((m_strInstall + "ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
}

#ifdef _WIN32
// A file's creation time, 0 when it cannot be read.
uint64_t CreationTimeOf(const std::string& strPath) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(strPath.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
}

// A replaced file keeps its creation time: the copy is given it before the
// rename, so the product's file looks as old as it is.
TEST_F(CopierTest, ReplacedFileKeepsItsCreationTime) {
    MakeDirectory(m_scratch / "install");
    const std::string strDest = m_strInstall + "app.txt";
    WriteBytes(strDest, "old");
    // 2001-01-01, far from any time a file made now has.
    const uint64_t nCreated = 126227808000000000ull;
    const FILETIME created = {static_cast<DWORD>(nCreated), static_cast<DWORD>(nCreated >> 32)};
    const HANDLE hFile = CreateFileA(strDest.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    const BOOL bSet = SetFileTime(hFile, &created, nullptr, nullptr);
    CloseHandle(hFile);
    if (!bSet || CreationTimeOf(strDest) != nCreated) {
        GTEST_SKIP() << "this file system keeps no creation time that is given to it";
    }
    Source("app.txt", "new");
    UseTables({MakeEntry("app.txt")}, {});
    ProgressProbe probe;
    EXPECT_TRUE(Install(probe));
    EXPECT_EQ("new", ReadBytes(strDest));
    EXPECT_EQ(nCreated, CreationTimeOf(strDest));
}
#endif

// Names that end in .tmp are the product's or the update's like any other:
// the copier never opens, replaces or removes a file it did not create.
TEST_F(CopierTest, FilesNamedLikeTemporaryFilesAreOrdinaryFiles) {
    MakeDirectory(m_scratch / "install");
    WriteBytes(m_strInstall + "a.txt", "old a");
    WriteBytes(m_strInstall + "a.txt.tmp", "product file");
    ASSERT_TRUE(SetFileAttributesA((m_strInstall + "a.txt.tmp").c_str(), FILE_ATTRIBUTE_READONLY));
    WriteBytes(m_strInstall + "~upd0000.tmp", "also the product's");
    Source("a.txt", "new a");
    Source("c.dat.tmp", "update's c.dat.tmp");
    Source("c.dat", "update's c.dat");
    UseTables({MakeEntry("c.dat.tmp", 1, 0), MakeEntry("c.dat", 2, 0), MakeEntry("a.txt", 3, 0)}, {});
    ProgressProbe probe;
    EXPECT_TRUE(Install(probe));
    EXPECT_EQ("new a", ReadBytes(m_strInstall + "a.txt"));
    EXPECT_EQ("product file", ReadBytes(m_strInstall + "a.txt.tmp"));
    EXPECT_TRUE(GetFileAttributesA((m_strInstall + "a.txt.tmp").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ("also the product's", ReadBytes(m_strInstall + "~upd0000.tmp"));
    EXPECT_EQ("update's c.dat.tmp", ReadBytes(m_strInstall + "c.dat.tmp"));
    EXPECT_EQ("update's c.dat", ReadBytes(m_strInstall + "c.dat"));
    EXPECT_EQ(3u, g_uninstallHeader.dwEntryCount);
    EXPECT_EQ(ListFolder(m_strInstall),
              (std::vector<std::string>{"a.txt", "a.txt.tmp", "c.dat", "c.dat.tmp", "~upd0000.tmp"}));
    SetFileAttributesA((m_strInstall + "a.txt.tmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A copy's name is the entry's own (~u, its index in six hex digits, .tmp):
// a file that already has it is never opened or removed, and that entry is
// not installed.
TEST_F(CopierTest, AFileAtACopysNameStopsThatEntryAndStays) {
    MakeDirectory(m_scratch / "install");
    WriteBytes(m_strInstall + "~u000001.tmp", "the product's");
    Source("a.txt", "new a");
    Source("b.txt", "new b");
    UseTables({MakeEntry("a.txt", 1, 0), MakeEntry("b.txt", 2, 0)}, {});
    ProgressProbe probe;
    EXPECT_FALSE(Install(probe));
    EXPECT_EQ("new a", ReadBytes(m_strInstall + "a.txt"));
    EXPECT_FALSE(FileExists(m_strInstall + "b.txt"));
    EXPECT_EQ("the product's", ReadBytes(m_strInstall + "~u000001.tmp"));
    EXPECT_EQ(1u, g_uninstallHeader.dwEntryCount);
}

// Every destination that fits MAX_PATH installs; the temporary file needs no
// room beyond it.
TEST_F(CopierTest, DestinationOf259BytesInstalls) {
    m_strInstall = m_scratch / (std::string(199 - m_scratch.Path().size(), 'i') + "\\");
    ASSERT_EQ(200u, m_strInstall.size());
    const std::string strName(59, 'n');
    Source(strName, "fits");
    UseTables({MakeEntry(strName, 4, 0)}, {});
    ProgressProbe probe;
    EXPECT_TRUE(Install(probe));
    EXPECT_EQ("fits", ReadBytes(m_strInstall + strName));
    EXPECT_EQ(1u, g_uninstallHeader.dwEntryCount);
    EXPECT_TRUE(NoTemporaryFiles());
}

// Each copy is made in its destination's own folder (the same volume, the
// same inherited permissions). Where that folder leaves no room for the
// temporary name within MAX_PATH, it is made in the nearest folder above
// that has room, and the file still installs.
TEST_F(CopierTest, CopyIsMadeBesideItsDestination) {
    struct FolderCase {
        size_t nFolder;      // length of the destination's folder with its backslash; 0: "sub\\"
        bool bOwnFolder;     // the copy is made there, not in its parent
    };
    const FolderCase cases[] = {{0, true}, {MAX_PATH - 1 - TEMP_NAME_LENGTH, true}, {MAX_PATH - TEMP_NAME_LENGTH, false},
                                {MAX_PATH - 2, false}};
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.nFolder);
        RemoveTree(m_scratch / "install");
        MakeDirectory(m_scratch / "install");
        MakeDirectory(m_strInstall + "d");
        MakeDirectory(m_strData + "d");
        std::string strRelative = "sub\\";
        if (c.nFolder != 0) {
            const size_t nHead = m_strInstall.size() + 2;  // "d\\"
            ASSERT_LT(nHead + 1, c.nFolder);
            strRelative = "d\\" + std::string(c.nFolder - nHead - 1, 'f') + "\\";
        }
        const std::string strFolder = m_strInstall + strRelative;
        const std::string strParent = c.nFolder != 0 ? m_strInstall + "d\\" : m_strInstall;
        ASSERT_TRUE(c.nFolder == 0 || strFolder.size() == c.nFolder);
        MakeDirectory(strFolder);
        MakeDirectory(m_strData + strRelative);
        Source(strRelative + "a", "new");
        WriteBytes(strFolder + "a", "old");
        UseTables({MakeEntry(strRelative + "a", 3, 0)}, {});
        std::vector<std::string> inFolder;
        std::vector<std::string> inParent;
        ProgressProbe probe;
        probe.OnPosition([&](size_t n) {
            if (n != 1) return;
            inFolder = ListFolder(strFolder);
            inParent = ListFolder(strParent);
        });
        EXPECT_TRUE(Install(probe));
        EXPECT_EQ("new", ReadBytes(strFolder + "a"));
        const std::vector<std::string>& withCopy = c.bOwnFolder ? inFolder : inParent;
        ASSERT_EQ(2u, withCopy.size());
        EXPECT_EQ("~u000000.tmp", withCopy[1]);
        EXPECT_EQ(ListFolder(strFolder), std::vector<std::string>{"a"});
        EXPECT_TRUE(NoTemporaryFiles());
    }
}

// A read-only destination that cannot be replaced (held open by someone)
// keeps its bytes and its read-only attribute.
TEST_F(CopierTest, FailedReplaceRestoresTheAttributesItCleared) {
    MakeDirectory(m_scratch / "install");
    WriteBytes(m_strInstall + "held.txt", "old");
    ASSERT_TRUE(SetFileAttributesA((m_strInstall + "held.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Source("held.txt", "new");
    UseTables({MakeEntry("held.txt")}, {});
    {
        CFile holder;
        ASSERT_TRUE(holder.Open(m_strInstall + "held.txt", 0));
        ProgressProbe probe;
        EXPECT_FALSE(Install(probe));
    }
    EXPECT_EQ("old", ReadBytes(m_strInstall + "held.txt"));
    EXPECT_TRUE(GetFileAttributesA((m_strInstall + "held.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
    EXPECT_TRUE(NoTemporaryFiles());
    SetFileAttributesA((m_strInstall + "held.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file standing where a directory entry must be: the directory is not
// installed, so the run fails there and records nothing of it.
TEST_F(CopierTest, DirectoryThatCannotBeCreatedFails) {
    MakeDirectory(m_scratch / "install");
    WriteBytes(m_strInstall + "emptydir", "a file");
    Source("after.txt", "after");
    UseTables({MakeEntry("emptydir\\"), MakeEntry("after.txt")}, {});
    ProgressProbe probe;
    EXPECT_FALSE(Install(probe));
    EXPECT_EQ("a file", ReadBytes(m_strInstall + "emptydir"));
    EXPECT_FALSE(FileExists(m_strInstall + "after.txt"));
    EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
}

TEST_F(CopierTest, PathsThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
    m_strInstall = m_scratch / (std::string(200, 'i') + "\\");
    const std::string strName(60, 'n');
    UseTables({MakeEntry(strName)}, {});
    ProgressProbe probe;
    EXPECT_FALSE(Install(probe));
    EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
    EXPECT_TRUE(probe.Statuses().empty());
}

}  // namespace
