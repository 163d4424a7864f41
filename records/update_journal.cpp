/*
 * Holds the handle to a run's journal and moves it through its life. Open reads any journal that
 * an interrupted run left behind. Recover finishes that run and empties the file. Write replaces
 * the contents with this run's plan and flushes them, MarkCommit appends the commit mark, and
 * Finish empties and removes the file. m_bPending ties these calls to the destructor: once Write
 * has begun, or Recover could not finish, the file is left for the next run instead of being
 * removed.
 */
#include "update_journal.h"

#include <cstring>

#include "file_names.h"
#include "file_services.h"
#include "path.h"
#include "run_leftovers.h"
#include "run_recovery.h"

namespace {

// The journal's bytes as the handle gives them, from where it stands.
class HandleSource : public JournalSource {
public:
    explicit HandleSource(HANDLE hFile) : m_hFile(hFile) {}
    bool Take(void* pBytes, size_t nCount) override {
        size_t nDone = 0;
        while (nDone < nCount) {
            DWORD dwRead = 0;
            // Reads at most 1 MiB (1 << 20) at a time so that each count fits a DWORD; 3 MiB takes
            // three reads.
            const size_t nWant = nCount - nDone < (1u << 20) ? nCount - nDone : (1u << 20);
            // A read of 0 bytes means the file ended before nCount bytes came, and counts as a
            // failure.
            if (!ReadFile(m_hFile, static_cast<char*>(pBytes) + nDone, static_cast<DWORD>(nWant), &dwRead, nullptr) ||
                dwRead == 0) {
                return false;
            }
            nDone += dwRead;
        }
        return true;
    }

private:
    HANDLE m_hFile;
};

}  // namespace

CUpdateJournal::~CUpdateJournal() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    // With nothing pending, the journal is emptied and removed; a pending one only has its handle
    // closed and stays on disk.
    if (!m_bPending) {
        Finish();
        return;
    }
    CloseHandle(m_hFile);
}

JournalOpening CUpdateJournal::Open(const char* szStored, const char* szInstallDir, bool bCreate) {
    std::strcpy(m_szInstallDir, szInstallDir);
    if (!JoinPath(m_szPath, szStored, JOURNAL_NAME)) return JOURNAL_NONE;
    m_hFile = OpenRunJournal(m_szPath, bCreate ? TRUE : FALSE);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_dwError = GetLastError();
        // A missing file is an answer only when no journal was to be made; with bCreate the same
        // error is a failure.
        if (!bCreate && (m_dwError == ERROR_FILE_NOT_FOUND || m_dwError == ERROR_PATH_NOT_FOUND)) return JOURNAL_ABSENT;
        return m_dwError == ERROR_SHARING_VIOLATION ? JOURNAL_HELD : JOURNAL_FAILED;
    }
    DWORD dwHigh = 0;
    const DWORD dwLow = GetFileSize(m_hFile, &dwHigh);
    const uint64_t nSize = (static_cast<uint64_t>(dwHigh) << 32) | dwLow;
    // INVALID_FILE_SIZE can also be a real low part, so only a set last error marks a failure.
    if (dwLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        m_dwError = GetLastError();
        return JOURNAL_FAILED;
    }
    // Read piece by piece as it is checked: no more than what holds up is read.
    m_bLeft = nSize > 0;
    if (m_bLeft) {
        HandleSource source(m_hFile);
        // A journal that fails to read still opens: m_bLeftWhole stays false and m_strLeftWhy says
        // why, for Recover to report.
        m_bLeftWhole = ReadJournal(source, nSize, m_left, m_strLeftWhy);
    }
    return JOURNAL_OPENED;
}

bool CUpdateJournal::Recover(const char* szManifestPath, CRunLog* pLog) {
    bool bDone = true;
    if (!m_bLeftWhole) {
        // Written before any change, so a journal that did not reach the
        // disk whole announced none.
        JournalNote(pLog, "an interrupted update's journal: " + m_strLeftWhy + "; nothing had been changed");
    } else {
        bDone = RecoverRun(m_szInstallDir, szManifestPath, m_left, pLog);
    }
    // Kept for the next run, as it was.
    if (!bDone) {
        // Setting pending keeps the destructor from removing the journal.
        m_bPending = true;
        return false;
    }
    m_bLeft = false;
    // Truncated rather than removed, so the handle stays open and this run can write its own plan
    // into the same file.
    SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN);
    return SetEndOfFile(m_hFile) != FALSE;
}

bool CUpdateJournal::Write(const Journal& journal) {
    // When no journal is kept (JOURNAL_NONE), the run goes on without one.
    if (m_hFile == INVALID_HANDLE_VALUE) return true;
    std::string strBytes;
    if (!JournalBytes(journal, strBytes)) {
        m_dwError = GetLastError();
        return false;
    }
    // Truncated first, so a shorter plan leaves no bytes of an earlier one after it.
    if (SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(m_hFile)) {
        m_dwError = GetLastError();
        return false;
    }
    // Set before the first byte is written, so a failure from here on leaves the file for the next
    // run instead of having it removed.
    m_bPending = true;
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        DWORD dwWritten = 0;
        const DWORD dwWant = static_cast<DWORD>(strBytes.size() - nDone < (1u << 20) ? strBytes.size() - nDone : (1u << 20));
        if (!WriteFile(m_hFile, strBytes.data() + nDone, dwWant, &dwWritten, nullptr) || dwWritten == 0) {
            m_dwError = GetLastError();
            return false;
        }
        nDone += dwWritten;
    }
    // The journal's own name is on the disk too before the first change.
    char szFolder[MAX_PATH];
    if (!FlushFileBuffers(m_hFile) || !FlushFolder(ParentDirectory(szFolder, m_szPath))) {
        m_dwError = GetLastError();
        return false;
    }
    return true;
}

bool CUpdateJournal::MarkCommit(const Sha256Digest& manifestHash) {
    if (m_hFile == INVALID_HANDLE_VALUE) return true;
    std::string strMark;
    DWORD dwWritten = 0;
    // The mark is appended at the end, after the plan; a short write is treated as a failure like
    // any other.
    if (!CommitMarkBytes(manifestHash, strMark) || SetFilePointer(m_hFile, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER ||
        !WriteFile(m_hFile, strMark.data(), static_cast<DWORD>(strMark.size()), &dwWritten, nullptr) ||
        dwWritten != strMark.size() || !FlushFileBuffers(m_hFile)) {
        m_dwError = GetLastError();
        return false;
    }
    return true;
}

void CUpdateJournal::Finish() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    // Emptied first: a journal whose removal fails announces nothing. Removed
    // while still held, so that no other run locks it in between.
    SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(m_hFile);
    RemoveRunJournal(m_hFile, m_szPath);
    m_hFile = INVALID_HANDLE_VALUE;
    m_bPending = false;
}
