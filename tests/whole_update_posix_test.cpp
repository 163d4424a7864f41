// A release's update is whole. Whatever stops it (a failure at any call, a
// cancel, a kill or a power cut at any step, a kill, a power cut or a failure
// during the recovery that follows), the install ends exactly as it was before (bytes, read-only
// attributes, the manifest, the record of the release) or exactly as the
// release makes it, with nothing of the program's own left once a run has
// finished. Runs never overlap on one install.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "copier.h"
#include "exit_codes.h"
#include "fault_plan_posix.h"
#include "file_services.h"
#include "journal_format.h"
#include "manifest.h"
#include "native_path_posix.h"
#include "release_record.h"
#include "sha256.h"
#include "support/install_tree.h"
#include "support/manifest_builder.h"
#include "support/fault_run_posix.h"
#include "support/registry_fixture.h"
#include "support/scratch.h"
#include "support/scripted_user_posix.h"
#include "support/test_signer.h"
#include "support/vcdiff_builder.h"
#include "update.h"
#include "update_catalog.h"
#include "update_keys.h"

namespace {

const char kValueName[] = "InstallDir";
// The program's own files: copies, backups, the manifest's room, the journal.
bool IsProgramsOwn(const std::string& strPath) {
    // A folder's path ends with a backslash: its name is before it.
    const size_t nName = strPath.find_last_of('\\', strPath.size() - 2) + 1;
    return strPath.compare(nName, 2, "~u") == 0 || strPath.compare(nName, std::string::npos, "Updatejournal.dat") == 0;
}

// An install of release 1 and the signed update to release 2: a new folder
// with a file of three chunks, a read-only file replaced, an empty new file,
// a file that its patch makes from the installed one in three windows (no
// full copy), and removals of a file and of a folder with its file.
class Arrangement {
public:
    // strCatalog: the signed catalog for the manifest that UpdateManifest
    // makes (signatures differ each time they are made, and the installed
    // release's record holds the catalog's hash).
    Arrangement(TestRegistryKey& key, const TestSigner& vendor, std::string& strCatalog) {
        MakeDirectory(m_scratch / "prog");
        MakeDirectory(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "prog\\data\\newdir");
        MakeDirectory(m_scratch / "inst");
        MakeDirectory(m_scratch / "inst\\gone");
        const std::vector<FileEntry> update = {MakeEntry("newdir\\", 0, 1), MakeEntry("ro.txt", 6, 2),
                                               MakeEntry("newdir\\big.bin", 250000, 3), MakeEntry("empty.dat", 0, 4),
                                               MakeEntry("patched.bin", 150000, 5)};
        const std::vector<std::string> data = {"new ro", PatternBytes(250000, 7), "", PatchedRelease()};
        WriteBytes(m_scratch / "prog\\data\\ro.txt", data[0]);
        WriteBytes(m_scratch / "prog\\data\\newdir\\big.bin", data[1]);
        WriteBytes(m_scratch / "prog\\data\\empty.dat", data[2]);
        const std::string strManifest = UpdateManifestBytes("Sample", key.SubKey(), kValueName, update);
        WriteBytes(m_scratch / "prog\\Updateinf.dat", strManifest);
        const std::string strPatch = vcdiff_test::PositionalPatch(PatchedBase(), PatchedRelease(), 65536);
        MakeDirectory(m_scratch / "prog\\patches");
        WriteBytes(m_scratch / ("prog\\patches\\" + PatchFileName(3)), strPatch);
        if (strCatalog.empty()) {
            strCatalog = MakeReleaseCatalog(strManifest, data, vendor,
                                            {2, "2.0", 1, {"old.dll", "gone\\g.dll", "gone\\"},
                                             {MakePatchRecord(3, PatchedBase(), strPatch)}});
        }
        WriteBytes(m_scratch / "prog\\Updateinf.sig", strCatalog);
        WriteBytes(m_scratch / "inst\\ro.txt", "old ro");
        SetFileAttributesA((m_scratch / "inst\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        WriteBytes(m_scratch / "inst\\old.dll", "old dll");
        WriteBytes(m_scratch / "inst\\gone\\g.dll", "gone dll");
        WriteBytes(m_scratch / "inst\\keep.txt", "keep");
        WriteBytes(m_scratch / "inst\\patched.bin", PatchedBase());
        WriteBytes(m_scratch / "inst\\Updatekey.dat", KeyFileBytes({vendor.PublicKey()}));
        ReleaseRecord record;
        record.nRelease = 1;
        record.strLabel = "1.0";
        WriteBytes(m_scratch / "inst\\Updaterelease.dat", ReleaseRecordBytes(record));
        WriteBytes(m_scratch / "inst\\Uninstallinf.dat",
                   UninstallManifestBytes({MakeEntry("ro.txt", 6), MakeEntry("old.dll", 7), MakeEntry("gone\\"),
                                           MakeEntry("gone\\g.dll", 8), MakeEntry("keep.txt", 4),
                                           MakeEntry("patched.bin", 150000)},
                                          0, 150025));
        key.SetString(kValueName, m_scratch / "inst\\");
        std::string strNative;
        EXPECT_TRUE(ToNativePath((m_scratch / "prog\\Update.exe").c_str(), strNative));
        OverrideModuleFileName(strNative);
        m_before = Read();
    }
    ~Arrangement() { SetFileAttributesA((m_scratch / "inst\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL); }

    // The patched file as release 1 installed it, and as release 2 makes it:
    // a few bytes changed in each of its windows.
    static std::string PatchedBase() { return PatternBytes(150000, 11); }
    static std::string PatchedRelease() {
        std::string strBytes = PatchedBase();
        for (size_t nAt : {10u, 70000u, 70001u, 149999u}) strBytes[nAt] = static_cast<char>(strBytes[nAt] ^ 0x5A);
        return strBytes;
    }

    Tree Read() const {
        Tree tree;
        ReadTreeInto(m_scratch / "inst\\", "", tree);
        return tree;
    }
    const Tree& Before() const { return m_before; }
    std::string Path(const std::string& strRelative) const { return m_scratch / strRelative; }

private:
    ScratchDir m_scratch;
    Tree m_before;
};

CommandLine Quiet(bool bRecover = false) {
    CommandLine line;
    line.bSwitches = true;
    line.ui = UI_QUIET;
    line.bRecover = bRecover;
    return line;
}

const FaultCall kFileCalls[] = {FAULT_CREATE_FILE,        FAULT_READ_FILE,     FAULT_WRITE_FILE,
                                FAULT_SET_FILE_POINTER,   FAULT_FLUSH_FILE_BUFFERS, FAULT_SET_END_OF_FILE,
                                FAULT_CLOSE_HANDLE,       FAULT_MOVE_FILE,     FAULT_DELETE_FILE,
                                FAULT_CREATE_DIRECTORY,   FAULT_SET_FILE_ATTRIBUTES, FAULT_FLUSH_FOLDER};

class WholeUpdateTest : public FaultRunTest {
protected:
    // One run in this process under plan(); its exit code.
    template <typename Plan>
    int Run(Plan plan, bool bRecover = false, size_t nCancelAt = 0) {
        const FaultRun run = RunPlanned(plan, Quiet(bRecover), nCancelAt);
        m_nLastCalls = run.FileCalls();
        for (int k = 0; k < FAULT_CALL_KINDS; ++k) m_lastCounts[k] = run.counts[k];
        return run.nCode;
    }

    // One run in a child process that is killed at its nth file call (with
    // bPowerCut, losing what was not flushed); true when the kill happened
    // (the run had at least n calls).
    static bool RunKilledAt(uint64_t n, bool bRecover, bool bPowerCut = false) {
        return RunStoppedAt(n, bPowerCut, Quiet(bRecover)) == KILLED_EXIT_CODE;
    }

    // The install is the old one or the release's, whole; with bFinished,
    // nothing of the program's own is left either.
    void ExpectWhole(const Arrangement& arrangement, bool bFinished, const std::string& strWhat) {
        Tree after = arrangement.Read();
        if (bFinished) {
            for (const auto& item : after) EXPECT_FALSE(IsProgramsOwn(item.first)) << strWhat << ": " << item.first << " was left";
        }
        for (auto it = after.begin(); it != after.end();) it = IsProgramsOwn(it->first) ? after.erase(it) : std::next(it);
        const bool bBefore = after == arrangement.Before();
        const bool bComplete = after == m_complete;
        EXPECT_TRUE(bBefore || bComplete) << strWhat << ": the install is neither the old one nor the release; against the old one:"
                                          << Differences(after, arrangement.Before()) << "\nagainst the release:"
                                          << Differences(after, m_complete);
    }

    // The release as a run that nothing stops leaves it; and its file calls.
    void LearnCompleteRun() {
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        ASSERT_EQ(EXIT_INSTALLED, Run([] {}));
        m_nUpdateCalls = m_nLastCalls;
        for (const FaultCall call : kFileCalls) m_counts[call] = m_lastCounts[call];
        m_complete = arrangement.Read();
        for (const auto& item : m_complete) ASSERT_FALSE(IsProgramsOwn(item.first)) << item.first;
        ASSERT_EQ("new ro", m_complete.at("ro.txt"));
        ASSERT_EQ(Arrangement::PatchedRelease(), m_complete.at("patched.bin"));
        ASSERT_EQ(0u, m_complete.count("old.dll"));
        ASSERT_EQ(0u, m_complete.count("gone\\"));
        ASSERT_FALSE(m_complete == arrangement.Before());
    }

    TestRegistryKey m_key;
    TestSigner m_vendor;
    std::string m_strCatalog;
    Tree m_complete;
    uint64_t m_nUpdateCalls = 0;
    uint64_t m_nLastCalls = 0;
    uint64_t m_counts[FAULT_CALL_KINDS] = {};
    uint64_t m_lastCounts[FAULT_CALL_KINDS] = {};
};

// A failure at any call: the run reports success only when the release is
// in place; a run that finished its journal leaves the old install or the
// release and nothing of its own; one that could not (the failure hit its
// undo) keeps the journal, and a recovery run then finishes the work.
TEST_F(WholeUpdateTest, FailureAtEveryCallLeavesTheOldInstallOrTheRelease) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    size_t nRuns = 0;
    for (const FaultCall call : kFileCalls) {
        for (uint64_t n = 1; n <= m_counts[call]; ++n) {
            for (const DWORD dwError : {ERROR_WRITE_FAULT, ERROR_DISK_FULL}) {
                const std::string strWhat = "call kind " + std::to_string(call) + " #" + std::to_string(n) +
                                            " fails with error " + std::to_string(dwError);
                Arrangement arrangement(m_key, m_vendor, m_strCatalog);
                const int nCode = Run([&] { PlanFault(call, n, 1, dwError); });
                // Installed and recorded; what could not be removed after the
                // commit stays with its journal for the next run.
                if (nCode == EXIT_INSTALLED) ExpectWhole(arrangement, false, strWhat);
                const bool bJournalLeft = FileExists(arrangement.Path("inst\\Updatejournal.dat"));
                if (!bJournalLeft) ExpectWhole(arrangement, true, strWhat);
                // Exit 8 exactly when a journal is left to finish (an emptied one announces nothing).
                const bool bToFinish = bJournalLeft && !ReadBytes(arrangement.Path("inst\\Updatejournal.dat")).empty();
                if (nCode != EXIT_INSTALLED) {
                    EXPECT_EQ(bToFinish, nCode == EXIT_UNFINISHED) << strWhat << ": exit " << nCode;
                }
                if (nCode == EXIT_INSTALLED) {
                    EXPECT_EQ("new ro", arrangement.Read()["ro.txt"]) << strWhat;
                }
                EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strWhat;
                ExpectWhole(arrangement, true, strWhat + ", then recovered");
                ++nRuns;
                if (HasFailure()) return;
            }
        }
    }
    std::printf("runs with a failure: %zu\n", nRuns);
}

// Cancel at every bar update: exit 2 and the old install, nothing left.
TEST_F(WholeUpdateTest, CancelAtEveryBarUpdateLeavesTheOldInstall) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    for (size_t nAt = 1; nAt <= 8; ++nAt) {
        const std::string strWhat = "cancel at bar update " + std::to_string(nAt);
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        const int nCode = Run([] {}, false, nAt);
        const Tree after = arrangement.Read();
        if (nCode == EXIT_INSTALLED) {
            EXPECT_TRUE(after == m_complete) << strWhat << Differences(after, m_complete);
            break;
        }
        EXPECT_EQ(EXIT_CANCELLED, nCode) << strWhat;
        EXPECT_TRUE(after == arrangement.Before()) << strWhat << Differences(after, arrangement.Before());
    }
}

// A kill at every file call of the update, then a recovery; and for a
// sample of those, a kill at every call of the recovery too, then another.
TEST_F(WholeUpdateTest, KillAtEveryStepThenRecoverLeavesTheOldInstallOrTheRelease) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    const uint64_t nSample = KillSample();
    // Whole on demand: every kill point of the recovery after every kill
    // point of the update. Otherwise after every third sampled one.
    const char* pszAll = std::getenv("UPDATE_TEST_ALL_KILLS");
    const uint64_t nStride = pszAll != nullptr && pszAll[0] == '1' ? 1 : 3 * nSample;
    size_t nKills = 0;
    for (uint64_t n = FirstKill(); n <= m_nUpdateCalls; n += nSample) {
        const std::string strWhat = "killed at file call " + std::to_string(n);
        {
            Arrangement arrangement(m_key, m_vendor, m_strCatalog);
            ASSERT_TRUE(RunKilledAt(n, false)) << strWhat;
            ++nKills;
            // The next run of the update finishes what was left, then installs.
            EXPECT_EQ(EXIT_INSTALLED, Run([] {})) << strWhat;
            EXPECT_TRUE(arrangement.Read() == m_complete) << strWhat << ", then run again" << Differences(arrangement.Read(), m_complete);
        }
        if ((n - FirstKill()) % nStride != 0) continue;
        // The recovery killed at each of its own calls, then recovered again.
        uint64_t nRecoveryCalls = 0;
        {
            Arrangement arrangement(m_key, m_vendor, m_strCatalog);
            ASSERT_TRUE(RunKilledAt(n, false));
            EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strWhat;
            nRecoveryCalls = m_nLastCalls;
            ExpectWhole(arrangement, true, strWhat + ", recovered");
        }
        for (uint64_t k = 1; k <= nRecoveryCalls; ++k) {
            const std::string strAgain = strWhat + ", recovery killed at call " + std::to_string(k);
            Arrangement arrangement(m_key, m_vendor, m_strCatalog);
            ASSERT_TRUE(RunKilledAt(n, false));
            RunKilledAt(k, true);
            ++nKills;
            EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strAgain;
            ExpectWhole(arrangement, true, strAgain + ", recovered");
            if (HasFailure()) return;
        }
        if (HasFailure()) return;
    }
    std::printf("killed runs: %zu\n", nKills);
}

// A power cut at every file call of the update (what was not flushed is
// lost), and at every call of the recovery after a sample of those: the next
// recovery leaves the old install or the release, and nothing of its own.
TEST_F(WholeUpdateTest, PowerCutAtEveryStepThenRecoverLeavesTheOldInstallOrTheRelease) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    const uint64_t nSample = KillSample();
    size_t nCuts = 0;
    for (uint64_t n = FirstKill(); n <= m_nUpdateCalls; n += nSample) {
        const std::string strWhat = "power cut at file call " + std::to_string(n);
        uint64_t nRecoveryCalls = 0;
        {
            Arrangement arrangement(m_key, m_vendor, m_strCatalog);
            ASSERT_TRUE(RunKilledAt(n, false, true)) << strWhat;
            ++nCuts;
            EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strWhat;
            nRecoveryCalls = m_nLastCalls;
            ExpectWhole(arrangement, true, strWhat + ", recovered");
        }
        if ((n - FirstKill()) % (5 * nSample) != 0) continue;
        for (uint64_t k = 1; k <= nRecoveryCalls; ++k) {
            const std::string strAgain = strWhat + ", and at call " + std::to_string(k) + " of the recovery";
            Arrangement arrangement(m_key, m_vendor, m_strCatalog);
            ASSERT_TRUE(RunKilledAt(n, false, true));
            RunKilledAt(k, true, true);
            ++nCuts;
            EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strAgain;
            ExpectWhole(arrangement, true, strAgain + ", recovered");
            if (HasFailure()) return;
        }
        if (HasFailure()) return;
    }
    std::printf("power cuts: %zu\n", nCuts);
}

// A failure at any call of a recovery: it fails (exit 1, or earlier, when
// the update's or the install's files cannot be read) and keeps the journal,
// and the next recovery finishes the work.
TEST_F(WholeUpdateTest, FailureDuringRecoveryIsFinishedByTheNext) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    size_t nRuns = 0;
    for (uint64_t n = 2; n <= m_nUpdateCalls; n += 7 * KillSample()) {
        for (const FaultCall call : {FAULT_MOVE_FILE, FAULT_DELETE_FILE, FAULT_SET_FILE_ATTRIBUTES, FAULT_CREATE_FILE,
                                     FAULT_SET_END_OF_FILE}) {
            for (uint64_t k = 1; k <= 4; ++k) {
                const std::string strWhat = "killed at file call " + std::to_string(n) + ", recovery call kind " +
                                            std::to_string(call) + " #" + std::to_string(k) + " fails";
                Arrangement arrangement(m_key, m_vendor, m_strCatalog);
                ASSERT_TRUE(RunKilledAt(n, false));
                const int nCode = Run([&] { PlanFault(call, k, 1, ERROR_ACCESS_DENIED); }, true);
                // A journal whose removal failed stays, emptied: it announces nothing.
                if (nCode == EXIT_INSTALLED) ExpectWhole(arrangement, call != FAULT_DELETE_FILE, strWhat);
                EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strWhat;
                ExpectWhole(arrangement, true, strWhat + ", recovered again");
                ++nRuns;
                if (HasFailure()) return;
            }
        }
    }
    std::printf("recoveries with a failure: %zu\n", nRuns);
}

// A second run while one holds the install's journal changes nothing: exit 7.
TEST_F(WholeUpdateTest, ASecondRunOnTheSameInstallChangesNothing) {
    Arrangement arrangement(m_key, m_vendor, m_strCatalog);
    const std::string strJournal = arrangement.Path("inst\\Updatejournal.dat");
    const HANDLE hHeld = OpenRunJournal(strJournal.c_str(), TRUE);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    const Tree before = arrangement.Read();
    EXPECT_EQ(EXIT_ANOTHER_RUN, Run([] {}));
    EXPECT_EQ(EXIT_ANOTHER_RUN, Run([] {}, true));
    EXPECT_TRUE(before == arrangement.Read()) << Differences(before, arrangement.Read());
    CloseHandle(hHeld);
    EXPECT_EQ(EXIT_INSTALLED, Run([] {}));
    EXPECT_FALSE(FileExists(strJournal));
}

// A file that has a name the run gives its own files (a copy, a backup, the
// manifest's room) is not the run's: the run stops before its first change
// and leaves it, so that no undo can take it for its own.
TEST_F(WholeUpdateTest, AFileWithTheRunsNameStopsItBeforeAnyChange) {
    for (const char* pszName : {"inst\\~u000001.tmp", "inst\\~u000001.bak", "inst\\~uFFFFFF.tmp", "inst\\~u000006.bak"}) {
        SCOPED_TRACE(pszName);
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        WriteBytes(arrangement.Path(pszName), "the user's");
        const Tree before = arrangement.Read();
        EXPECT_EQ(EXIT_FAILED, Run([] {}));
        EXPECT_TRUE(arrangement.Read() == before) << Differences(arrangement.Read(), before);
    }
}

// The journal's removal is the run's last removal: where it fails, the
// journal stays emptied, so that it announces nothing to the next run.
TEST_F(WholeUpdateTest, AJournalWhoseRemovalFailsIsLeftEmpty) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    Arrangement arrangement(m_key, m_vendor, m_strCatalog);
    const uint64_t nLast = m_counts[FAULT_DELETE_FILE];
    ASSERT_GT(nLast, 0u);
    EXPECT_EQ(EXIT_INSTALLED, Run([&] { PlanFault(FAULT_DELETE_FILE, nLast, 1, ERROR_ACCESS_DENIED); }));
    ASSERT_TRUE(FileExists(arrangement.Path("inst\\Updatejournal.dat")));
    EXPECT_EQ("", ReadBytes(arrangement.Path("inst\\Updatejournal.dat")));
}

