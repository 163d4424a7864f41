// Whatever stops an update, what it leaves is a state that the program
// promises. A small but complete update runs once to count its system calls,
// then once with a failure at every call for every error, once with a short
// write at every write, once with a cancel at every bar update, and killed
// (or its power cut) at every file call in a child process, then run again
// or recovered alone. After each run:
// - every destination holds its old bytes or its new bytes, never a mix, and
//   the installed entries are the first ones of the update, in order (after
//   a power cut, which may keep a later entry and lose an earlier one, each
//   entry is in or not on its own);
// - no file that the program did not create has changed;
// - no temporary file is left (unless the run was killed, or the very call
//   that would remove it failed), but the journal of a run that could not
//   record what went in, after which a recovery alone records it;
// - the uninstall manifest is the old one whole, or a new one listing exactly
//   the installed entries, in the update's order;
// - the success message comes only when every entry was installed and the
//   manifest written.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "copier.h"
#include "exit_codes.h"
#include "fault_plan_posix.h"
#include "manifest.h"
#include "merge.h"
#include "native_path_posix.h"
#include "support/manifest_builder.h"
#include "support/fault_run_posix.h"
#include "support/registry_fixture.h"
#include "support/scratch.h"
#include "support/scripted_user_posix.h"
#include "support/tables.h"
#include "texts.h"
#include "update.h"

namespace {

const char kValueName[] = "InstallDir";
const char kDirectory[] = "<directory>";
const char kManifest[] = "inst\\Uninstallinf.dat";

// The update: a new directory, a read-only file that the manifest lists
// (a merge that matches), a file of three chunks and an empty file (merges
// that append).
struct Entry {
    FileEntry record;
    std::string strOld;  // what stands at the destination before; "" when absent
    std::string strNew;  // kDirectory for a directory
};

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {MakeEntry("newdir\\", 0, 1), "", kDirectory},
        {MakeEntry("ro.txt", 6, 2), "old ro", "new ro"},
        {MakeEntry("newdir\\big.bin", 250000, 3), "", PatternBytes(250000, 7)},
        {MakeEntry("empty.dat", 0, 4), "", std::string()},
    };
    return entries;
}

const std::vector<FileEntry> kOldRecords = {MakeEntry("RO.TXT", 5, 9), MakeEntry("keep.txt", 4, 0)};

std::string OldManifest() { return UninstallManifestBytes(kOldRecords, 0, 9); }

// The manifest after the entries marked in installed went in, by the program's own merge.
std::string ManifestAfter(const std::vector<bool>& installed) {
    std::vector<FileEntry> update;
    for (const Entry& entry : Entries()) update.push_back(entry.record);
    UseTables(update, kOldRecords);
    g_uninstallHeader = MakeUninstallHeader(static_cast<uint32_t>(kOldRecords.size()), 0, 9);
    for (size_t i = 0; i < installed.size(); ++i) {
        if (installed[i]) MergeUninstallEntry(update[i], IsDirectoryEntry(update[i]));
    }
    const std::string strBytes = ManifestBytes(g_uninstallHeader, UninstallRecords());
    FreeManifestTables();
    return strBytes;
}

using Tree = std::map<std::string, std::string>;

void ReadTreeInto(const std::string& strRoot, const std::string& strRelative, Tree& tree) {
    for (const std::string& strName : ListFolder(strRoot + strRelative)) {
        const std::string strPath = strRelative + strName;
        if (DirectoryExists(strRoot + strPath)) {
            tree[strPath + "\\"] = kDirectory;
            ReadTreeInto(strRoot, strPath + "\\", tree);
        } else {
            tree[strPath] = ReadBytes(strRoot + strPath);
        }
    }
}

// The program's own files: copies and backups beside what they replace, in
// any folder of the install, and the run's journal.
bool IsTemporaryName(const std::string& strPath) {
    const size_t nName = strPath.find_last_of('\\') + 1;
    return strPath.rfind("inst\\", 0) == 0 &&
           (strPath.compare(nName, 2, "~u") == 0 || strPath.compare(nName, std::string::npos, "Updatejournal.dat") == 0);
}

