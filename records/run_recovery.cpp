#include "run_recovery.h"

#include <set>
#include <string>
#include <vector>

#include "file.h"
#include "folder_way.h"
#include "interrupted_record.h"
#include "path.h"
#include "run_leftovers.h"
#include "run_log.h"
#include "run_undo.h"
#include "sha256.h"
#include "step_names.h"

namespace {

// Whether the file at szPath has nSize bytes.
bool SizeIs(const char* szPath, uint64_t nSize) {
    CFile file;
    return file.Open(szPath, 0) && file.m_nLength == nSize;
}

// Which of an interrupted run's entries went in, each told on its own: a
// power cut may keep a later entry's change and lose an earlier one's. A file
// entry went in where its path holds another file than before the run (where
// none stood: a file, of the catalog's size where it lists one); a directory
// entry where every folder the run made for it stands, or, where it made
// none, where an entry after it went in (the run had reached it). A later
// entry of a path shows nothing: the first one's file stands there.
std::vector<bool> EntriesInstalled(const char* szInstallDir, const Journal& journal) {
    const size_t nEntries = journal.entries.size();
    std::vector<bool> shown(nEntries, false);
    std::vector<bool> madeFolders(nEntries, false);  // the entry made a folder, and each one stands
    std::vector<bool> folderMissing(nEntries, false);
    std::set<std::string> seen;
    for (const JournalStep& step : journal.steps) {
        if (step.nNumber >= nEntries) continue;
        char szPath[MAX_PATH];
        if (!JoinPath(szPath, szInstallDir, step.strPath.c_str())) continue;
        // What lies beyond a link on the way shows nothing of the run's.
        const CHeldWay way(szPath);
        const DWORD dwAttributes = way.Held() ? GetFileAttributesA(szPath) : INVALID_FILE_ATTRIBUTES;
        if (step.kind == STEP_MADE_FOLDER) {
            madeFolders[step.nNumber] = true;
            if (!IsPlainFolder(dwAttributes)) folderMissing[step.nNumber] = true;
        } else if (MakesACopy(step) && seen.insert(step.strPath).second && dwAttributes != INVALID_FILE_ATTRIBUTES &&
                   !(dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            FileIdentity identity;
            if (step.kind == STEP_REPLACED_FILE) {
                shown[step.nNumber] = GetFileIdentity(szPath, &identity) && !(identity == step.before);
            } else {
                shown[step.nNumber] = !step.bContentKnown || SizeIs(szPath, step.nSize);
            }
        }
    }
    bool bLaterShown = false;
    for (size_t i = nEntries; i-- > 0;) {
        if (madeFolders[i]) {
            shown[i] = !folderMissing[i];
        } else if (!journal.entries[i].strPath.empty() && journal.entries[i].strPath.back() == '\\') {
            shown[i] = bLaterShown;
        }
        bLaterShown = bLaterShown || shown[i];
    }
    return shown;
}

// The entries that went in but those beyond a link on the way: what an
// uninstaller would remove is only ever inside the install folder.
std::vector<JournalEntry> ReachableEntries(const char* szInstallDir, const std::vector<JournalEntry>& entries,
                                           const std::vector<bool>& installed, CRunLog* pLog) {
    std::vector<JournalEntry> reachable;
    for (size_t i = 0; i < installed.size() && i < entries.size(); ++i) {
        if (!installed[i]) continue;
        char szPath[MAX_PATH];
        if (!JoinPath(szPath, szInstallDir, entries[i].strPath.c_str())) continue;
        const CHeldWay way(szPath);
        if (way.ThroughUntrustedLink()) {
            JournalNote(pLog, CRunLog::QuotePath(szPath) + ": not recorded, a link on its way");
            continue;
        }
        reachable.push_back(entries[i]);
    }
    return reachable;
}

}  // namespace

CommitState RunCommitState(const char* szManifestPath, const Journal& journal) {
    if (!journal.bMarked) return COMMIT_NOT_MADE;
    CFile file;
    if (!file.Open(szManifestPath, 0)) {
        const DWORD dwError = GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? COMMIT_NOT_MADE : COMMIT_UNKNOWN;
    }
    Sha256Digest digest;
    if (!Sha256OfFile(file, digest)) return COMMIT_UNKNOWN;
    return digest == journal.manifestHash ? COMMIT_MADE : COMMIT_NOT_MADE;
}

bool CompleteRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, bool bCommitted,
                 CRunLog* pLog) {
    bool bAll = true;
    // The steps of one folder follow each other: its way is held once for them.
    CFolderWay ways;
    for (const JournalStep& step : journal.steps) {
        char szBackup[MAX_PATH];
        if (!RemoveStepCopy(szInstallDir, step, ways)) bAll = JournalFailed(pLog, step.strPath.c_str(), "its copy cannot be removed");
        if (!journal.bWhole ||
            (step.kind != STEP_REPLACED_FILE && step.kind != STEP_REMOVED_FILE && step.kind != STEP_REMOVED_FOLDER)) {
            continue;
        }
        if (!StepKeptPath(szInstallDir, step, szBackup)) continue;
        // A folder is removed with no way kept into it.
        if (step.kind == STEP_REMOVED_FOLDER) ways.Release();
        const std::shared_ptr<CHeldWay> way = ways.To(szBackup);
        if (!way->Held()) continue;
        if (step.kind == STEP_REMOVED_FOLDER) {
            // Removed only empty, whichever folder has the program's name: one
            // into which something went since is kept with it.
            if (IsPlainFolder(GetFileAttributesA(szBackup)) && !RemoveDirectoryA(szBackup)) {
                JournalNote(pLog, CRunLog::QuotePath(szBackup) + ": a removed folder's backup is kept: " +
                               CRunLog::Error(GetLastError()));
            }
        } else if (IdentityIs(szBackup, step.before) && !DeleteKept(szBackup)) {
            bAll = JournalFailed(pLog, szBackup, "a backup cannot be removed");
        }
    }
    if (!RemoveReservation(szManifestPath, pLog)) bAll = false;
    if (!bCommitted && !RestoreManifestAttributes(szManifestPath, journal, pLog)) bAll = false;
    if (!FlushRunFolders(szInstallDir, journal, pLog)) bAll = false;
    return bAll;
}

