#include "copier.h"

#include <cstring>
#include <memory>
#include <string>

#include "resource.h"
#include "file.h"
#include "entry_site.h"
#include "file_services.h"
#include "log_services.h"
#include "format.h"
#include "install_plan.h"
#include "manifest.h"
#include "merge.h"
#include "path.h"
#include "replace_attributes.h"
#include "run_log.h"
#include "sha256.h"
#include "temp_file.h"
#include "update_journal.h"
#include "update_catalog.h"

int32_t g_bCancel = 0;

namespace {

// "%sをコピー中..." in code page 932.
const char kCopyingFormat[] = "%s\x82\xF0\x83\x52\x83\x73\x81\x5B\x92\x86...";

// Joins two texts into a MAX_PATH buffer; false when they do not fit.
bool Join(char (&szOut)[MAX_PATH], const char* pszHead, const char* pszTail) {
    const size_t nHead = std::strlen(pszHead);
    const size_t nTail = std::strlen(pszTail);
    if (nHead + nTail >= MAX_PATH) return false;
    std::memcpy(szOut, pszHead, nHead);
    std::memcpy(szOut + nHead, pszTail, nTail + 1);
    return true;
}

// The progress dialog's two controls, looked up once: under Wine each
// lookup asks the server, and a copy sets the bar every step.
struct ProgressControls {
    explicit ProgressControls(HWND hwndProgress)
        : hwndBar(GetDlgItem(hwndProgress, IDC_PROGRESS)), hwndStatus(GetDlgItem(hwndProgress, IDC_STATUS)) {}
    HWND hwndBar;
    HWND hwndStatus;
};

void SetProgress(const ProgressControls& controls, uint32_t nPercent) {
    SendMessageA(controls.hwndBar, PBM_SETPOS, nPercent, 0);
}

uint32_t PercentOf(CFile& source) {
    // Past 4 GiB the 32-bit position no longer follows the copy.
    if (source.m_nLength > UINT32_MAX) {
        return static_cast<uint32_t>(source.m_nPosition / (source.m_nLength / 100));
    }
    return ProgressPercent(source.Tell(), static_cast<uint32_t>(source.m_nLength));
}

// Serves at most one pending message, without dialog keyboard handling.
// The queue's status is asked first, as most steps find it empty: under Wine
// an empty look with PeekMessage costs two server requests and gives up the
// processor; the status is one request. A message waiting (sent ones too)
// shows in its high word, what the queue holds now (the low word tells only
// what came since the last look, and would hide a second waiting message),
// and then PeekMessage looks as before.
void PumpOneMessage() {
    MSG msg;
    if (HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0 && PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        GetMessageA(&msg, nullptr, 0, 0);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Tells the log, when there is one, why a file (or a folder) was not installed.
bool NotInstalled(CRunLog* pLog, const char* szDest, const char* pszWhy, DWORD dwError, const char* pszKind = "file ") {
    if (pLog != nullptr) {
        pLog->Write(pszKind + CRunLog::QuotePath(szDest) + ": not installed: " + pszWhy +
                    (dwError != ERROR_SUCCESS ? ": " + CRunLog::Error(dwError) : std::string()));
    }
    return false;
}

// What each copy must hold when the update has a catalog: the record of the
// file being copied, and the buffer that its chunks pass through to be hashed.
struct ContentCheck {
    const std::vector<CatalogFile>* pCatalog = nullptr;
    size_t nNext = 0;
    std::unique_ptr<unsigned char[]> buffer;
};

// One step of a copy whose bytes are hashed: a read into the buffer, the
// hash, and a write of what was read. Bytes written, as CopyFrom counts them.
uint32_t CopyHashed(CFile& temp, CFile& source, unsigned char* pBuffer, CSha256& hash) {
    const uint32_t nRead = source.Read(pBuffer, COPY_CHUNK_SIZE);
    hash.Add(pBuffer, nRead);
    return nRead > 0 ? temp.Write(pBuffer, nRead) : 0;
}

// The first step of a copy that failed, with the system's error of that
// moment; each step runs only while the ones before it went well.
class FirstFailure {
public:
    bool Step(bool bDone, const char* pszWhat, bool bSystemError = true) {
        if (m_pszWhat == nullptr && !bDone) {
            m_pszWhat = pszWhat;
            m_dwError = bSystemError ? GetLastError() : ERROR_SUCCESS;
        }
        return m_pszWhat == nullptr;
    }
    bool Failed() const { return m_pszWhat != nullptr; }
    const char* What() const { return m_pszWhat; }
    DWORD Error() const { return m_dwError; }

private:
    const char* m_pszWhat = nullptr;
    DWORD m_dwError = ERROR_SUCCESS;
};

// The copy of one file: its source, and a file of the program's own beside
// the destination that becomes the destination once it is whole.
struct FileCopy {
    const char* szDest;
    const char* szSource;
    CFile source;
    CFile temp;
    char szTemp[MAX_PATH];
    const CatalogFile* pExpected = nullptr;  // the catalog's record, when there is a catalog
    std::unique_ptr<CSha256> pHash;          // over the chunks, when there is a record

    FileCopy(const char* szDestPath, const char* szSourcePath) : szDest(szDestPath), szSource(szSourcePath) {}
};

// Opens the source, then creates the copy under the name the run's journal
// gives it, so that a later run finds it after a kill. The source comes
// first: a missing one must leave the installed file as it is.
bool OpenCopy(FileCopy& copy, const FileEntry& entry, uint32_t nIndex, const char* szInstallDir, CRunLog* pLog) {
    if (!copy.source.Open(copy.szSource, 0)) {
        return NotInstalled(pLog, copy.szDest,
                            ("the source " + CRunLog::QuotePath(copy.szSource) + " cannot be opened").c_str(),
                            GetLastError());
    }
    if (!StepCopyPath(szInstallDir, std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)), nIndex,
                      copy.szTemp)) {
        return NotInstalled(pLog, copy.szDest, "no copy can be named in its folder", ERROR_SUCCESS);
    }
    if (!copy.temp.OpenNew(copy.szTemp)) {
        return NotInstalled(pLog, copy.szDest, "no copy can be made in its folder", GetLastError());
    }
    return true;
}

// Moves the bytes in chunks, the bar set before each and one waiting message
// served after each full one; hashed when the catalog has a record. False
// when Cancel was read: the copy is then removed.
bool CopyChunks(FileCopy& copy, const ProgressControls& controls, ContentCheck& check, CRunLog* pLog) {
    copy.pExpected = check.pCatalog != nullptr ? &(*check.pCatalog)[check.nNext++] : nullptr;
    // Only a file with a catalog record is hashed: without a catalog the
    // system's cryptography is never loaded.
    if (copy.pExpected != nullptr) copy.pHash.reset(new CSha256);
    for (;;) {
        SetProgress(controls, PercentOf(copy.source));
        const uint32_t nCopied = copy.pExpected != nullptr
                                     ? CopyHashed(copy.temp, copy.source, check.buffer.get(), *copy.pHash)
                                     : copy.temp.CopyFrom(copy.source, COPY_CHUNK_SIZE);
        if (nCopied < COPY_CHUNK_SIZE) break;
        PumpOneMessage();
        if (g_bCancel == 1) {
            copy.temp.Close();
            DeleteFileA(copy.szTemp);
            return NotInstalled(pLog, copy.szDest, "cancelled during its copy", ERROR_SUCCESS);
        }
    }
    SetProgress(controls, 100);
    return true;
}

// The copy holds what it must: all of the source (a read or write that
// failed ends it early), and with a record the catalog's size and hash.
void CheckContent(FileCopy& copy, FirstFailure& failure) {
    failure.Step(copy.temp.m_nLength == copy.source.m_nLength, "the copy ended short");
    if (copy.pExpected == nullptr || failure.Failed()) return;
    Sha256Digest digest;
    failure.Step(copy.pHash->Finish(digest), "its content cannot be hashed", false);
    failure.Step(copy.temp.m_nLength == copy.pExpected->nSize && digest == copy.pExpected->hash,
                 "its content is not what the update's catalog lists", false);
}

// Moves the copy over the destination as the site was found before the
// copy: a file there is replaced, its attributes cleared for the move and
// its identity given to the copy; a link there is replaced by the file, never
// followed; where nothing stood, the copy gets its source's permissions and
// replaces nothing that appeared meanwhile. The copy reaches the disk before
// it replaces anything. On failure the destination is as it was and the copy
// is removed.
void ReplaceDestination(FileCopy& copy, const EntrySite& site, const char* szBackup, FirstFailure& failure) {
    const bool bReplacing = site.destination == PLACED_FILE && !site.bDestinationIsLink;
    DWORD dwCleared = 0;
    if (!failure.Failed() && bReplacing) {
        const DWORD dwAttributes = GetFileAttributesA(copy.szDest);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & REPLACE_CLEARED_ATTRIBUTES) &&
            failure.Step(SetFileAttributesA(copy.szDest, FILE_ATTRIBUTE_NORMAL) != FALSE,
                         "its attributes cannot be cleared")) {
            dwCleared = dwAttributes;
        }
    }
    // A close that reports an error may have lost written data.
    if (!failure.Failed()) {
        failure.Step(bReplacing ? KeepReplacedFileIdentity(copy.szDest, copy.szTemp, copy.temp.m_hFile) != FALSE
                                : TakeSourcePermissions(copy.source.m_hFile, copy.temp.m_hFile) != FALSE,
                     "its permissions cannot be given to the copy");
    }
    if (!failure.Failed()) failure.Step(copy.temp.Flush(), "the copy cannot be flushed to the disk");
    copy.source.Close();
    const bool bClosed = copy.temp.Close();
    failure.Step(bClosed, "the copy's close reports an error");
    // The replaced file keeps a second name until the run commits or is undone.
    if (!failure.Failed() && szBackup != nullptr && site.destination == PLACED_FILE) {
        failure.Step(MakeBackupName(copy.szDest, szBackup) != FALSE, "what it replaces cannot be kept as a backup");
    }
    const bool bStood = site.destination != PLACED_NOTHING;
    if (!failure.Failed() &&
        failure.Step(MoveFileExA(copy.szTemp, copy.szDest, bStood ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE,
                     "the copy cannot be moved over it")) {
        return;
    }
    if (dwCleared != 0) SetFileAttributesA(copy.szDest, dwCleared);
    DeleteFileA(copy.szTemp);
}

