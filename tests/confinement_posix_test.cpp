// The install's owner cannot steer a run outside the install folder: not
// with a journal of their making, not with a link on the way, not by
// swapping a folder for a link while the run goes on; and an update cannot
// name the program's own files. Run as root where a test needs another
// user's files; skipped, saying why, elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "fault_plan_posix.h"
#include "journal_format.h"
#include "manifest.h"
#include "native_path_posix.h"
#include "release_record.h"
#include "sha256.h"
#include "support/fault_run_posix.h"
#include "support/manifest_builder.h"
#include "support/registry_fixture.h"
#include "support/scratch.h"
#include "support/test_signer.h"
#include "update.h"
#include "update_keys.h"
#include "resource.h"
#include "window_posix.h"

namespace {

const char kValueName[] = "InstallDir";
// A user other than root that owns what the install's owner plants.
const uid_t kOwner = 1000;

std::string Native(const std::string& strPath) {
    std::string strNative;
    EXPECT_TRUE(ToNativePath(strPath.c_str(), strNative)) << strPath;
    return strNative;
}

// Everything below a native folder as it stands: each name's kind, content
// (a link's target), mode, owner and link count; links are not followed.
using Snapshot = std::map<std::string, std::string>;
void SnapshotInto(const std::string& strFolder, const std::string& strRelative, Snapshot& snapshot) {
    for (const std::string& strName : ListFolder(strFolder + (strRelative.empty() ? "" : "\\" + strRelative))) {
        const std::string strPath = strRelative.empty() ? strName : strRelative + "\\" + strName;
        struct stat st;
        const std::string strNative = Native(strFolder + "\\" + strPath);
        ASSERT_EQ(0, lstat(strNative.c_str(), &st)) << strNative;
        std::string strWhat = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                              std::to_string(st.st_gid) + " n" + std::to_string(st.st_nlink) + " ";
        if (S_ISLNK(st.st_mode)) {
            char szTarget[4096];
            const ssize_t n = readlink(strNative.c_str(), szTarget, sizeof szTarget);
            strWhat += "-> " + std::string(szTarget, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            strWhat += "<folder>";
            SnapshotInto(strFolder, strPath, snapshot);
        } else {
            strWhat += ReadBytes(strFolder + "\\" + strPath);
        }
        snapshot[strPath] = strWhat;
    }
}
Snapshot Take(const std::string& strFolder) {
    Snapshot snapshot;
    SnapshotInto(strFolder, "", snapshot);
    return snapshot;
}
std::string Changes(const Snapshot& before, const Snapshot& after) {
    std::string str;
    Snapshot all = before;
    all.insert(after.begin(), after.end());
    for (const auto& item : all) {
        const auto a = before.find(item.first);
        const auto b = after.find(item.first);
        if (a != before.end() && b != after.end() && a->second == b->second) continue;
        str += "\n  " + item.first + ": " + (a == before.end() ? "(none)" : a->second.substr(0, 60)) + " / " +
               (b == after.end() ? "(none)" : b->second.substr(0, 60));
    }
    return str;
}

// A signed install of release 1 beside a folder "outside" that the run must
// never change, and the update to release 2 of the files given.
class Install {
public:
    Install(TestRegistryKey& key, const TestSigner& vendor, const std::vector<FileEntry>& update,
            const std::vector<std::string>& data, const std::vector<std::string>& removals = {},
            std::vector<FileEntry> installed = {}, uint64_t nAppliesFrom = 1) {
        MakeDirectory(m_scratch / "prog");
        MakeDirectory(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "inst");
        MakeDirectory(m_scratch / "outside");
        WriteBytes(m_scratch / "outside\\conf", "ROOT'S OWN");
        WriteBytes(m_scratch / "outside\\victim.txt", "victim");
        WriteBytes(m_scratch / "outside\\~u000001.tmp", "outside's");
        size_t nData = 0;
        for (const FileEntry& entry : update) {
            const std::string strPath = entry.szPath;
            if (strPath.back() == '\\') {
                MakeDirectory(m_scratch / ("prog\\data\\" + strPath));
            } else {
                WriteBytes(m_scratch / ("prog\\data\\" + strPath), data[nData++]);
            }
        }
        const std::string strManifest = UpdateManifestBytes("Sample", key.SubKey(), kValueName, update);
        WriteBytes(m_scratch / "prog\\Updateinf.dat", strManifest);
        WriteBytes(m_scratch / "prog\\Updateinf.sig", MakeReleaseCatalog(strManifest, data, vendor, {2, "2.0", nAppliesFrom, removals}));
        WriteBytes(m_scratch / "inst\\Updatekey.dat", KeyFileBytes({vendor.PublicKey()}));
        ReleaseRecord record;
        record.nRelease = 1;
        record.strLabel = "1.0";
        WriteBytes(m_scratch / "inst\\Updaterelease.dat", ReleaseRecordBytes(record));
        installed.push_back(MakeEntry("keep.txt", 4));
        WriteBytes(m_scratch / "inst\\Uninstallinf.dat", UninstallManifestBytes(installed, 0, 4));
        WriteBytes(m_scratch / "inst\\keep.txt", "keep");
        key.SetString(kValueName, m_scratch / "inst\\");
        OverrideModuleFileName(Native(m_scratch / "prog\\Update.exe"));
    }
    std::string Path(const std::string& strRelative) const { return m_scratch / strRelative; }
    std::string NativePath(const std::string& strRelative) const { return Native(m_scratch / strRelative); }
    Snapshot Outside() const { return Take(m_scratch / "outside"); }
    std::string Log() const { return ReadBytes(m_scratch / "run.log"); }

private:
    ScratchDir m_scratch;
};

class ConfinementTest : public FaultRunTest {
protected:
    int Run(const Install& install, bool bRecover = false) {
        CommandLine line;
        line.bSwitches = true;
        line.ui = UI_QUIET;
        line.bRecover = bRecover;
        line.strLogPath = install.Path("run.log");
        return RunPlanned([] {}, line).nCode;
    }
    static bool IsRoot() { return geteuid() == 0; }

    TestRegistryKey m_key;
    TestSigner m_vendor;
};

// A journal the test writes from the format, as a planter would.
void Plant(const Install& install, const Journal& journal, mode_t mode = 0600) {
    std::string strBytes;
    ASSERT_TRUE(JournalBytes(journal, strBytes));
    WriteBytes(install.Path("inst\\Updatejournal.dat"), strBytes);
    ASSERT_EQ(0, chmod(install.NativePath("inst\\Updatejournal.dat").c_str(), mode));
}

FileIdentity IdentityOf(const Install& install, const std::string& strRelative) {
    FileIdentity identity;
    EXPECT_TRUE(GetFileIdentity(install.Path(strRelative).c_str(), &identity)) << strRelative;
    return identity;
}

JournalStep ContentStep(JournalStepKind kind, const std::string& strPath, uint32_t nNumber, const std::string& strContent) {
    JournalStep step;
    step.kind = kind;
    step.strPath = strPath;
    step.nNumber = nNumber;
    step.nSize = strContent.size();
    step.bContentKnown = Sha256Of(strContent.data(), strContent.size(), step.hash);
    return step;
}

// A journal of a release's update that had not committed, with these steps.
Journal UncommittedRelease(std::vector<JournalStep> steps) {
    Journal journal;
    journal.bWhole = true;
    journal.steps = std::move(steps);
    return journal;
}

JournalStep FolderStep(const std::string& strPath) {
    JournalStep step;
    step.kind = STEP_MADE_FOLDER;
    step.strPath = strPath;
    return step;
}

JournalStep KeptStep(JournalStepKind kind, const std::string& strPath, uint32_t nNumber, const FileIdentity& before) {
    JournalStep step;
    step.kind = kind;
    step.strPath = strPath;
    step.nNumber = nNumber;
    step.before = before;
    return step;
}

// Journals that the program's own writer never made, each aimed at the
// outside folder through a link of the owner's or past the install: a
// recovery by root changes nothing outside (content, mode, owner, links).
TEST_F(ConfinementTest, APlantedJournalNeverReachesOutsideTheInstall) {
    if (!IsRoot()) GTEST_SKIP() << "needs root: the planter's link must be owned by another user";
    struct Case {
        const char* pszWhat;
        std::function<Journal(const Install&)> make;
        int nCode = EXIT_UNFINISHED;  // what it could not do stays for a person
    };
    const Case cases[] = {
        {"a removed-file step through the link, its backup the planter's file",
         [](const Install& install) {
             WriteBytes(install.Path("inst\\~u000005.bak"), "ATTACKER CONTENT");
             return UncommittedRelease({KeptStep(STEP_REMOVED_FILE, "lnk\\conf", 5, IdentityOf(install, "inst\\~u000005.bak"))});
         }},
        {"a new-file step through the link with the outside file's size and hash",
         [](const Install&) {
             return UncommittedRelease({ContentStep(STEP_NEW_FILE, "lnk\\victim.txt", 1, "victim")});
         }},
        {"a made-folder step and a copy through the link",
         [](const Install& install) {
             MakeDirectory(install.Path("outside\\made"));
             return UncommittedRelease({FolderStep("lnk\\made"), ContentStep(STEP_NEW_FILE, "lnk\\x.txt", 1, "x")});
         }},
        {"a replaced step through the link whose attributes come back",
         [](const Install& install) {
             JournalStep step = KeptStep(STEP_REPLACED_FILE, "lnk\\conf", 2, IdentityOf(install, "outside\\conf"));
             step.dwAttributes = FILE_ATTRIBUTE_READONLY;
             return UncommittedRelease({step});
         }},
        {"an update without a release whose entry lies through the link",
         [](const Install&) {
             Journal journal;
             journal.steps.push_back(ContentStep(STEP_NEW_FILE, "lnk\\victim.txt", 0, "victim"));
             journal.entries.push_back({6, 0, "lnk\\victim.txt"});
             return journal;
         }},
        {"an update without a release whose folder entry lies through the link, before one that went in",
         [](const Install& install) {
             MakeDirectory(install.Path("outside\\made"));
             WriteBytes(install.Path("inst\\a.txt"), "a");
             Journal journal;
             journal.steps.push_back(ContentStep(STEP_NEW_FILE, "a.txt", 1, "a"));
             journal.entries.push_back({0, 0, "lnk\\made\\"});
             journal.entries.push_back({1, 0, "a.txt"});
             return journal;
         },
         EXIT_INSTALLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
        ASSERT_EQ(0, symlink(install.NativePath("outside").c_str(), install.NativePath("inst\\lnk").c_str()));
        ASSERT_EQ(0, lchown(install.NativePath("inst\\lnk").c_str(), kOwner, kOwner));
        const Journal journal = c.make(install);
        Plant(install, journal);
        const Snapshot outside = install.Outside();
        const int nCode = Run(install, true);
        EXPECT_TRUE(install.Outside() == outside) << Changes(outside, install.Outside());
        EXPECT_EQ(c.nCode, nCode) << install.Log();
        // What it could not do stays for a person, who is told how to finish it.
        if (c.nCode == EXIT_UNFINISHED) {
            EXPECT_NE(std::string::npos, install.Log().find("its journal remains: Update --recover finishes it"))
                << install.Log();
        }
        // Nothing beyond the link is recorded for the uninstaller to remove.
        EXPECT_EQ(std::string::npos, ReadBytes(install.Path("inst\\Uninstallinf.dat")).find("lnk\\"));
    }
}

// A journal that is not the program's own is neither followed nor removed:
// the run changes nothing, says which file and why, and fails.
TEST_F(ConfinementTest, AJournalThatIsNotTheProgramsOwnIsLeftAlone) {
    struct Case {
        const char* pszWhat;
        bool bNeedsRoot;
        mode_t mode;
        uid_t owner;  // (uid_t)-1: the process's
        const char* pszWhy;
    };
    const Case cases[] = {
        {"writable by everyone", false, 0666, static_cast<uid_t>(-1), "Others than its owner may write it"},
        {"writable by its group", false, 0620, static_cast<uid_t>(-1), "Others than its owner may write it"},
        {"owned by another user", true, 0600, kOwner, "owned by another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.bNeedsRoot && !IsRoot()) {
            std::printf("skipped: %s needs root to give the file away\n", c.pszWhat);
            continue;
        }
        Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
        Plant(install, UncommittedRelease({ContentStep(STEP_NEW_FILE, "keep.txt", 1, "keep")}), c.mode);
        if (c.owner != static_cast<uid_t>(-1)) {
            ASSERT_EQ(0, chown(install.NativePath("inst\\Updatejournal.dat").c_str(), c.owner, c.owner));
        }
        const std::string strJournal = ReadBytes(install.Path("inst\\Updatejournal.dat"));
        const Snapshot before = Take(install.Path("inst"));
        for (const bool bRecover : {true, false}) {
            EXPECT_EQ(EXIT_FAILED, Run(install, bRecover));
            EXPECT_TRUE(Take(install.Path("inst")) == before) << Changes(before, Take(install.Path("inst")));
            EXPECT_EQ(strJournal, ReadBytes(install.Path("inst\\Updatejournal.dat")));
            EXPECT_NE(std::string::npos, install.Log().find("Updatejournal.dat")) << install.Log();
            EXPECT_NE(std::string::npos, install.Log().find(c.pszWhy)) << install.Log();
        }
    }
}

// Journals of the program's own owner that do not hold up: none is
// followed, and each is taken for what it is (nothing had been changed).
TEST_F(ConfinementTest, AJournalIsFollowedOnlyAsFarAsItHoldsUp) {
    struct Case {
        const char* pszWhat;
        std::function<std::string(const std::string&)> spoil;
    };
    const Case cases[] = {
        {"one byte changed", [](std::string str) { return str[40] ^= 1, str; }},
        {"more bytes after it than a commit mark's", [](std::string str) { return str + std::string(69, 'x'); }},
        {"cut short", [](std::string str) { return str.substr(0, str.size() - 5); }},
        {"a step count past what it holds",
         [](std::string str) { return str.replace(12, 4, std::string("\xFE\xFF\xFF\x00", 4)), str; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
        // Followed, it would remove the empty folder "made" and keep.txt.
        MakeDirectory(install.Path("inst\\made"));
        const Journal journal =
            UncommittedRelease({FolderStep("made"), ContentStep(STEP_NEW_FILE, "keep.txt", 1, "keep")});
        std::string strBytes;
        ASSERT_TRUE(JournalBytes(journal, strBytes));
        WriteBytes(install.Path("inst\\Updatejournal.dat"), c.spoil(strBytes));
        EXPECT_EQ(EXIT_INSTALLED, Run(install, true));
        EXPECT_TRUE(DirectoryExists(install.Path("inst\\made")));
        EXPECT_EQ("keep", ReadBytes(install.Path("inst\\keep.txt")));
        EXPECT_NE(std::string::npos, install.Log().find("nothing had been changed")) << install.Log();
    }
}

// A journal of many gigabytes (sparse) is refused from its counts, not read.
TEST_F(ConfinementTest, AHugeJournalIsRefusedWithoutBeingRead) {
    Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
    Journal journal;
    journal.bWhole = true;
    journal.steps.push_back(ContentStep(STEP_NEW_FILE, "keep.txt", 1, "keep"));
    std::string strBytes;
    ASSERT_TRUE(JournalBytes(journal, strBytes));
    WriteBytes(install.Path("inst\\Updatejournal.dat"), strBytes);
    ASSERT_EQ(0, truncate(install.NativePath("inst\\Updatejournal.dat").c_str(), 10ll << 30));
    EXPECT_EQ(EXIT_INSTALLED, Run(install, true));
    EXPECT_EQ("keep", ReadBytes(install.Path("inst\\keep.txt")));
    EXPECT_NE(std::string::npos, install.Log().find("longer than its counts allow")) << install.Log();
}

// A step acts only on what it can show is the run's own.
TEST_F(ConfinementTest, AStepActsOnlyOnWhatIsTheRunsOwn) {
    struct Case {
        const char* pszWhat;
        std::function<Journal(const Install&)> make;
        std::function<void(const Install&)> check;
    };
    const Case cases[] = {
        {"a new file of the step's size but other bytes stays",
         [](const Install&) {
             return UncommittedRelease({ContentStep(STEP_NEW_FILE, "keep.txt", 1, "KEEP")});
         },
         [](const Install& install) { EXPECT_EQ("keep", ReadBytes(install.Path("inst\\keep.txt"))); }},
        {"a folder at the step's copy name stays",
         [](const Install& install) {
             MakeDirectory(install.Path("inst\\~u000007.tmp"));
             return UncommittedRelease({ContentStep(STEP_NEW_FILE, "x.txt", 7, "x")});
         },
         [](const Install& install) { EXPECT_TRUE(DirectoryExists(install.Path("inst\\~u000007.tmp"))); }},
        {"a backup that is not the file the step kept is not moved back",
         [](const Install& install) {
             WriteBytes(install.Path("inst\\~u000003.bak"), "not the kept one");
             WriteBytes(install.Path("inst\\other.txt"), "other");
             return UncommittedRelease({KeptStep(STEP_REPLACED_FILE, "keep.txt", 3, IdentityOf(install, "inst\\other.txt"))});
         },
         [](const Install& install) {
             EXPECT_EQ("keep", ReadBytes(install.Path("inst\\keep.txt")));
             EXPECT_EQ("not the kept one", ReadBytes(install.Path("inst\\~u000003.bak")));
         }},
        {"a step past the install folder is no journal's, though size and hash match",
         [](const Install&) {
             return UncommittedRelease({ContentStep(STEP_NEW_FILE, "..\\outside\\victim.txt", 1, "victim")});
         },
         [](const Install& install) { EXPECT_EQ("victim", ReadBytes(install.Path("outside\\victim.txt"))); }},
        {"a file of another size at a new entry's path is not recorded",
         [](const Install& install) {
             WriteBytes(install.Path("inst\\n.txt"), "abc");
             Journal journal;
             journal.steps.push_back(ContentStep(STEP_NEW_FILE, "n.txt", 0, "abcde"));
             journal.entries.push_back({5, 0, "n.txt"});
             return journal;
         },
         [](const Install& install) {
             EXPECT_EQ(std::string::npos, ReadBytes(install.Path("inst\\Uninstallinf.dat")).find("n.txt"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
        Plant(install, c.make(install));
        Run(install, true);
        c.check(install);
    }
}

// A folder the interrupted run made that now holds a file of the product's
// is kept with it; the recovery finishes (exit 0, no journal) and says so.
TEST_F(ConfinementTest, ARecoveryKeepsWhatWentIntoAFolderTheRunMade) {
    Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
    MakeDirectory(install.Path("inst\\made"));
    WriteBytes(install.Path("inst\\made\\saved.txt"), "the product's");
    Plant(install, UncommittedRelease({FolderStep("made")}));
    EXPECT_EQ(EXIT_INSTALLED, Run(install, true)) << install.Log();
    EXPECT_EQ("the product's", ReadBytes(install.Path("inst\\made\\saved.txt")));
    EXPECT_FALSE(FileExists(install.Path("inst\\Updatejournal.dat")));
    EXPECT_NE(std::string::npos, install.Log().find("is kept: it holds what is not the update's")) << install.Log();
}

// An update that names a file the program keeps for itself is malformed:
// refused before anything is asked or written, the log naming the entry.
TEST_F(ConfinementTest, AnUpdateNamingTheProgramsOwnFilesIsRefused) {
    for (const char* pszName : {"Uninstallinf.dat", "UPDATERELEASE.DAT", "Updatejournal.dat", "Updatejournal.dat\\",
                                "sub\\~u00000A.tmp", "~u123abc.BAK", "~uFFFFFF.tmp\\"}) {
        SCOPED_TRACE(pszName);
        const bool bFolder = std::string(pszName).back() == '\\';
        std::vector<FileEntry> update = {MakeEntry("a.txt", 1)};
        std::vector<std::string> data = {"a"};
        if (std::string(pszName).find('\\') != std::string::npos && !bFolder) update.push_back(MakeEntry("sub\\"));
        update.push_back(MakeEntry(pszName, 1));
        if (!bFolder) data.push_back("x");
        Install install(m_key, m_vendor, update, data);
        const Snapshot before = Take(install.Path("inst"));
        EXPECT_EQ(EXIT_NO_UPDATE_INFO, Run(install));
        EXPECT_TRUE(Take(install.Path("inst")) == before) << Changes(before, Take(install.Path("inst")));
        EXPECT_NE(std::string::npos, install.Log().find(pszName)) << install.Log();
    }
    // The vendor's keys are an entry like any other: a signed update rotates them.
    Install install(m_key, m_vendor, {MakeEntry("Updatekey.dat", 1)}, {KeyFileBytes({m_vendor.PublicKey()})});
    EXPECT_EQ(EXIT_INSTALLED, Run(install));
}

// What the run makes is never writable by group or others, whatever the
// umask: the release record 0644, new folders 0755.
TEST_F(ConfinementTest, WhatTheRunMakesIsNotWritableByOthers) {
    Install install(m_key, m_vendor, {MakeEntry("d\\"), MakeEntry("d\\e\\"), MakeEntry("d\\f.txt", 1)}, {"f"}, {}, {}, 0);
    ASSERT_EQ(0, unlink(install.NativePath("inst\\Updaterelease.dat").c_str()));
    const mode_t old = umask(0);
    const int nCode = Run(install);
    umask(old);
    ASSERT_EQ(EXIT_INSTALLED, nCode) << install.Log();
    struct stat st;
    ASSERT_EQ(0, stat(install.NativePath("inst\\Updaterelease.dat").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    for (const char* pszFolder : {"inst\\d", "inst\\d\\e"}) {
        ASSERT_EQ(0, stat(install.NativePath(pszFolder).c_str(), &st));
        EXPECT_EQ(0755u, st.st_mode & 07777) << pszFolder;
    }
}

// The owner's process swaps a folder on the way for a link to the outside
// folder (and back) as fast as it can, while root runs a release's update
// of ~300 files with removals: whatever each run ends with, nothing outside
// has changed. UPDATE_TEST_ALL_RACES=1 runs all 100; otherwise a sample.
TEST_F(ConfinementTest, AFolderSwappedForALinkMidRunNeverRedirectsIt) {
    if (!IsRoot()) GTEST_SKIP() << "needs root: the swapped-in link must be owned by another user";
    const char* pszAll = std::getenv("UPDATE_TEST_ALL_RACES");
    // Where the kill loops sample (CI, memcheck) a few runs.
    const int nRuns = pszAll != nullptr && std::string(pszAll) == "1" ? 100 : KillSample() > 1 ? 3 : 12;
    std::vector<FileEntry> update = {MakeEntry("sub\\")};
    std::vector<std::string> data;
    for (int i = 0; i < 300; ++i) {
        update.push_back(MakeEntry("sub\\f" + std::to_string(i) + ".txt", 1));
        data.push_back("new " + std::to_string(i));
    }
    std::vector<std::string> removals;
    std::vector<FileEntry> installed = {MakeEntry("sub\\")};
    for (int i = 0; i < 20; ++i) {
        removals.push_back("sub\\old" + std::to_string(i) + ".txt");
        installed.push_back(MakeEntry(removals.back(), 3));
    }
    std::map<int, int> ends;  // exit code: runs
    for (int nRun = 0; nRun < nRuns; ++nRun) {
        Install install(m_key, m_vendor, update, data, removals, installed);
        MakeDirectory(install.Path("inst\\sub"));
        for (int i = 0; i < 300; i += 2) WriteBytes(install.Path("inst\\sub\\f" + std::to_string(i) + ".txt"), "old");
        for (const std::string& strRemoval : removals) WriteBytes(install.Path("inst\\" + strRemoval), "old");
        // The outside folder holds the same names, root's.
        for (int i = 0; i < 300; ++i) WriteBytes(install.Path("outside\\f" + std::to_string(i) + ".txt"), "root's");
        for (int i = 0; i < 20; ++i) WriteBytes(install.Path("outside\\old" + std::to_string(i) + ".txt"), "root's");
        const std::string strLink = install.NativePath("inst\\swap");
        ASSERT_EQ(0, symlink(install.NativePath("outside").c_str(), strLink.c_str()));
        ASSERT_EQ(0, lchown(strLink.c_str(), kOwner, kOwner));
        const Snapshot outside = install.Outside();
        const std::string strSub = install.NativePath("inst\\sub");
        const pid_t racer = fork();
        ASSERT_GE(racer, 0);
        if (racer == 0) {
            for (;;) renameat2(AT_FDCWD, strSub.c_str(), AT_FDCWD, strLink.c_str(), RENAME_EXCHANGE);
        }
        const int nCode = Run(install);
        kill(racer, SIGKILL);
        waitpid(racer, nullptr, 0);
        ++ends[nCode];
        ASSERT_TRUE(install.Outside() == outside) << "run " << nRun << " (exit " << nCode << ") changed the outside:"
                                                  << Changes(outside, install.Outside());
    }
    std::string strEnds;
    for (const auto& item : ends) strEnds += " exit " + std::to_string(item.first) + ": " + std::to_string(item.second);
    std::printf("%d runs, none changed the outside;%s\n", nRuns, strEnds.c_str());
}

// The bundle whose program is at strNativeExe (empty: the one the test
// runs as) run unattended in a process of its own; its exit code.
int RunBundle(const std::string& strNativeExe) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!strNativeExe.empty()) OverrideModuleFileName(strNativeExe);
        CommandLine line;
        line.bSwitches = true;
        line.ui = UI_QUIET;
        _exit(RunUpdate(nullptr, line));
    }
    int nStatus = 0;
    waitpid(child, &nStatus, 0);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// While a run waits at its confirmation, having judged the install, it
// holds the install: a second run (another process) changes nothing, exit 7;
// the first then installs, and its journal is gone.
TEST_F(ConfinementTest, ARunHoldsTheInstallFromItsJudgementToItsEnd) {
    class SecondRunAtTheConfirmation : public WindowObserver {
    public:
        void OnDialogCreated(HWND hDlg, int nTemplateId) override {
            if (nTemplateId != IDD_CONFIRM) return;
            nSecond = RunBundle(std::string());
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        }
        int OnMessageBox(const char*, const char*, UINT) override { return IDOK; }
        int nSecond = -1;
    } user;
    Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
    WindowObserver* pBefore = SetWindowObserver(&user);
    CommandLine line;
    line.bSwitches = true;
    line.strLogPath = install.Path("run.log");
    const int nFirst = RunUpdate(nullptr, line);
    SetWindowObserver(pBefore);
    EXPECT_EQ(EXIT_ANOTHER_RUN, user.nSecond);
    EXPECT_EQ(EXIT_INSTALLED, nFirst) << install.Log();
    EXPECT_EQ("a", ReadBytes(install.Path("inst\\a.txt")));
    EXPECT_FALSE(FileExists(install.Path("inst\\Updatejournal.dat")));
}

// Two releases' updates of one install, the first waiting at its
// confirmation while the second starts: the second changes nothing (exit
// 7), whichever release each is; run again after the first ends, release 3
// goes in over 2, and 2 is refused over 3. Either way the install ends at
// release 3 with a manifest that lists everything that went in.
TEST_F(ConfinementTest, TwoReleasesInEitherOrderEndAtTheNewerOneWithBothRecorded) {
    class OtherRunAtTheConfirmation : public WindowObserver {
    public:
        explicit OtherRunAtTheConfirmation(std::string strOther) : m_strOther(std::move(strOther)) {}
        void OnDialogCreated(HWND hDlg, int nTemplateId) override {
            if (nTemplateId != IDD_CONFIRM) return;
            nOther = RunBundle(m_strOther);
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        }
        int OnMessageBox(const char*, const char*, UINT) override { return IDOK; }
        int nOther = -1;

    private:
        std::string m_strOther;
    };
    for (const bool bNewerFirst : {false, true}) {
        SCOPED_TRACE(bNewerFirst ? "release 3 first" : "release 2 first");
        Install install(m_key, m_vendor, {MakeEntry("a.txt", 1)}, {"a"});
        // Release 3 beside release 2's bundle: it adds b.txt.
        MakeDirectory(install.Path("prog3"));
        MakeDirectory(install.Path("prog3\\data"));
        WriteBytes(install.Path("prog3\\data\\b.txt"), "bb");
        const std::string strManifest = UpdateManifestBytes("Sample", m_key.SubKey(), kValueName, {MakeEntry("b.txt", 2)});
        WriteBytes(install.Path("prog3\\Updateinf.dat"), strManifest);
        WriteBytes(install.Path("prog3\\Updateinf.sig"), MakeReleaseCatalog(strManifest, {"bb"}, m_vendor, {3, "3.0", 1}));
        const std::string strFirst = install.NativePath(bNewerFirst ? "prog3\\Update.exe" : "prog\\Update.exe");
        const std::string strSecond = install.NativePath(bNewerFirst ? "prog\\Update.exe" : "prog3\\Update.exe");

        OtherRunAtTheConfirmation user(strSecond);
        WindowObserver* pBefore = SetWindowObserver(&user);
        OverrideModuleFileName(strFirst);
        CommandLine line;
        line.bSwitches = true;
        const int nFirst = RunUpdate(nullptr, line);
        SetWindowObserver(pBefore);
        EXPECT_EQ(EXIT_INSTALLED, nFirst);
        EXPECT_EQ(EXIT_ANOTHER_RUN, user.nOther);
        EXPECT_EQ(bNewerFirst ? EXIT_RELEASE_REFUSED : EXIT_INSTALLED, RunBundle(strSecond));

        ReleaseRecord record;
        std::string strWhy;
        ASSERT_TRUE(ParseReleaseRecord(ReadBytes(install.Path("inst\\Updaterelease.dat")), record, strWhy)) << strWhy;
        EXPECT_EQ(3u, record.nRelease);
        // What went in is listed: release 2's a.txt only where it went in before 3.
        const std::string strRecorded = ReadBytes(install.Path("inst\\Uninstallinf.dat"));
        EXPECT_EQ(!bNewerFirst, strRecorded.find("a.txt") != std::string::npos);
        EXPECT_EQ(!bNewerFirst, FileExists(install.Path("inst\\a.txt")));
        EXPECT_NE(std::string::npos, strRecorded.find("b.txt"));
        EXPECT_NE(std::string::npos, strRecorded.find("keep.txt"));
        EXPECT_EQ("bb", ReadBytes(install.Path("inst\\b.txt")));
    }
}

}  // namespace
