#include "release_record_file.h"

#include <cstring>

#include "file.h"
#include "file_names.h"

bool WriteReleaseRecord(const char* szInstallDir, const ReleaseRecord& record, const char* szTemp, DWORD& dwError) {
    char szPath[MAX_PATH];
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
