/*
 * Rewrites Uninstallinf.dat through a file reserved beside it. Reserve checks that the existing
 * manifest can be replaced, clears attributes that would block that, and creates and zero-fills a
 * file of the largest size the rewrite can need. Prepare writes the in-memory uninstall header and
 * records over it, hashes them and closes it. Replace moves it over the manifest. m_bHeld,
 * m_bPrepared and m_dwClearedAttributes record what is currently held, so RollBack (reached
 * through Fail, Abandon and the destructor) undoes exactly that. The calls must come in the order
 * Reserve, Prepare, Replace, and the reserved size comes from both global headers as they stand at
 * Reserve.
 */
#include "manifest_replacement.h"

#include <cstring>

#include "file_services.h"
#include "manifest.h"
#include "path.h"
#include "replace_attributes.h"

namespace {

// Whether another program holds the file open without letting it be deleted,
// which a replace needs as well.
bool HeldAgainstReplace(const char* szPath) {
    // Only DELETE access is asked for, with every kind of sharing allowed. The open therefore
    // fails when some other handle denies delete sharing, or when the file cannot be opened at
    // all; both cases count as held.
    const HANDLE hFile = CreateFileA(szPath, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return true;
    CloseHandle(hFile);
    return false;
}

}  // namespace

CManifestReplacement::CManifestReplacement()
    : m_szPath(), m_szTempPath(), m_bHeld(false), m_dwClearedAttributes(0), m_dwError(ERROR_SUCCESS) {}

CManifestReplacement::~CManifestReplacement() { RollBack(); }

// m_bPrepared is cleared first so that a later Replace is refused. The reservation is closed and
// deleted only while it is held, and attributes are put back only if Reserve cleared them.
void CManifestReplacement::RollBack() {
    m_bPrepared = false;
    if (m_bHeld) {
        m_file.Close();
        DeleteFileA(m_szTempPath);
        m_bHeld = false;
    }
    if (m_dwClearedAttributes != 0) {
        SetFileAttributesA(m_szPath, m_dwClearedAttributes);
        m_dwClearedAttributes = 0;
    }
}

// GetLastError is read before RollBack, whose own system calls would overwrite it.
bool CManifestReplacement::Fail() {
    m_dwError = GetLastError();
    RollBack();
    return false;
}

bool CManifestReplacement::Reserve(const char* szPath, const char* szReservation) {
    // A second Reserve first drops whatever an earlier one still holds.
    RollBack();
    const size_t nPath = std::strlen(szPath);
    if (!PathFits(nPath)) {
        SetLastError(ERROR_INVALID_NAME);
        return Fail();
    }
    std::memcpy(m_szPath, szPath, nPath + 1);

    const DWORD dwAttributes = GetFileAttributesA(m_szPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return Fail();
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Fail();
    }
    // m_dwClearedAttributes becomes nonzero only when one of REPLACE_CLEARED_ATTRIBUTES is set. It
    // keeps the whole former set, so RollBack restores every bit.
    if (dwAttributes & REPLACE_CLEARED_ATTRIBUTES) {
        if (!SetFileAttributesA(m_szPath, FILE_ATTRIBUTE_NORMAL)) return Fail();
        m_dwClearedAttributes = dwAttributes;
    }
    if (HeldAgainstReplace(m_szPath)) return Fail();

    char szFolder[MAX_PATH];
    std::memcpy(szFolder, m_szPath, nPath + 1);
    // The reservation's folder is the manifest's path with the file name stripped and a trailing
    // backslash kept.
    AddTrailingBackslash(StripFileName(szFolder));
    if (szReservation != nullptr) {
        std::strncpy(m_szTempPath, szReservation, MAX_PATH - 1);
        if (!m_file.OpenNew(m_szTempPath)) return Fail();
    } else if (!m_temporaries.Create(m_file, szFolder, m_szTempPath)) {
        return Fail();
    }
    // Marked held as soon as the file exists, so a failure while filling it still deletes it.
    m_bHeld = true;
    // Example: 100 uninstall and 20 update records give 121 records, and 5324 + 121 × 268 = 37752
    // bytes. The 64-bit sum cannot wrap.
    const uint64_t nRecords =
        static_cast<uint64_t>(g_uninstallHeader.dwEntryCount) + g_updateHeader.dwEntryCount + EXTRA_UNINSTALL_RECORDS;
    uint64_t nLeft = UNINSTALL_HEADER_SIZE + nRecords * FILE_ENTRY_SIZE;
    static const unsigned char s_abZeros[65536] = {};
    bool bFilled = true;
    // Zeros go out in steps of at most 65536 bytes from one static block. A short write ends the
    // loop and fails the reservation.
    while (bFilled && nLeft > 0) {
        const uint32_t nStep = nLeft < sizeof s_abZeros ? static_cast<uint32_t>(nLeft) : sizeof s_abZeros;
        bFilled = m_file.Write(s_abZeros, nStep) == nStep;
        nLeft -= nStep;
    }
    if (bFilled && m_file.Flush()) return true;
    return Fail();
}

bool CManifestReplacement::Prepare() {
    if (!m_bHeld || m_bPrepared) {
        m_dwError = ERROR_INVALID_HANDLE;
        return false;
    }
    // The hash covers exactly the bytes written to the file: the header, then the records.
    const uint32_t nBytes = g_uninstallHeader.dwEntryCount * FILE_ENTRY_SIZE;
    CSha256 content;
    content.Add(&g_uninstallHeader, UNINSTALL_HEADER_SIZE);
    content.Add(g_pUninstallEntries, nBytes);
    bool bWritten = m_file.Rewind() &&
                    m_file.Write(&g_uninstallHeader, UNINSTALL_HEADER_SIZE) == UNINSTALL_HEADER_SIZE &&
                    m_file.Write(g_pUninstallEntries, nBytes) == nBytes && m_file.Truncate() &&
                    KeepReplacedFileIdentity(m_szPath, m_szTempPath, m_file.m_hFile) && m_file.Flush();
    // The write's error is saved because Close may change the last error.
    const DWORD dwWriteError = GetLastError();
    // A close that reports an error may have lost what was written.
    const bool bClosed = m_file.Close();
    // The digest is finished only after a clean close. If finishing it fails, that counts as a
    // failed write with its own error code.
    if (bWritten && bClosed && !content.Finish(m_content)) {
        bWritten = false;
        SetLastError(ERROR_PROC_NOT_FOUND);
    } else if (!bWritten) {
        SetLastError(dwWriteError);
    }
    if (!bWritten || !bClosed) return Fail();
    m_bPrepared = true;
    return true;
}

bool CManifestReplacement::Replace() {
    if (!m_bPrepared) {
        m_dwError = ERROR_INVALID_HANDLE;
        return false;
    }
    // Cleared up front, so whatever the move does, Prepare's output is never offered twice.
    m_bPrepared = false;
    if (MoveFileExA(m_szTempPath, m_szPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // After the move the temporary name no longer exists, and the cleared attributes are not
        // put back on the new manifest, so there is nothing left for RollBack.
        m_bHeld = false;
        m_dwClearedAttributes = 0;
        return true;
    }
    m_dwError = GetLastError();
    // Still there: the move did not happen, and the old manifest is as it was.
    if (GetFileAttributesA(m_szTempPath) != INVALID_FILE_ATTRIBUTES) {
        RollBack();
        return false;
    }
    // Moved, but the folder could not be flushed after it.
    m_bHeld = false;
    m_dwClearedAttributes = 0;
    return false;
}
