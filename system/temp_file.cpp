#include "temp_file.h"

#include <cstring>


namespace {

const unsigned int kNames = 0x10000;

// Whether the create that just failed on szPath found the name taken. The
// create's error stays the last error: the look at the name must not replace
// the reason with its own.
bool NameTaken(const char* szPath) {
    const DWORD dwError = GetLastError();
    if (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) return true;
    // A folder of that name refuses the create with access denied.
    const bool bFolder = dwError == ERROR_ACCESS_DENIED && GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES;
    SetLastError(dwError);
    return bFolder;
}

}  // namespace

bool TemporaryFiles::Create(CFile& file, const char* szDir, char (&szPath)[MAX_PATH]) {
    file.Close();
    const size_t nDir = std::strlen(szDir);
    if (!TempNameFits(nDir)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::memcpy(szPath, szDir, nDir);
    for (unsigned int i = 0; i < kNames; ++i) {
        const unsigned int nName = (m_nNextName + i) % kNames;
        char szName[TEMP_NAME_LENGTH + 1];
        TemporaryFileName(nName, szName);
        std::memcpy(szPath + nDir, szName, sizeof szName);
        if (file.OpenNew(szPath)) {
            m_nNextName = nName;
            return true;
        }
        if (!NameTaken(szPath)) return false;
    }
    return false;
}