// Installs one file: open, copy the chunks, check, replace; then records it.
// What stands at the site decides first (PlanEntry); a file the rule lets
// through is opened, copied in chunks, checked and put in place.
bool InstallFile(const ProgressControls& controls, UninstallMerge& merge, bool bKeepBackup, ContentCheck& check,
                 const FileEntry& entry, uint32_t nIndex, const char* szDest, const char* szSource,
                 const char* szInstallDir, CRunLog* pLog) {
    const uint64_t nStart = pLog != nullptr ? MonotonicMilliseconds() : 0;
    // The way to the destination is held from the probe to the replace (on
    // Windows nothing on it can be renamed or swapped meanwhile).
    const CHeldWay way(szDest);
    const EntrySite site = ProbeEntrySite(entry, szInstallDir, szDest, szSource, way);
    const EntryOutcome outcome = PlanEntry(entry, site);
    if (IsFailure(outcome)) return NotInstalled(pLog, szDest, DescribeOutcome(outcome), ERROR_SUCCESS);
    FileCopy copy(szDest, szSource);
    char szBackup[MAX_PATH];
    if (bKeepBackup && !StepBackupPath(szInstallDir, std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)),
                                       nIndex, szBackup)) {
        return NotInstalled(pLog, szDest, "no backup can be named in its folder", ERROR_SUCCESS);
    }
    if (!OpenCopy(copy, entry, nIndex, szInstallDir, pLog)) return false;
    if (!CopyChunks(copy, controls, check, pLog)) return false;
    FirstFailure failure;
    CheckContent(copy, failure);
    ReplaceDestination(copy, site, bKeepBackup ? szBackup : nullptr, failure);
    if (failure.Failed()) return NotInstalled(pLog, szDest, failure.What(), failure.Error());
    merge.Merge(entry, false);
    if (pLog != nullptr) {
        pLog->Write("file " + CRunLog::QuotePath(szDest) + ": " + std::to_string(copy.source.m_nLength) + " bytes, " +
                    (copy.pExpected != nullptr ? "as the catalog lists, " : "") +
                    (site.destination != PLACED_NOTHING ? "replaced" : "new") + ", " +
                    std::to_string(MonotonicMilliseconds() - nStart) + " ms");
    }
    return true;
}

