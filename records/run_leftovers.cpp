/*
 * Helpers that clean up after a run from its journal. They remove the copies that file steps made,
 * delete kept files, drop the manifest's reservation and give the manifest its recorded attributes
 * back. They also flush every folder the run touched and write each failure as a "journal:" line
 * in the run log. The checks treat a missing name as done, so a cleanup can run again over a
 * partly cleaned install.
 */
#include "run_leftovers.h"

#include <set>

#include "folder_way.h"
#include "path.h"
#include "run_log.h"
#include "step_names.h"

// A junction or other reparse point to a directory is not counted as a plain folder.
bool IsPlainFolder(DWORD dwAttributes) {
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IdentityIs(const char* szPath, const FileIdentity& expected) {
    FileIdentity identity;
    return GetFileIdentity(szPath, &identity) && identity == expected;
}

// Only new and replaced file steps write a copy under the step's copy name.
bool MakesACopy(const JournalStep& step) { return step.kind == STEP_NEW_FILE || step.kind == STEP_REPLACED_FILE; }

bool RemoveStepCopy(const char* szInstallDir, const JournalStep& step, CFolderWay& ways) {
    if (!MakesACopy(step)) return true;
    char szCopy[MAX_PATH];
    // When no copy name fits MAX_PATH, no copy can exist, so there is nothing to remove.
    if (!StepCopyPath(szInstallDir, step.strPath, step.nNumber, szCopy)) return true;
    // Nothing is done through a link on the way; a missing folder holds no copy.
    const std::shared_ptr<CHeldWay> way = ways.To(szCopy);
    // A way not held through a missing folder means no copy is there, which counts as success. A
    // way through an untrusted link fails without touching anything.
    if (!way->Held()) return !way->ThroughUntrustedLink();
    const DWORD dwAttributes = GetFileAttributesA(szCopy);
    // Missing counts as done. A directory at the copy name is not the step's copy and is left
    // alone.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    return DeleteFileA(szCopy) != FALSE;
}

BOOL DeleteKept(const char* szPath) {
    const DWORD dwAttributes = GetFileAttributesA(szPath);
    // DeleteFileA refuses a read-only file, so that bit is cleared first.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesA(szPath, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return DeleteFileA(szPath);
}

void JournalNote(CRunLog* pLog, const std::string& strLine) {
    if (pLog != nullptr) pLog->Write("journal: " + strLine);
}

bool JournalFailed(CRunLog* pLog, const char* szPath, const char* pszWhat) {
    // This always returns false, so callers write "action || JournalFailed(...)" to log a failure
    // and report it in one expression.
    JournalNote(pLog, CRunLog::QuotePath(szPath) + ": " + pszWhat + ": " + CRunLog::Error(GetLastError()));
    return false;
}

bool RemoveReservation(const char* szManifestPath, CRunLog* pLog) {
    char szReservation[MAX_PATH];
    if (!ReservationPath(szManifestPath, szReservation)) return true;
    const DWORD dwAttributes = GetFileAttributesA(szReservation);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    return DeleteFileA(szReservation) || JournalFailed(pLog, szReservation, "the manifest's reservation cannot be removed");
}

bool RestoreManifestAttributes(const char* szManifestPath, const Journal& journal, CRunLog* pLog) {
    // An attribute value of zero is taken as nothing recorded, so the manifest is left as it is.
    if (journal.dwManifestAttributes == 0) return true;
    return SetFileAttributesA(szManifestPath, journal.dwManifestAttributes) ||
           JournalFailed(pLog, szManifestPath, "its attributes cannot be given back");
}

bool FlushRunFolders(const char* szInstallDir, const Journal& journal, CRunLog* pLog) {
    std::set<std::string> flushed;
    bool bAll = true;
    const auto flushFolder = [&](const char* szFolder) {
        // Each folder is flushed once, however many steps name it; a set insert that returns false
        // means the folder was already flushed.
        if (!flushed.insert(szFolder).second || FlushFolder(szFolder)) return;
        const DWORD dwError = GetLastError();
        // A folder that is gone (one the run made, undone) holds nothing to keep.
        if (dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_FILE_NOT_FOUND) return;
        bAll = JournalFailed(pLog, szFolder, "its changes cannot be put on the disk");
    };
    const auto flush = [&](const char* szName) {
        char szFolder[MAX_PATH];
        flushFolder(ParentDirectory(szFolder, szName));
    };
    for (const JournalStep& step : journal.steps) {
        char szName[MAX_PATH];
        // The folder of each step's target is flushed, then the folder of its copy and the folder
        // of its kept item, so every rename and create the run made reaches the disk.
        if (JoinPath(szName, szInstallDir, step.strPath.c_str())) flush(szName);
        if (MakesACopy(step) && StepCopyPath(szInstallDir, step.strPath, step.nNumber, szName)) flush(szName);
        if ((step.kind == STEP_REMOVED_FILE || step.kind == STEP_REMOVED_FOLDER) && StepKeptPath(szInstallDir, step, szName)) {
            flush(szName);
            // A removed folder keeps under its backup name what moved out of it.
            if (step.kind == STEP_REMOVED_FOLDER && IsPlainFolder(GetFileAttributesA(szName))) flushFolder(szName);
        }
    }
    return bAll;
}

