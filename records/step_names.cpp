/*
 * Builds the names a run gives its own files. A step's copy or backup is named by its step number
 * and lies in the folder that CopyFolderFor gives for the entry's destination. A removal's backup
 * is named by number alone in the install folder, and the manifest's reservation lies in the
 * manifest's own folder. Each returns false where a join fails.
 */
#include "step_names.h"

#include <cstring>

#include "install_plan.h"
#include "own_names.h"
#include "path.h"

namespace {

bool StepFileAt(const char* szFolder, uint32_t nNumber, bool bBackup, char (&szOut)[MAX_PATH]) {
    char szName[TEMP_NAME_LENGTH + 1];
    StepFileName(nNumber, bBackup, szName);
    return JoinPath(szOut, szFolder, szName);
}

// Joins the entry's path onto the install folder first, because the copy folder is chosen from
// that full destination.
bool StepFilePath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, bool bBackup,
                  char (&szOut)[MAX_PATH]) {
    char szDest[MAX_PATH];
    if (!JoinPath(szDest, szInstallDir, strPath.c_str())) return false;
    char szFolder[MAX_PATH];
    CopyFolderFor(szDest, szInstallDir, szFolder);
    return StepFileAt(szFolder, nNumber, bBackup, szOut);
}

}  // namespace

bool StepCopyPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szCopy)[MAX_PATH]) {
    return StepFilePath(szInstallDir, strPath, nNumber, false, szCopy);
}

bool StepBackupPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szBackup)[MAX_PATH]) {
    return StepFilePath(szInstallDir, strPath, nNumber, true, szBackup);
}

bool RemovalBackupPath(const char* szInstallDir, uint32_t nNumber, char (&szBackup)[MAX_PATH]) {
    return StepFileAt(szInstallDir, nNumber, true, szBackup);
}

// Removed files and folders take the number-only backup name in the install folder; new and
// replaced files take one beside their destination's copy folder.
bool StepKeptPath(const char* szInstallDir, const JournalStep& step, char (&szBackup)[MAX_PATH]) {
    if (step.kind == STEP_REMOVED_FILE || step.kind == STEP_REMOVED_FOLDER) {
        return RemovalBackupPath(szInstallDir, step.nNumber, szBackup);
    }
    return StepBackupPath(szInstallDir, step.strPath, step.nNumber, szBackup);
}

bool ReservationPath(const char* szManifestPath, char (&szReservation)[MAX_PATH]) {
    char szFolder[MAX_PATH];
    std::strcpy(szFolder, szManifestPath);
    // The file name is cut off the manifest's path and a backslash is added, so that the
    // reservation is joined onto the manifest's folder. szManifestPath must fit in MAX_PATH for
    // the strcpy.
    AddTrailingBackslash(StripFileName(szFolder));
    // The number MAX_JOURNAL_STEPS and the copy form of the name make up the reservation's name.
    return StepFileAt(szFolder, MAX_JOURNAL_STEPS, false, szReservation);
}