bool RecoverRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, CRunLog* pLog) {
    const CommitState commit = RunCommitState(szManifestPath, journal);
    const std::string strRun = "an interrupted update of " + std::to_string(journal.steps.size()) + " steps: ";
    if (commit == COMMIT_UNKNOWN) {
        JournalFailed(pLog, szManifestPath, "cannot be read to tell whether the interrupted update was recorded");
        return false;
    }
    const bool bCommitted = commit == COMMIT_MADE;
    if (journal.bWhole && !bCommitted) {
        const bool bUndone = UndoRun(szInstallDir, szManifestPath, journal, pLog);
        JournalNote(pLog, strRun + (bUndone ? "undone" : "could not be undone whole"));
        return bUndone;
    }
    // Not recorded by the run: what it installed is recorded now, in the
    // room its manifest's reservation took, which goes first.
    const std::vector<bool> installed = bCommitted ? std::vector<bool>() : EntriesInstalled(szInstallDir, journal);
    size_t nInstalled = 0;
    for (const bool bInstalled : installed) nInstalled += bInstalled ? 1 : 0;
    const std::string strInstalled = std::to_string(nInstalled) + " of its " + std::to_string(journal.entries.size()) +
                                     " entries went in";
    if (nInstalled > 0) {
        char szReservation[MAX_PATH];
        const std::vector<JournalEntry> recorded = ReachableEntries(szInstallDir, journal.entries, installed, pLog);
        if (!ReservationPath(szManifestPath, szReservation) || !RemoveReservation(szManifestPath, pLog) ||
            !RestoreManifestAttributes(szManifestPath, journal, pLog) ||
            !RecordInterruptedEntries(szManifestPath, szReservation, recorded, recorded.size(), pLog)) {
            JournalNote(pLog, strRun + strInstalled + " and could not be recorded");
            return false;
        }
    }
    const bool bDone = CompleteRun(szInstallDir, szManifestPath, journal, bCommitted || nInstalled > 0, pLog);
    JournalNote(pLog, strRun +
                   (bCommitted ? "it was recorded" : nInstalled > 0 ? strInstalled + " and are recorded" : "it installed nothing") +
                   (bDone ? "; what it left is removed" : "; not everything it left could be removed"));
    return bDone;
}