// A read-only file that others may write (0464) comes back with exactly its
// mode when the update that replaced it is undone.
TEST_F(WholeUpdateTest, AnUndoGivesBackAReadOnlyFilesModeExactly) {
    // Cancelled at each bar update: those during big.bin come after ro.txt was replaced.
    for (size_t nAt = 1; nAt <= 8; ++nAt) {
        SCOPED_TRACE("cancel at bar update " + std::to_string(nAt));
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        std::string strNative;
        ASSERT_TRUE(ToNativePath(arrangement.Path("inst\\ro.txt").c_str(), strNative));
        ASSERT_EQ(0, chmod(strNative.c_str(), 0464));
        if (Run([] {}, false, nAt) != EXIT_CANCELLED) continue;
        struct stat st;
        ASSERT_EQ(0, stat(strNative.c_str(), &st));
        EXPECT_EQ(0464u, st.st_mode & 07777);
        EXPECT_EQ("old ro", ReadBytes(arrangement.Path("inst\\ro.txt")));
    }
}

// Whether a run committed is told by the manifest's content: a manifest
// that got a new identity meanwhile (copied back from a backup, its file
// system mounted anew) but holds what it held, after a kill at any call,
// still leads the recovery to undo an update that had not committed.
TEST_F(WholeUpdateTest, AManifestWithANewIdentityButTheSameContentDecidesTheSame) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    size_t nUndone = 0;
    for (uint64_t n = FirstKill(); n <= m_nUpdateCalls; n += KillSample()) {
        const std::string strWhat = "killed at file call " + std::to_string(n) + ", the manifest copied";
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        ASSERT_TRUE(RunKilledAt(n, false)) << strWhat;
        const std::string strManifest = ReadBytes(arrangement.Path("inst\\Uninstallinf.dat"));
        ASSERT_TRUE(DeleteFileA(arrangement.Path("inst\\Uninstallinf.dat").c_str()));
        WriteBytes(arrangement.Path("inst\\Uninstallinf.dat"), strManifest);
        EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strWhat;
        ExpectWhole(arrangement, true, strWhat + ", recovered");
        if (arrangement.Read() == arrangement.Before()) ++nUndone;
        if (HasFailure()) return;
    }
    EXPECT_GT(nUndone, 0u);
}