// One fresh copy of the program, its update and the installed product.
class Arrangement {
public:
    explicit Arrangement(TestRegistryKey& key) {
        MakeDirectory(m_scratch / "prog");
        MakeDirectory(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "prog\\data\\newdir");
        MakeDirectory(m_scratch / "inst");
        std::vector<FileEntry> update;
        for (const Entry& entry : Entries()) {
            update.push_back(entry.record);
            if (entry.strNew != kDirectory) WriteBytes(m_scratch / ("prog\\data\\" + std::string(entry.record.szPath)), entry.strNew);
        }
        WriteBytes(m_scratch / "prog\\Updateinf.dat", UpdateManifestBytes("Sample", key.SubKey(), kValueName, update));
        WriteBytes(m_scratch / "inst\\ro.txt", "old ro");
        SetFileAttributesA((m_scratch / "inst\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        WriteBytes(m_scratch / "inst\\keep.txt", "keep");
        WriteBytes(m_scratch / kManifest, OldManifest());
        key.SetString(kValueName, m_scratch / "inst\\");
        std::string strNative;
        EXPECT_TRUE(ToNativePath((m_scratch / "prog\\Update.exe").c_str(), strNative));
        OverrideModuleFileName(strNative);
        m_before = Read();
    }
    ~Arrangement() { SetFileAttributesA((m_scratch / "inst\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL); }

    Tree Read() const {
        Tree tree;
        ReadTreeInto(m_scratch.Path(), "", tree);
        return tree;
    }
    bool ReadOnly(const std::string& strRelative) const {
        const DWORD dw = GetFileAttributesA((m_scratch / strRelative).c_str());
        return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_READONLY);
    }
    const Tree& Before() const { return m_before; }

private:
    ScratchDir m_scratch;
    Tree m_before;
};

struct Outcome {
    bool bKilled = false;           // the run ended at a planned kill: no message box
    std::vector<Box> boxes;
    bool bDeleteFailed = false;     // a planned failure hit DeleteFileA
    bool bAttributesFailed = false; // a planned failure hit SetFileAttributesA
    bool bJournalKept = false;      // the run could not record what went in: its journal stays
    bool bPowerCut = false;         // a power cut: entries went in each on its own, not in order
};

const char kJournal[] = "inst\\Updatejournal.dat";

// Checks the promises; returns how many entries were installed, and which in *pInstalled.
size_t CheckState(const Arrangement& arrangement, const Outcome& outcome, const std::string& strWhat,
                  std::vector<bool>* pInstalled = nullptr) {
    SCOPED_TRACE(strWhat);
    const Tree after = arrangement.Read();
    const Tree& before = arrangement.Before();
    const std::vector<Entry>& entries = Entries();

    // Destinations: old or new, the new ones first.
    std::map<std::string, bool> destinations;
    size_t nInstalled = 0;
    bool bOldSeen = false;
    std::vector<bool> installed;
    for (const Entry& entry : entries) {
        const std::string strPath = "inst\\" + std::string(entry.record.szPath);
        destinations[strPath] = true;
        const auto it = after.find(strPath);
        const bool bPresent = it != after.end();
        const bool bNew = bPresent && it->second == entry.strNew;
        const bool bOld = entry.strOld.empty() ? !bPresent : (bPresent && it->second == entry.strOld);
        EXPECT_TRUE(bNew || bOld) << strPath << " holds neither its old nor its new bytes";
        installed.push_back(bNew);
        if (bNew) {
            if (!outcome.bPowerCut) {
                EXPECT_FALSE(bOldSeen) << strPath << " installed after an entry that was not";
            }
            ++nInstalled;
        } else {
            bOldSeen = true;
        }
    }
    if (pInstalled != nullptr) *pInstalled = installed;
    // Windows refuses to replace a read-only file, so its attribute goes just
    // before the replace: a kill between the two leaves it off (the run
    // again replaces the file).
    if (after.count("inst\\ro.txt") && after.at("inst\\ro.txt") == "old ro" && !outcome.bAttributesFailed &&
        !outcome.bKilled) {
        EXPECT_TRUE(arrangement.ReadOnly("inst\\ro.txt")) << "ro.txt lost its read-only attribute";
    }

    // Everything else is as it was, but for the manifest and temporary files.
    for (const auto& item : before) {
        if (destinations.count(item.first) || item.first == kManifest) continue;
        const auto it = after.find(item.first);
        EXPECT_TRUE(it != after.end() && it->second == item.second) << item.first << " changed or is gone";
    }
    for (const auto& item : after) {
        if (before.count(item.first) || destinations.count(item.first)) continue;
        const bool bAllowed = IsTemporaryName(item.first) && (outcome.bKilled || outcome.bDeleteFailed ||
                                                              (outcome.bJournalKept && item.first == kJournal));
        EXPECT_TRUE(bAllowed) << item.first << " was left";
    }

    // The manifest: the old one whole, or exactly what was installed.
    const std::string strManifest = after.count(kManifest) ? after.at(kManifest) : "<missing>";
    const bool bOldManifest = strManifest == OldManifest();
    const bool bNewManifest = strManifest == ManifestAfter(installed);
    EXPECT_TRUE(bOldManifest || bNewManifest) << "the manifest is neither the old one nor the installed entries";

    if (!outcome.bKilled) {
        EXPECT_EQ(outcome.boxes.size(), 1u);
        if (!outcome.boxes.empty()) {
            const std::string& strText = outcome.boxes[0].strText;
            if (strText == TEXT_DONE) {
                EXPECT_EQ(nInstalled, entries.size()) << "done, but not everything was installed";
                EXPECT_TRUE(bNewManifest) << "done, but the manifest was not written";
            } else if (strText != TEXT_FAILED) {
                // The run stopped before the confirmation: nothing may have changed.
                EXPECT_EQ(nInstalled, 0u);
                EXPECT_TRUE(bOldManifest);
            }
        }
    }
    return nInstalled;
}

class FaultLoopTest : public FaultRunTest {
protected:
    // Runs the update in this process; the plan is whatever plan() sets.
    template <typename Plan>
    Outcome Run(Plan plan, size_t nCancelAt = 0) {
        const FaultRun run = RunPlanned(plan, CommandLine(), nCancelAt);
        Outcome outcome;
        outcome.boxes = run.boxes;
        m_nLastProgressCount = run.nProgressUpdates;
        return outcome;
    }

    // A recovery alone, after a run that left its journal: the entries that
    // went in are recorded as that run would have recorded them at its end
    // (the manifest lists exactly them), and nothing of the program's own is
    // left. Returns how many went in.
    size_t RecoverAndExpectRecorded(const Arrangement& arrangement, const std::string& strWhat, bool bPowerCut = false) {
        CommandLine line;
        line.bSwitches = true;
        line.ui = UI_QUIET;
        line.bRecover = true;
        const FaultRun run = RunPlanned([] {}, line);
        EXPECT_EQ(EXIT_INSTALLED, run.nCode) << strWhat;
        EXPECT_TRUE(run.boxes.empty()) << strWhat;
        Outcome recovered;
        recovered.bKilled = true;  // no box: the checks of a result shown do not apply
        recovered.bPowerCut = bPowerCut;
        std::vector<bool> installed;
        const size_t nInstalled = CheckState(arrangement, recovered, strWhat + ", recovered", &installed);
        const Tree after = arrangement.Read();
        for (const auto& item : after) EXPECT_FALSE(IsTemporaryName(item.first)) << strWhat << ": " << item.first << " was left";
        EXPECT_TRUE(after.count(kManifest) && after.at(kManifest) == ManifestAfter(installed))
            << strWhat << ": the manifest does not list exactly the " << nInstalled << " entries that went in";
        return nInstalled;
    }

    // Runs the update to its end once: its file calls, and the tree it leaves.
    uint64_t LearnCompleteRun(Tree& complete) {
        Arrangement arrangement(m_key);
        const FaultRun run = RunPlanned([] {});
        EXPECT_EQ(1u, run.boxes.size());
        complete = arrangement.Read();
        EXPECT_GT(run.FileCalls(), 10u);
        return run.FileCalls();
    }

    TestRegistryKey m_key;
    size_t m_nLastProgressCount = 0;
};

const char* const kCallNames[FAULT_CALL_KINDS] = {
    "CreateFileA",    "ReadFile",       "WriteFile",          "SetFilePointer", "FlushFileBuffers",
    "SetEndOfFile",   "CloseHandle",    "MoveFileExA",        "DeleteFileA",    "CreateDirectoryA",
    "SetFileAttributesA", "FlushFolder", "RegOpenKeyExA", "RegQueryValueExA",
};

struct Error {
    const char* pszName;
    DWORD dwError;
};
const Error kErrors[] = {
    {"disk full", ERROR_DISK_FULL},
    {"I/O error", ERROR_WRITE_FAULT},
    {"access denied", ERROR_ACCESS_DENIED},
    {"sharing violation", ERROR_SHARING_VIOLATION},
};

TEST_F(FaultLoopTest, FailureAtEveryCallForEveryError) {
    std::vector<uint64_t> counts(FAULT_CALL_KINDS);
    {
        Arrangement arrangement(m_key);
        Outcome outcome = Run([] {});
        ASSERT_EQ(CheckState(arrangement, outcome, "clean run"), Entries().size());
        ASSERT_EQ(outcome.boxes.size(), 1u);
        ASSERT_EQ(outcome.boxes[0].strText, TEXT_DONE);
    }
    // Counted again without checking in between: the checks make calls too.
    {
        Arrangement arrangement(m_key);
        User user;
        SetWindowObserver(&user);
        ClearFaults();
        RunUpdate(nullptr);
        for (int k = 0; k < FAULT_CALL_KINDS; ++k) counts[k] = FaultCallCount(static_cast<FaultCall>(k));
        ClearFaults();
        SetWindowObserver(nullptr);
        FreeManifestTables();
    }
    std::printf("calls of a complete update:");
    for (int k = 0; k < FAULT_CALL_KINDS; ++k) std::printf(" %s %llu", kCallNames[k], static_cast<unsigned long long>(counts[k]));
    std::printf("\n");
    size_t nRuns = 0;
    size_t nKept = 0;
    for (int k = 0; k < FAULT_CALL_KINDS; ++k) {
        const FaultCall call = static_cast<FaultCall>(k);
        // A complete run deletes nothing: its temporary files are renamed.
        if (call != FAULT_DELETE_FILE) {
            EXPECT_GT(counts[k], 0u) << kCallNames[k] << " is never called: the loop would test nothing there";
        }
        for (uint64_t n = 1; n <= counts[k]; ++n) {
            for (const Error& error : kErrors) {
                Arrangement arrangement(m_key);
                Outcome outcome = Run([&] { PlanFault(call, n, 1, error.dwError); });
                outcome.bDeleteFailed = call == FAULT_DELETE_FILE;
                outcome.bAttributesFailed = call == FAULT_SET_FILE_ATTRIBUTES;
                outcome.bJournalKept = arrangement.Read().count(kJournal) != 0;
                const std::string strWhat = std::string(kCallNames[k]) + " #" + std::to_string(n) + " fails: " + error.pszName;
                CheckState(arrangement, outcome, strWhat);
                if (outcome.bJournalKept) {
                    RecoverAndExpectRecorded(arrangement, strWhat);
                    ++nKept;
                }
                ++nRuns;
                if (HasFailure()) return;
            }
        }
    }
    // Short writes: the nth write puts down fewer bytes than asked and says so.
    for (uint64_t n = 1; n <= counts[FAULT_WRITE_FILE]; ++n) {
        for (uint32_t nBytes : {0u, 1u, 4096u}) {
            Arrangement arrangement(m_key);
            Outcome outcome = Run([&] { PlanShortWrite(n, nBytes); });
            outcome.bJournalKept = arrangement.Read().count(kJournal) != 0;
            const std::string strWhat = "WriteFile #" + std::to_string(n) + " writes " + std::to_string(nBytes);
            CheckState(arrangement, outcome, strWhat);
            if (outcome.bJournalKept) {
                RecoverAndExpectRecorded(arrangement, strWhat);
                ++nKept;
            }
            ++nRuns;
            if (HasFailure()) return;
        }
    }
    // A failed rewrite of the manifest leaves what went in to the recovery.
    EXPECT_GT(nKept, 0u) << "no run kept its journal: the recording by a recovery went untested";
    RecordProperty("InjectedRuns", static_cast<int>(nRuns));
    std::printf("injected runs (failures and short writes): %zu, of which %zu left what went in to a recovery\n", nRuns,
                nKept);
}

TEST_F(FaultLoopTest, CancelAtEveryBarUpdate) {
    size_t nUpdates = 0;
    {
        Arrangement arrangement(m_key);
        Run([] {});
        nUpdates = m_nLastProgressCount;
    }
    ASSERT_EQ(nUpdates, 8u);  // ro.txt 0 100, big.bin 0 40 80 100, empty.dat 0 100
    size_t nFailed = 0;
    for (size_t j = 1; j <= nUpdates; ++j) {
        Arrangement arrangement(m_key);
        Outcome outcome = Run([] {}, j);
        const size_t nInstalled = CheckState(arrangement, outcome, "cancel at bar update " + std::to_string(j));
        if (!outcome.boxes.empty() && outcome.boxes[0].strText == TEXT_FAILED) {
            ++nFailed;
            EXPECT_LT(nInstalled, Entries().size());
        }
        if (HasFailure()) return;
    }
    // Cancel is seen after every full chunk and between entries: a press up
    // to the end of big.bin stops the run; one during empty.dat, the last
    // file, which has no full chunk, comes too late.
    EXPECT_EQ(nFailed, 6u);
    std::printf("cancel runs: %zu\n", nUpdates);
}

TEST_F(FaultLoopTest, KillAtEveryFileCallThenRunAgain) {
    Tree complete;
    const uint64_t nFileCalls = LearnCompleteRun(complete);
    size_t nKilled = 0;
    for (uint64_t n = 1; n <= nFileCalls + 1; ++n) {
        const std::string strWhat = "killed at file call " + std::to_string(n);
        Arrangement arrangement(m_key);
        const int nCode = RunStoppedAt(n, false);
        ASSERT_TRUE(nCode == KILLED_EXIT_CODE || (nCode == 0 && n == nFileCalls + 1)) << strWhat << ": exit " << nCode;
        Outcome killed;
        killed.bKilled = true;
        CheckState(arrangement, killed, strWhat);
        if (nCode == KILLED_EXIT_CODE) ++nKilled;

        // The same update again, over what the kill left, first finishes what
        // the killed run left and then goes through: it ends where an
        // uninterrupted run does, with nothing of the program's own left.
        Outcome again = Run([] {});
        ASSERT_EQ(again.boxes.size(), 1u) << strWhat;
        EXPECT_EQ(again.boxes[0].strText, TEXT_DONE) << strWhat;
        const Tree after = arrangement.Read();
        for (const auto& item : after) EXPECT_FALSE(IsTemporaryName(item.first)) << strWhat << ": " << item.first << " was left";
        EXPECT_TRUE(after == complete) << strWhat << ": the run again did not end where an uninterrupted one does";
        if (HasFailure()) return;
    }
    EXPECT_EQ(nKilled, nFileCalls);
    std::printf("killed runs: %zu\n", nKilled);
}

// A kill or a power cut at any file call, then a recovery alone: the
// entries that went in are recorded as the stopped run would have recorded
// them at its end (the manifest lists exactly them), and nothing of the
// program's own is left.
TEST_F(FaultLoopTest, KillOrPowerCutAtEveryFileCallThenRecoverRecordsWhatWentIn) {
    Tree complete;
    const uint64_t nFileCalls = LearnCompleteRun(complete);
    for (const bool bPowerCut : {false, true}) {
        std::set<size_t> recorded;
        for (uint64_t n = FirstKill(); n <= nFileCalls; n += KillSample()) {
            const std::string strWhat = (bPowerCut ? "power cut at file call " : "killed at file call ") + std::to_string(n);
            Arrangement arrangement(m_key);
            ASSERT_EQ(KILLED_EXIT_CODE, RunStoppedAt(n, bPowerCut)) << strWhat;
            recorded.insert(RecoverAndExpectRecorded(arrangement, strWhat, bPowerCut));
            if (HasFailure()) return;
        }
        // Kills fell before the first entry, between entries and after the
        // last; power cuts before the folders' flush keep no entry.
        if (KillSample() == 1 && !bPowerCut) {
            EXPECT_EQ(Entries().size() + 1, recorded.size()) << "kills";
        }
        if (KillSample() == 1 && bPowerCut) {
            EXPECT_TRUE(recorded.count(0) && recorded.count(Entries().size())) << "power cuts";
        }
    }
}

}  // namespace
