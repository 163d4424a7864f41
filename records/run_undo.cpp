#include "run_undo.h"

#include "file.h"
#include "folder_way.h"
#include "path.h"
#include "replace_attributes.h"
#include "run_leftovers.h"
#include "run_log.h"
#include "sha256.h"
#include "step_names.h"

namespace {

enum Content { CONTENT_THE_STEPS, CONTENT_OTHER, CONTENT_UNREAD };

// Whether the plain file at szPath holds exactly the step's content; a
// file that cannot be read is neither known to be the step's nor another's.
Content ContentAt(const char* szPath, const JournalStep& step) {
    const DWORD dwAttributes = GetFileAttributesA(szPath);
    if (!step.bContentKnown || dwAttributes == INVALID_FILE_ATTRIBUTES ||
        (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return CONTENT_OTHER;
    }
    CFile file;
    if (!file.Open(szPath, 0)) return CONTENT_UNREAD;
    if (file.m_nLength != step.nSize) return CONTENT_OTHER;
    CSha256 hash;
    unsigned char buffer[65536];
    for (;;) {
        const uint32_t n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        hash.Add(buffer, n);
    }
    Sha256Digest digest;
    if (file.m_nPosition != step.nSize || !hash.Finish(digest)) return CONTENT_UNREAD;
    return digest == step.hash ? CONTENT_THE_STEPS : CONTENT_OTHER;
}

// Whether what stands at a replaced or removed file's path is neither what
// stood there before the run nor what the run put there: the product saved
// it since. Nothing there, or what cannot be told, is no change.
bool ChangedSince(const char* szPath, const JournalStep& step) {
    if (GetFileAttributesA(szPath) == INVALID_FILE_ATTRIBUTES || IdentityIs(szPath, step.before)) return false;
    if (step.kind == STEP_REMOVED_FILE) return true;
    return step.bContentKnown && ContentAt(szPath, step) == CONTENT_OTHER;
}

bool UndoStep(const char* szInstallDir, const JournalStep& step, CRunLog* pLog) {
    char szPath[MAX_PATH];
    char szBackup[MAX_PATH];
    if (!JoinPath(szPath, szInstallDir, step.strPath.c_str())) return true;
    // The way is held while the step acts: its copy and backup lie on it too.
    const CHeldWay way(szPath);
    if (way.ThroughUntrustedLink()) {
        return JournalFailed(pLog, szPath, "nothing is done through a link on its way");
    }
    CFolderWay ways;
    bool bDone = RemoveStepCopy(szInstallDir, step, ways) || JournalFailed(pLog, szPath, "its copy cannot be removed");
    ways.Release();
    const bool bBackupName = StepKeptPath(szInstallDir, step, szBackup);
    switch (step.kind) {
        case STEP_MADE_FOLDER:
            if (IsPlainFolder(GetFileAttributesA(szPath)) && !RemoveDirectoryA(szPath)) {
                // Something that is not the run's went in since (the product
                // saved a file there): the folder stays with it, and the undo
                // goes on, so that no install is stuck on it.
                if (GetLastError() == ERROR_DIR_NOT_EMPTY) {
                    JournalNote(pLog, CRunLog::QuotePath(szPath) + ": the folder the update made is kept: it holds what is not the update's");
                } else {
                    bDone = JournalFailed(pLog, szPath, "the folder the update made cannot be removed");
                }
            }
            break;
        case STEP_NEW_FILE:
            // Only the file that the update put there; anything else is the user's.
            switch (ContentAt(szPath, step)) {
                case CONTENT_THE_STEPS:
                    if (!DeleteFileA(szPath)) bDone = JournalFailed(pLog, szPath, "the file the update made cannot be removed");
                    break;
                case CONTENT_UNREAD:
                    bDone = JournalFailed(pLog, szPath, "cannot be read to tell whether the update made it");
                    break;
                case CONTENT_OTHER:
                    if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES) {
                        JournalNote(pLog, CRunLog::QuotePath(szPath) + ": kept as it is: not what the update put there");
                    }
                    break;
            }
            break;
        case STEP_REPLACED_FILE:
        case STEP_REMOVED_FILE:
            if (bBackupName && IdentityIs(szBackup, step.before) && ChangedSince(szPath, step)) {
                // What the product saved there since the run is kept; what
                // the update replaced or removed is not brought back over it.
                JournalNote(pLog, CRunLog::QuotePath(szPath) + ": kept as it is: changed since the update " +
                               (step.kind == STEP_REMOVED_FILE ? "removed it" : "replaced it"));
                if (!DeleteKept(szBackup)) bDone = JournalFailed(pLog, szBackup, "a backup cannot be removed");
                break;
            }
            if (bBackupName && IdentityIs(szBackup, step.before)) {
                if (IdentityIs(szPath, step.before)) {
                    // Two names of the one file: the attributes come back below.
                    if (!DeleteKept(szBackup)) bDone = JournalFailed(pLog, szBackup, "a backup cannot be removed");
                } else if (!MoveFileExA(szBackup, szPath, MOVEFILE_REPLACE_EXISTING)) {
                    bDone = JournalFailed(pLog, szPath, "cannot be brought back from its backup");
                    break;
                }
            } else if (!IdentityIs(szPath, step.before)) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                bDone = JournalFailed(pLog, szPath, "its backup is gone, it cannot be brought back");
                break;
            }
            if ((step.dwAttributes & REPLACE_CLEARED_ATTRIBUTES) && !SetFileAttributesA(szPath, step.dwAttributes)) {
                bDone = JournalFailed(pLog, szPath, "its attributes cannot be given back");
            }
            break;
        case STEP_REMOVED_FOLDER:
            // The folder itself comes back from its backup name, with its
            // mode, owner and permissions; made anew only where that is gone.
            if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES) {
                if (bBackupName && IsPlainFolder(GetFileAttributesA(szBackup)) && !RemoveDirectoryA(szBackup)) {
                    JournalNote(pLog, CRunLog::QuotePath(szBackup) + ": kept: it holds what is not the update's");
                }
            } else if (bBackupName && IdentityIs(szBackup, step.before)) {
                if (!MoveFileExA(szBackup, szPath, 0)) bDone = JournalFailed(pLog, szPath, "cannot be brought back from its backup");
            } else if (!CreateDirectoryA(szPath, nullptr)) {
                bDone = JournalFailed(pLog, szPath, "the removed folder cannot be made again");
            }
            break;
    }
    return bDone;
}

}  // namespace

bool UndoRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, CRunLog* pLog) {
    bool bAll = true;
    for (size_t i = journal.steps.size(); i-- > 0;) {
        if (!UndoStep(szInstallDir, journal.steps[i], pLog)) bAll = false;
    }
    if (!RemoveReservation(szManifestPath, pLog)) bAll = false;
    if (!RestoreManifestAttributes(szManifestPath, journal, pLog)) bAll = false;
    // On the disk before the journal that could redo it is removed.
    if (!FlushRunFolders(szInstallDir, journal, pLog)) bAll = false;
    return bAll;
}