// The mode and owner of a folder (and of a file) the release removes.
struct Ownership {
    unsigned int mode = 0;
    unsigned int uid = 0;
    unsigned int gid = 0;
    bool operator==(const Ownership& other) const {
        return mode == other.mode && uid == other.uid && gid == other.gid;
    }
};
bool OwnershipOf(const std::string& strPath, Ownership& ownership) {
    std::string strNative;
    struct stat st;
    if (!ToNativePath(strPath.c_str(), strNative) || lstat(strNative.c_str(), &st) != 0) return false;
    ownership = {static_cast<unsigned int>(st.st_mode & 07777), st.st_uid, st.st_gid};
    return true;
}

// A folder the release removes, of mode 0750 and (where the test runs as
// root) owned by another user: the update undone after a cancel, a kill or a
// power cut at any call after its removal gives it back with its mode and
// owner, not as a folder made anew.
TEST_F(WholeUpdateTest, AnUndoGivesBackARemovedFoldersModeAndOwner) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    const bool bRoot = geteuid() == 0;
    const auto arrange = [&](Arrangement& arrangement) {
        std::string strNative;
        ASSERT_TRUE(ToNativePath(arrangement.Path("inst\\gone").c_str(), strNative));
        ASSERT_EQ(0, chmod(strNative.c_str(), 0750));
        if (bRoot) {
            ASSERT_EQ(0, chown(strNative.c_str(), 1000, 1000));
        }
    };
    const Ownership expected = {0750, bRoot ? 1000u : geteuid(), bRoot ? 1000u : getegid()};
    size_t nBack = 0;
    for (const bool bPowerCut : {false, true}) {
        for (uint64_t n = FirstKill(); n <= m_nUpdateCalls; n += KillSample()) {
            const std::string strWhat = (bPowerCut ? "power cut at file call " : "killed at file call ") + std::to_string(n);
            Arrangement arrangement(m_key, m_vendor, m_strCatalog);
            ASSERT_NO_FATAL_FAILURE(arrange(arrangement));
            ASSERT_TRUE(RunKilledAt(n, false, bPowerCut)) << strWhat;
            EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true)) << strWhat;
            ExpectWhole(arrangement, true, strWhat + ", recovered");
            Ownership ownership;
            if (OwnershipOf(arrangement.Path("inst\\gone"), ownership)) {
                EXPECT_TRUE(ownership == expected) << strWhat << ": gone\\ came back as " << std::oct << ownership.mode
                                                   << std::dec << " of " << ownership.uid << ":" << ownership.gid;
                ++nBack;
            }
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(nBack, 0u);
}

