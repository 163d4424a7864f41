/*
 * Puts the installed release record into the install folder. WriteReleaseRecord writes the image
 * to a temporary name, flushes it, closes it, then moves it over Updaterelease.dat.
 * PutReleaseRecord builds the run step's names, keeps any old record under the backup name, writes
 * the new one through the copy name, then lists the record as a program file.
 */
#include "release_record_file.h"

#include <cstring>

#include "file.h"
#include "file_names.h"
#include "file_services.h"
#include "manifest_format.h"
#include "merge.h"
#include "path.h"
#include "step_names.h"

bool WriteReleaseRecord(const char* szInstallDir, const ReleaseRecord& record, const char* szTemp, DWORD& dwError) {
    char szPath[MAX_PATH];
    // sizeof counts the name's NUL, so the joined path and its terminator must fit in MAX_PATH.
    if (std::strlen(szInstallDir) + sizeof RELEASE_RECORD_NAME > MAX_PATH) {
        dwError = ERROR_INVALID_NAME;
        return false;
    }
    std::strcpy(szPath, szInstallDir);
    std::strcat(szPath, RELEASE_RECORD_NAME);
    const std::string strBytes = ReleaseRecordBytes(record);
    CFile file;
    if (!file.OpenNew(szTemp)) {
        dwError = GetLastError();
        return false;
    }
    bool bDone = file.Write(strBytes.data(), static_cast<uint32_t>(strBytes.size())) == strBytes.size() &&
                 file.Flush();
    if (!bDone) dwError = GetLastError();
    // A failed close sets the error only when the steps before it had succeeded, so the first
    // failure's error is the one reported.
    if (!file.Close() && bDone) {
        dwError = GetLastError();
        bDone = false;
    }
    if (bDone && !MoveFileExA(szTemp, szPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        dwError = GetLastError();
        bDone = false;
        // A move that failed only at the folder's flush has put the record in place.
        if (GetFileAttributesA(szTemp) == INVALID_FILE_ATTRIBUTES) return false;
    }
    if (!bDone) DeleteFileA(szTemp);
    return bDone;
}

bool PutReleaseRecord(const char* szInstallDir, const ReleaseRecord& record, uint32_t nStep, DWORD& dwError) {
    char szPath[MAX_PATH];
    char szCopy[MAX_PATH];
    char szBackup[MAX_PATH];
    if (!JoinPath(szPath, szInstallDir, RELEASE_RECORD_NAME) ||
        !StepCopyPath(szInstallDir, RELEASE_RECORD_NAME, nStep, szCopy) ||
        !StepBackupPath(szInstallDir, RELEASE_RECORD_NAME, nStep, szBackup)) {
        dwError = ERROR_INVALID_NAME;
        return false;
    }
    // There is only a record to back up when one already stands there; a first install has none.
    if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES && !MakeBackupName(szPath, szBackup)) {
        dwError = GetLastError();
        return false;
    }
    if (!WriteReleaseRecord(szInstallDir, record, szCopy, dwError)) return false;
    FileEntry entry = {};
    std::memcpy(entry.szPath, RELEASE_RECORD_NAME, sizeof RELEASE_RECORD_NAME);
    ListProgramFile(entry);
    return true;
}
