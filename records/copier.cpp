#include "copier.h"

#include <cstring>
#include <memory>
#include <string>

#include "resource.h"
#include "file.h"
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

// Tells the log, when there is one, why a file was not installed.
bool NotInstalled(CRunLog* pLog, const char* szDest, const char* pszWhy, DWORD dwError) {
    if (pLog != nullptr) {
        pLog->Write("file " + CRunLog::QuotePath(szDest) + ": not installed: " + pszWhy +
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

// Copies source into a temporary file of the program's own beside the
// destination, gives it what the destination is besides its content (or,
// where nothing stood, the source's permissions), and moves it over the
// destination.
bool InstallFile(const ProgressControls& controls, UninstallMerge& merge, TemporaryFiles& temporaries,
                 ContentCheck& check, const FileEntry& entry, const char* szDest, const char* szSource,
                 const char* szInstallDir, CRunLog* pLog) {
    const uint64_t nStart = pLog != nullptr ? MonotonicMilliseconds() : 0;
    CFile source;
    CFile temp;
    char szFolder[MAX_PATH];
    char szTemp[MAX_PATH];
    // The source first: a missing one must leave the installed file as it is.
    if (!source.Open(szSource, 0)) {
        return NotInstalled(pLog, szDest, ("the source " + CRunLog::QuotePath(szSource) + " cannot be opened").c_str(),
                            GetLastError());
    }
    CopyFolderFor(szDest, szInstallDir, szFolder);
    if (!temporaries.Create(temp, szFolder, szTemp)) {
        return NotInstalled(pLog, szDest, "no copy can be made in its folder", GetLastError());
    }
    const CatalogFile* pExpected = check.pCatalog != nullptr ? &(*check.pCatalog)[check.nNext++] : nullptr;
    // Only a file with a catalog record is hashed: without a catalog the
    // system's cryptography is never loaded.
    std::unique_ptr<CSha256> pHash(pExpected != nullptr ? new CSha256 : nullptr);
    for (;;) {
        SetProgress(controls, PercentOf(source));
        const uint32_t nCopied = pExpected != nullptr ? CopyHashed(temp, source, check.buffer.get(), *pHash)
                                                      : temp.CopyFrom(source, COPY_CHUNK_SIZE);
        if (nCopied < COPY_CHUNK_SIZE) break;
        PumpOneMessage();
        if (g_bCancel == 1) {
            temp.Close();
            DeleteFileA(szTemp);
            return NotInstalled(pLog, szDest, "cancelled during its copy", ERROR_SUCCESS);
        }
    }
    SetProgress(controls, 100);
    // Each step runs while the ones before it went well; the first that
    // fails says why, with the system's error of that moment.
    const char* pszFailed = nullptr;
    DWORD dwError = ERROR_SUCCESS;
    const auto Step = [&](bool bDone, const char* pszWhat) {
        if (pszFailed == nullptr && !bDone) {
            pszFailed = pszWhat;
            dwError = GetLastError();
        }
        return pszFailed == nullptr;
    };
    // A read or write that failed ends the copy early: that is no installed file.
    Step(temp.m_nLength == source.m_nLength, "the copy ended short");
    if (pExpected != nullptr && pszFailed == nullptr) {
        Sha256Digest digest;
        Step(pHash->Finish(digest), "its content cannot be hashed");
        Step(temp.m_nLength == pExpected->nSize && digest == pExpected->hash,
             "its content is not what the update's catalog lists");
        dwError = ERROR_SUCCESS;
    }
    const DWORD dwAttributes = GetFileAttributesA(szDest);
    const bool bReplacing = dwAttributes != INVALID_FILE_ATTRIBUTES;
    // What the copy may do to what stands there is the rule that a preview
    // asks too. The source was read and the copy made in the destination's
    // folder, so those questions have their answers.
    EntrySite site = {};
    site.destination = !bReplacing ? PLACED_NOTHING : (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLACED_FOLDER : PLACED_FILE;
    site.bParentFolderExists = true;
    site.bDestinationReadOnly = bReplacing && (dwAttributes & FILE_ATTRIBUTE_READONLY);
    site.bFolderWritable = true;
    site.source = PLACED_FILE;
    const EntryOutcome outcome = PlanEntry(entry, site);
    if (IsFailure(outcome)) {
        Step(false, DescribeOutcome(outcome));
        dwError = ERROR_SUCCESS;
    }
    // A link where the file goes is replaced by the file, never followed:
    // what it leads to is not changed, and the file is made as a new one.
    const bool bLink = bReplacing && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    DWORD dwCleared = 0;
    if (pszFailed == nullptr && bReplacing && !bLink && (dwAttributes & REPLACE_CLEARED_ATTRIBUTES) &&
        Step(SetFileAttributesA(szDest, FILE_ATTRIBUTE_NORMAL) != FALSE, "its attributes cannot be cleared")) {
        dwCleared = dwAttributes;
    }
    // The copy reaches the disk before it replaces anything, so that a power
    // cut after the rename cannot leave an emptied destination; a close that
    // reports an error may have lost written data.
    if (pszFailed == nullptr) {
        Step(bReplacing && !bLink ? KeepReplacedFileIdentity(szDest, szTemp, temp.m_hFile) != FALSE
                        : TakeSourcePermissions(source.m_hFile, temp.m_hFile) != FALSE,
             "its permissions cannot be given to the copy");
    }
    if (pszFailed == nullptr) Step(temp.Flush(), "the copy cannot be flushed to the disk");
    source.Close();
    const bool bClosed = temp.Close();
    Step(bClosed, "the copy's close reports an error");
    // Where nothing stood, nothing that appeared meanwhile is replaced.
    if (pszFailed == nullptr &&
        Step(MoveFileExA(szTemp, szDest, bReplacing ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE,
             "the copy cannot be moved over it")) {
        merge.Merge(entry, false);
        if (pLog != nullptr) {
            pLog->Write("file " + CRunLog::QuotePath(szDest) + ": " + std::to_string(source.m_nLength) + " bytes, " +
                        (pExpected != nullptr ? "as the catalog lists, " : "") + (bReplacing ? "replaced" : "new") +
                        ", " +
                        std::to_string(MonotonicMilliseconds() - nStart) + " ms");
        }
        return true;
    }
    if (dwCleared != 0) SetFileAttributesA(szDest, dwCleared);
    DeleteFileA(szTemp);
    return NotInstalled(pLog, szDest, pszFailed, dwError);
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

void CopyFolderFor(const char* szDest, const char* szInstallDir, char (&szFolder)[MAX_PATH]) {
    const size_t nDest = strnlen(szDest, MAX_PATH - 1);
    std::memcpy(szFolder, szDest, nDest);
    szFolder[nDest] = '\0';
    AddTrailingBackslash(StripFileName(szFolder));
    const size_t nInstall = std::strlen(szInstallDir);
    size_t nFolder = std::strlen(szFolder);
    while (nFolder + TEMP_NAME_LENGTH >= MAX_PATH && nFolder > nInstall) {
        szFolder[nFolder - 1] = '\0';
        AddTrailingBackslash(StripFileName(szFolder));
        nFolder = std::strlen(szFolder);
    }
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
                    const std::vector<CatalogFile>* pCatalog) {
    char szDest[MAX_PATH];
    char szSource[MAX_PATH];
    char szStatus[MAX_PATH];
    CreateDirectoryChain(szInstallDir);
    UninstallMerge merge;
    TemporaryFiles temporaries;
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
            const bool bExisted = pLog != nullptr && DirectoryExists(szDest);
            CreateDirectoryChain(szDest);
            // A file of that name, or a folder the system refused, is no installed directory.
            if (!DirectoryExists(szDest)) {
                return NotInstalled(pLog, szDest, "the folder cannot be created", GetLastError());
            }
            merge.Merge(entry, true);
            if (pLog != nullptr) pLog->Write("folder " + CRunLog::QuotePath(szDest) + (bExisted ? ": exists" : ": created"));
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
        if (!InstallFile(controls, merge, temporaries, check, entry, szDest, szSource, szInstallDir, pLog)) {
            return false;
        }
    }
    return true;
}