// After a kill, the product saved files the update had touched: a replaced
// file it rewrote, a removed one it made again. The recovery keeps both as
// the product left them, says so, removes the update's backups and finishes:
// exit 0 and no journal, so that no install is stuck on them.
TEST_F(WholeUpdateTest, ARecoveryKeepsWhatTheProductSavedSinceTheRun) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    size_t nKept = 0;
    size_t nKeptByAnUndo = 0;
    for (uint64_t n = FirstKill(); n <= m_nUpdateCalls; n += KillSample()) {
        const std::string strWhat = "killed at file call " + std::to_string(n);
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        ASSERT_TRUE(RunKilledAt(n, false)) << strWhat;
        if (!FileExists(arrangement.Path("inst\\Updatejournal.dat"))) continue;
        const bool bReplaced = ReadBytes(arrangement.Path("inst\\ro.txt")) == "new ro";
        const bool bRemoved = !FileExists(arrangement.Path("inst\\old.dll"));
        if (bReplaced) {
            SetFileAttributesA(arrangement.Path("inst\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
            WriteBytes(arrangement.Path("inst\\ro.txt"), "saved by the product");
        }
        if (bRemoved) WriteBytes(arrangement.Path("inst\\old.dll"), "made again by the product");
        CommandLine line = Quiet(true);
        line.strLogPath = arrangement.Path("run.log");
        EXPECT_EQ(EXIT_INSTALLED, RunPlanned([] {}, line).nCode) << strWhat;
        const std::string strLog = ReadBytes(arrangement.Path("run.log"));
        if (bReplaced) {
            EXPECT_EQ("saved by the product", ReadBytes(arrangement.Path("inst\\ro.txt"))) << strWhat;
            // An undo says what it kept; a run that had committed keeps what it installed anyway.
            if (strLog.find("steps: undone") != std::string::npos) {
                EXPECT_NE(std::string::npos, strLog.find("ro.txt': kept as it is")) << strWhat << "\n" << strLog;
                ++nKeptByAnUndo;
            }
            ++nKept;
        }
        if (bRemoved) {
            EXPECT_EQ("made again by the product", ReadBytes(arrangement.Path("inst\\old.dll"))) << strWhat;
            ++nKept;
        }
        EXPECT_FALSE(FileExists(arrangement.Path("inst\\Updatejournal.dat"))) << strWhat;
        for (const auto& item : arrangement.Read()) {
            EXPECT_FALSE(IsProgramsOwn(item.first)) << strWhat << ": " << item.first << " was left";
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(nKept, 0u);
    EXPECT_GT(nKeptByAnUndo, 0u);
}

// A disk that fills as a folder is made is said as a full disk (error 112),
// not as the missing folder that the look after it finds; the release is undone.
TEST_F(WholeUpdateTest, AFullDiskWhileAFolderIsMadeIsSaidSo) {
    Arrangement arrangement(m_key, m_vendor, m_strCatalog);
    CommandLine line = Quiet();
    line.strLogPath = arrangement.Path("run.log");
    const FaultRun run = RunPlanned([] { PlanFault(FAULT_CREATE_DIRECTORY, 1, 1000, ERROR_DISK_FULL); }, line);
    EXPECT_EQ(EXIT_FAILED, run.nCode);
    const std::string strLog = ReadBytes(arrangement.Path("run.log"));
    EXPECT_NE(std::string::npos, strLog.find("the folder cannot be created: error 112")) << strLog;
    EXPECT_TRUE(arrangement.Read() == arrangement.Before()) << Differences(arrangement.Read(), arrangement.Before());
}

// What a journal names is checked before anything is done with it: a
// journal that is not one whole is ignored; a step never removes a file that
// is not what the step put there; a journal that is a link is not opened.
TEST_F(WholeUpdateTest, AJournalIsNeverTrustedBeyondWhatItCanShow) {
    ASSERT_NO_FATAL_FAILURE(LearnCompleteRun());
    {
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        WriteBytes(arrangement.Path("inst\\Updatejournal.dat"), "UJN1 and then nothing a run writes");
        EXPECT_EQ(EXIT_INSTALLED, Run([] {}));
        EXPECT_TRUE(arrangement.Read() == m_complete) << Differences(arrangement.Read(), m_complete);
    }
    {
        // A step that claims keep.txt as a new file of the run's, and a
        // path outside the install: keep.txt holds other bytes of its size
        // and stays; the journal with the outside path is no journal.
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        Journal journal;
        journal.bWhole = true;
        JournalStep step;
        step.kind = STEP_NEW_FILE;
        step.strPath = "keep.txt";
        // keep.txt's size, other bytes: only the hash tells them apart.
        step.nSize = 4;
        step.bContentKnown = Sha256Of("KEEP", 4, step.hash);
        journal.steps.push_back(step);
        std::string strBytes;
        ASSERT_TRUE(JournalBytes(journal, strBytes));
        WriteBytes(arrangement.Path("inst\\Updatejournal.dat"), strBytes);
        EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true));
        EXPECT_TRUE(arrangement.Read() == arrangement.Before()) << Differences(arrangement.Read(), arrangement.Before());
        // Size and hash of the outside file: only the path rule refuses it.
        step.strPath = "..\\keep.txt";
        step.nSize = 7;
        ASSERT_TRUE(Sha256Of("outside", 7, step.hash));
        journal.steps = {step};
        WriteBytes(arrangement.Path("keep.txt"), "outside");
        ASSERT_TRUE(JournalBytes(journal, strBytes));
        WriteBytes(arrangement.Path("inst\\Updatejournal.dat"), strBytes);
        EXPECT_EQ(EXIT_INSTALLED, Run([] {}, true));
        EXPECT_EQ("outside", ReadBytes(arrangement.Path("keep.txt")));
    }
    {
        Arrangement arrangement(m_key, m_vendor, m_strCatalog);
        WriteBytes(arrangement.Path("elsewhere.txt"), "not a journal");
        std::string strTarget, strLink;
        ASSERT_TRUE(ToNativePath(arrangement.Path("elsewhere.txt").c_str(), strTarget));
        ASSERT_TRUE(ToNativePath(arrangement.Path("inst\\Updatejournal.dat").c_str(), strLink));
        ASSERT_EQ(0, symlink(strTarget.c_str(), strLink.c_str()));
        EXPECT_EQ(EXIT_FAILED, Run([] {}));
        EXPECT_EQ("not a journal", ReadBytes(arrangement.Path("elsewhere.txt")));
        Tree after = arrangement.Read();
        after.erase("Updatejournal.dat");
        EXPECT_TRUE(after == arrangement.Before()) << Differences(after, arrangement.Before());
    }
}

}  // namespace