// Whether the path names a directory that exists now.
bool DirectoryExists(const char* szPath) {
    const DWORD dwAttributes = GetFileAttributesA(szPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

uint32_t ProgressPercent(uint32_t nPosition, uint32_t nSize) {
    if (nSize == 0) return 0;
    if (nSize <= PROGRESS_EXACT_LIMIT) return nPosition * 100 / nSize;
    return nPosition / (nSize / 100);
}

bool CheckSources(const char* szDataDir, CRunLog* pLog) {
    char szSource[MAX_PATH];
    CFile source;
    for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
        const FileEntry& entry = g_pUpdateEntries[i];
        if (IsDirectoryEntry(entry)) continue;
        if (!Join(szSource, szDataDir, entry.szPath)) {
            return NotInstalled(pLog, entry.szPath, "its source path is too long", ERROR_SUCCESS);
        }
        if (!source.Open(szSource, 0)) {
            const DWORD dwError = GetLastError();
            return NotInstalled(pLog, entry.szPath,
                                ("the source " + CRunLog::QuotePath(szSource) + " cannot be opened").c_str(), dwError);
        }
    }
    return true;
}

bool InstallEntries(HWND hwndProgress, const char* szInstallDir, const char* szDataDir, CRunLog* pLog,
                    const std::vector<CatalogFile>* pCatalog, const std::vector<bool>* pKeepBackup) {
    char szDest[MAX_PATH];
    char szSource[MAX_PATH];
    char szStatus[MAX_PATH];
    CreateDirectoryChain(szInstallDir);
    UninstallMerge merge;
    const ProgressControls controls(hwndProgress);
    ContentCheck check;
    if (pCatalog != nullptr) {
        check.pCatalog = pCatalog;
        check.buffer.reset(new unsigned char[COPY_CHUNK_SIZE]);
    }
    for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
        const FileEntry& entry = g_pUpdateEntries[i];
        if (!Join(szDest, szInstallDir, entry.szPath)) {
            return NotInstalled(pLog, entry.szPath, "its path in the install folder is too long", ERROR_SUCCESS);
        }
        if (IsDirectoryEntry(entry)) {
            const CHeldWay way(szDest);
            const EntryOutcome outcome = PlanEntry(entry, ProbeEntrySite(entry, szInstallDir, szDest, nullptr, way));
            if (IsFailure(outcome)) return NotInstalled(pLog, szDest, DescribeOutcome(outcome), ERROR_SUCCESS, "folder ");
            CreateDirectoryChain(szDest);
            // A folder the system refused is no installed directory; its
            // refusal (a full disk, say) is the error, not the look after it.
            const DWORD dwMade = GetLastError();
            if (!DirectoryExists(szDest)) {
                return NotInstalled(pLog, szDest, "the folder cannot be created", dwMade, "folder ");
            }
            merge.Merge(entry, true);
            if (pLog != nullptr) {
                pLog->Write("folder " + CRunLog::QuotePath(szDest) +
                            (outcome == OUTCOME_EXISTING_DIRECTORY ? ": exists" : ": created"));
            }
            continue;
        }
        if (!Join(szSource, szDataDir, entry.szPath) ||
            !FormatText(szStatus, sizeof szStatus, kCopyingFormat, entry.szPath)) {
            return NotInstalled(pLog, szDest, "its source path is too long", ERROR_SUCCESS);
        }
        SetWindowTextA(controls.hwndStatus, szStatus);
        // Before each file but the first entry too, so that Cancel is seen
        // however small the files; after the file's name shows, as the dialog
        // then answers with it.
        if (i > 0) {
            PumpOneMessage();
            if (g_bCancel == 1) {
                if (pLog != nullptr) pLog->Write("cancelled before " + CRunLog::Quote(entry.szPath));
                return false;
            }
        }
        if (pCatalog != nullptr && check.nNext >= pCatalog->size()) {
            return NotInstalled(pLog, szDest, "the update's catalog lists fewer files", ERROR_SUCCESS);
        }
        const bool bKeepBackup = pKeepBackup != nullptr && i < pKeepBackup->size() && (*pKeepBackup)[i];
        if (!InstallFile(controls, merge, bKeepBackup, check, entry, i, szDest, szSource, szInstallDir, pLog)) {
            return false;
        }
    }
    return true;
}
