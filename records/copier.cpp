#include "copier.h"

#include <cstring>
#include <memory>
#include <string>

#include "resource.h"
#include "file.h"
#include "entry_site.h"
#include "file_services.h"
#include "files_in_use.h"
#include "log_services.h"
#include "folder_way.h"
#include "format.h"
#include "install_plan.h"
#include "manifest.h"
#include "merge.h"
#include "patch_copy.h"
#include "path.h"
#include "replace_attributes.h"
#include "run_log.h"
#include "sha256.h"
#include "step_names.h"
#include "temp_file.h"
#include "update_catalog.h"

int32_t g_bCancel = 0;

namespace {

// "%sをコピー中..." in code page 932.
const char kCopyingFormat[] = "%s\x82\xF0\x83\x52\x83\x73\x81\x5B\x92\x86...";

// The progress dialog's two controls, looked up once (under Wine each lookup
// asks the server, and a copy sets the bar every step), painted at most every
// kRepaintMs: a change of the bar or of the status line is painted at once
// otherwise (under Wine the bar piece by piece), which costs more than the
// copy of a small file. What they show is set at every change as before;
// only its painting waits, and what is left is painted at the end.
class ProgressControls {
public:
    explicit ProgressControls(HWND hwndProgress)
        : m_hwndBar(GetDlgItem(hwndProgress, IDC_PROGRESS)),
          m_hwndStatus(GetDlgItem(hwndProgress, IDC_STATUS)),
          m_nPainted(MonotonicMilliseconds()) {
        for (HWND hwnd : {m_hwndBar, m_hwndStatus}) {
            if (hwnd != nullptr) SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
        }
    }
    ~ProgressControls() { Paint(TRUE); }
    ProgressControls(const ProgressControls&) = delete;
    ProgressControls& operator=(const ProgressControls&) = delete;

    void SetPercent(uint32_t nPercent) {
        SendMessageA(m_hwndBar, PBM_SETPOS, nPercent, 0);
        PaintIfDue();
    }
    void SetStatus(const char* szStatus) {
        SetWindowTextA(m_hwndStatus, szStatus);
        PaintIfDue();
    }

private:
    static const uint64_t kRepaintMs = 50;

    void PaintIfDue() {
        if (MonotonicMilliseconds() - m_nPainted >= kRepaintMs) Paint(FALSE);
    }
    // Paints both controls as they are now; painting stays on with bOn.
    void Paint(BOOL bOn) {
        for (HWND hwnd : {m_hwndBar, m_hwndStatus}) {
            // A null window would stand for the whole desktop.
            if (hwnd == nullptr) continue;
            SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            if (!bOn) SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
        }
        m_nPainted = MonotonicMilliseconds();
    }

    HWND m_hwndBar;
    HWND m_hwndStatus;
    uint64_t m_nPainted;
};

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
    bool Step(bool bDone, const std::string& strWhat, bool bSystemError = true) {
        if (!m_bFailed && !bDone) {
            m_bFailed = true;
            m_strWhat = strWhat;
            m_dwError = bSystemError ? GetLastError() : ERROR_SUCCESS;
        }
        return !m_bFailed;
    }
    bool Failed() const { return m_bFailed; }
    // The failure's error is the one that says best why it failed.
    void Because(DWORD dwError) { m_dwError = dwError; }
    const char* What() const { return m_strWhat.c_str(); }
    DWORD Error() const { return m_dwError; }

private:
    bool m_bFailed = false;
    std::string m_strWhat;
    DWORD m_dwError = ERROR_SUCCESS;
};

// The copy of one file: its source, and a file of the program's own beside
// the destination that becomes the destination once it is whole and on the
// disk. The way to the destination is held from the probe to the replace (on
// Windows nothing on it can be renamed or swapped meanwhile).
struct FileCopy {
    char szDest[MAX_PATH];
    char szSource[MAX_PATH];
    std::string strPath;  // the entry's path
    std::shared_ptr<CHeldWay> way;
    EntrySite site;
    CFile source;
    CFile temp;
    char szTemp[MAX_PATH];
    char szBackup[MAX_PATH];
    bool bKeepBackup = false;
    const CatalogFile* pExpected = nullptr;  // the catalog's record, when there is a catalog
    std::unique_ptr<CSha256> pHash;          // over the chunks, when there is a record
    const CatalogPatch* pPatch = nullptr;    // what makes the file when the source is its patch
    CFile base;                              // then the installed file, read while the patch is decoded
    std::unique_ptr<CSha256> pPatchHash;     // over the patch as it is read
    uint64_t nPatchRead = 0;
    uint64_t nStart = 0;                     // when its install began, for the log
    DWORD dwCleared = 0;                     // the destination's attributes, cleared for the replace

    FileCopy(const char* szDestPath, const char* szSourcePath, const FileEntry& entry, std::shared_ptr<CHeldWay> held)
        : strPath(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)), way(std::move(held)), site() {
        std::strcpy(szDest, szDestPath);
        std::strcpy(szSource, szSourcePath);
    }
};

// Creates the copy under the name the run's journal gives it, so that a
// later run finds it after a kill.
bool OpenCopy(FileCopy& copy, uint32_t nIndex, const char* szInstallDir, FirstFailure& failure) {
    // A patch may copy from what it made before: its copy is read back.
    return failure.Step(StepCopyPath(szInstallDir, copy.strPath, nIndex, copy.szTemp), "no copy can be named in its folder",
                        false) &&
           failure.Step(copy.temp.OpenNew(copy.szTemp, copy.pPatch != nullptr), "no copy can be made in its folder");
}

// Reports a patch's decoding as the copy's bar and serves the dialog; stops
// at Cancel.
class DecodingProgress : public PatchProgress {
public:
    DecodingProgress(ProgressControls& controls, uint64_t nSize) : m_controls(controls), m_nSize(nSize) {}
    bool Written(uint64_t nWritten) override {
        m_controls.SetPercent(PercentOfSize(nWritten, m_nSize));
        PumpOneMessage();
        return g_bCancel != 1;
    }

private:
    ProgressControls& m_controls;
    uint64_t m_nSize;
};

// Makes the copy from the patch (the source) and the installed file, up to
// the record's size; false when Cancel was read or the patch cannot be
// decoded: the copy is then removed.
bool DecodeChunks(FileCopy& copy, ProgressControls& controls, FirstFailure& failure) {
    copy.pPatchHash.reset(new CSha256);
    controls.SetPercent(0);
    DecodingProgress progress(controls, copy.pExpected->nSize);
    const PatchDecoding decoding = DecodeIntoCopy(copy.source, copy.base, copy.temp, copy.pExpected->nSize,
                                                  COPY_CHUNK_SIZE, *copy.pPatchHash, *copy.pHash, progress);
    copy.nPatchRead = decoding.nPatchBytes;
    copy.base.Close();
    if (decoding.bStopped) {
        copy.temp.Close();
        DeleteFileA(copy.szTemp);
        return failure.Step(false, "cancelled during its copy", false);
    }
    const bool bSystem = decoding.result == VCDIFF_READ_FAILED || decoding.result == VCDIFF_WRITE_FAILED;
    if (!failure.Step(decoding.result == VCDIFF_DONE,
                      std::string("its patch cannot be applied: ") + DescribeVcdiffResult(decoding.result) + ": " +
                          decoding.strWhy,
                      bSystem)) {
        return false;
    }
    controls.SetPercent(100);
    return true;
}

// Moves the bytes in chunks, the bar set before each and one waiting message
// served after each full one; hashed when the catalog has a record. False
// when Cancel was read: the copy is then removed.
bool CopyChunks(FileCopy& copy, ProgressControls& controls, ContentCheck& check, FirstFailure& failure) {
    copy.pExpected = check.pCatalog != nullptr ? &(*check.pCatalog)[check.nNext++] : nullptr;
    // Only a file with a catalog record is hashed: without a catalog the
    // system's cryptography is never loaded.
    if (copy.pExpected != nullptr) copy.pHash.reset(new CSha256);
    if (copy.pPatch != nullptr && copy.pExpected != nullptr) return DecodeChunks(copy, controls, failure);
    for (;;) {
        controls.SetPercent(PercentOfSize(copy.source.m_nPosition, copy.source.m_nLength));
        const uint32_t nCopied = copy.pExpected != nullptr
                                     ? CopyHashed(copy.temp, copy.source, check.buffer.get(), *copy.pHash)
                                     : copy.temp.CopyFrom(copy.source, COPY_CHUNK_SIZE);
        if (nCopied < COPY_CHUNK_SIZE) break;
        PumpOneMessage();
        if (g_bCancel == 1) {
            copy.temp.Close();
            DeleteFileA(copy.szTemp);
            return failure.Step(false, "cancelled during its copy", false);
        }
    }
    controls.SetPercent(100);
    return true;
}

// The copy holds what it must: all of the source (a read or write that
// failed ends it early), and with a record the catalog's size and hash.
void CheckContent(FileCopy& copy, FirstFailure& failure) {
    if (copy.pPatch != nullptr) {
        // The patch itself, read whole, is the one the catalog lists.
        Sha256Digest patchDigest;
        failure.Step(copy.pPatchHash->Finish(patchDigest), "its patch cannot be hashed", false);
        failure.Step(copy.nPatchRead == copy.pPatch->nPatchSize && patchDigest == copy.pPatch->patchHash,
                     "its patch is not what the update's catalog lists", false);
    } else {
        failure.Step(copy.temp.m_nLength == copy.source.m_nLength, "the copy ended short");
    }
    if (copy.pExpected == nullptr || failure.Failed()) return;
    Sha256Digest digest;
    failure.Step(copy.pHash->Finish(digest), "its content cannot be hashed", false);
    failure.Step(MatchRecord(copy.temp.m_nLength, digest, *copy.pExpected) == CONTENT_LISTED,
                 "its content is not what the update's catalog lists", false);
}

// Gives the copy what it needs before it reaches the disk: a replaced file's
// identity (owner, permissions) as it is with its attributes cleared for the
// replace, or where nothing stood its source's permissions; then starts its
// writeback. The source is closed.
void ReadyCopy(FileCopy& copy, FirstFailure& failure) {
    const bool bReplacing = copy.site.destination == PLACED_FILE && !copy.site.bDestinationIsLink;
    if (!failure.Failed() && bReplacing) {
        const DWORD dwAttributes = GetFileAttributesA(copy.szDest);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & REPLACE_CLEARED_ATTRIBUTES) &&
            failure.Step(SetFileAttributesA(copy.szDest, FILE_ATTRIBUTE_NORMAL) != FALSE,
                         "its attributes cannot be cleared")) {
            copy.dwCleared = dwAttributes;
        }
    }
    if (!failure.Failed()) {
        failure.Step(bReplacing ? KeepReplacedFileIdentity(copy.szDest, copy.szTemp, copy.temp.m_hFile) != FALSE
                                : TakeSourcePermissions(copy.source.m_hFile, copy.temp.m_hFile) != FALSE,
                     "its permissions cannot be given to the copy");
    }
    if (!failure.Failed()) StartWriteback(copy.temp.m_hFile);
    copy.source.Close();
}

// Gives a copy up: it is removed, and the destination gets back the
// attributes cleared for it.
void GiveUp(FileCopy& copy) {
    copy.base.Close();
    copy.temp.Close();
    DeleteFileA(copy.szTemp);
    if (copy.dwCleared != 0) SetFileAttributesA(copy.szDest, copy.dwCleared);
    copy.dwCleared = 0;
}

// Moves the copy, on the disk already, over the destination as the site was
// found before the copy: a file there is replaced, its attributes cleared
// for the move; a link there is replaced by the file, never followed; where
// nothing stood, the copy replaces nothing that appeared meanwhile. On
// failure the destination is as it was and the copy is removed.
void PutInPlace(FileCopy& copy, FirstFailure& failure) {
    // A close that reports an error may have lost written data.
    failure.Step(copy.temp.Close(), "the copy's close reports an error");
    // The replaced file keeps a second name until the run commits or is undone.
    if (!failure.Failed() && copy.bKeepBackup && copy.site.destination == PLACED_FILE) {
        // A backup name of a file that another program took since the run's
        // check could not be removed again while it holds the file: such a
        // file is left alone, and the update is undone whole.
        if (FileInUse(copy.szDest)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            failure.Step(false, "another program took it since the check");
        } else {
            failure.Step(MakeBackupName(copy.szDest, copy.szBackup) != FALSE,
                         "what it replaces cannot be kept as a backup");
        }
    }
    const bool bStood = copy.site.destination != PLACED_NOTHING;
    if (!failure.Failed()) {
        if (failure.Step(MoveFileExA(copy.szTemp, copy.szDest, bStood ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE,
                         "the copy cannot be moved over it")) {
            return;
        }
        // A file that another program took after the run's check refuses its
        // replace as a file denied to the user would: the log says which it is.
        if (copy.site.destination == PLACED_FILE && FileInUse(copy.szDest)) failure.Because(ERROR_SHARING_VIOLATION);
    }
    GiveUp(copy);
}

// The folder that the files being installed go to, one after another: its
// way held once for the files that follow each other in it, and whether it
// was found to stand and take new files. Forgotten before a folder is made.
struct FolderInUse {
    CFolderWay ways;
    std::string strTakesFiles;
    void Forget() {
        ways.Release();
        strTakesFiles.clear();
    }
};

// Starts the install of one file: the source is opened first (a missing one
// leaves the installed file as it is, and an open one is a file), what stands
// at the site decides (PlanEntry), and for a file the rule lets through its
// copy is made. Null, and why in failure, at the first problem.
std::unique_ptr<FileCopy> StartFile(bool bKeepBackup, const FileEntry& entry, uint32_t nIndex, const char* szDest,
                                    const char* szSource, const CatalogPatch* pPatch, const char* szInstallDir,
                                    FolderInUse& folder, FirstFailure& failure) {
    std::unique_ptr<FileCopy> copy(new FileCopy(szDest, szSource, entry, folder.ways.To(szDest)));
    copy->pPatch = pPatch;
    copy->nStart = MonotonicMilliseconds();
    KnownSite known;
    known.bSourceOpen = copy->source.Open(szSource, 0) != FALSE;
    const DWORD dwOpenError = GetLastError();
    char szFolder[MAX_PATH];
    ParentDirectory(szFolder, szDest);
    known.bFolderTakesFiles = folder.strTakesFiles == szFolder;
    copy->site = ProbeEntrySite(entry, szInstallDir, szDest, szSource, *copy->way, known);
    if (copy->site.bParentFolderExists && copy->site.bFolderWritable) folder.strTakesFiles = szFolder;
    const EntryOutcome outcome = PlanEntry(entry, copy->site);
    copy->bKeepBackup = bKeepBackup;
    if (!failure.Step(!IsFailure(outcome), DescribeOutcome(outcome), false) ||
        !failure.Step(!bKeepBackup || StepBackupPath(szInstallDir, copy->strPath, nIndex, copy->szBackup),
                      "no backup can be named in its folder", false)) {
        return nullptr;
    }
    SetLastError(dwOpenError);
    if (!failure.Step(known.bSourceOpen, "the source " + CRunLog::QuotePath(szSource) + " cannot be opened")) {
        return nullptr;
    }
    // A patch applies to the installed file itself, never to what a link reaches.
    if (pPatch != nullptr &&
        (!failure.Step(copy->site.destination == PLACED_FILE && !copy->site.bDestinationIsLink,
                       "the installed file that its patch applies to is not there", false) ||
         !failure.Step(copy->base.Open(szDest, 0), "the installed file that its patch applies to cannot be read"))) {
        return nullptr;
    }
    if (!OpenCopy(*copy, nIndex, szInstallDir, failure)) return nullptr;
    return copy;
}

// Copies the file in chunks into its copy, checks and readies it, up to its
// writeback. False, the copy removed and why in failure, at the first problem.
bool FillCopy(FileCopy& copy, ProgressControls& controls, ContentCheck& check, FirstFailure& failure) {
    if (CopyChunks(copy, controls, check, failure)) {
        CheckContent(copy, failure);
        ReadyCopy(copy, failure);
    }
    if (!failure.Failed()) return true;
    GiveUp(copy);
    return false;
}

// Copies made whole that wait to reach the disk together and only then
// replace their destinations, in the update's order: one flush for many
// files instead of one each. Bounded, so that a Cancel stays quick and few
// files stay open.
class CopyBatch {
public:
    CopyBatch(UninstallMerge& merge, CRunLog* pLog) : m_merge(merge), m_pLog(pLog) {}
    // What is still pending when the install stops is removed, never put in place.
    ~CopyBatch() { Drop(0); }
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    bool Full() const { return m_copies.size() >= kMaxFiles || m_nBytes >= kMaxBytes; }
    // Whether a file of nBytes copies long enough that the files before it
    // go in first rather than wait for it.
    static bool Long(uint64_t nBytes) { return nBytes >= kMaxBytes / 4; }
    // Whether strPath is a pending copy's path, lies below it or above it:
    // its site must be judged after that copy is in place.
    bool Touches(const std::string& strPath) const {
        for (const std::unique_ptr<FileCopy>& copy : m_copies) {
            const std::string& strPending = copy->strPath;
            const std::string& strShort = strPending.size() < strPath.size() ? strPending : strPath;
            const std::string& strLong = strPending.size() < strPath.size() ? strPath : strPending;
            const std::string strHead = strLong.substr(0, strShort.size());
            if (SameUninstallPath(strHead.c_str(), strShort.c_str()) &&
                (strLong.size() == strShort.size() || strLong[strShort.size()] == '\\')) {
                return true;
            }
        }
        return false;
    }
    void Add(std::unique_ptr<FileCopy> copy, const FileEntry& entry) {
        m_nBytes += copy->temp.m_nLength;
        m_entries.push_back(entry);
        m_copies.push_back(std::move(copy));
    }

    // Puts every pending copy on the disk together, then each in place, in
    // order, each recorded as it goes; false at the first that fails, whose
    // copy and those after it are removed.
    bool Finish() {
        if (m_copies.empty()) return true;
        std::vector<HANDLE> handles;
        for (const std::unique_ptr<FileCopy>& copy : m_copies) handles.push_back(copy->temp.m_hFile);
        if (!FlushFilesTogether(handles.data(), static_cast<DWORD>(handles.size()))) {
            const DWORD dwError = GetLastError();
            NotInstalled(m_pLog, m_copies[0]->szDest, "the copy cannot be flushed to the disk", dwError);
            Drop(0);
            return false;
        }
        for (size_t i = 0; i < m_copies.size(); ++i) {
            FileCopy& copy = *m_copies[i];
            FirstFailure failure;
            PutInPlace(copy, failure);
            if (failure.Failed()) {
                NotInstalled(m_pLog, copy.szDest, failure.What(), failure.Error());
                Drop(i + 1);
                return false;
            }
            m_merge.Merge(m_entries[i], false);
            if (m_pLog != nullptr) {
                m_pLog->Write("file " + CRunLog::QuotePath(copy.szDest) + ": " + std::to_string(copy.temp.m_nLength) +
                              " bytes, " + (copy.pPatch != nullptr ? "made by its patch, " : "") +
                              (copy.pExpected != nullptr ? "as the catalog lists, " : "") +
                              (copy.site.destination != PLACED_NOTHING ? "replaced" : "new") + ", " +
                              std::to_string(MonotonicMilliseconds() - copy.nStart) + " ms");
            }
        }
        m_copies.clear();
        m_entries.clear();
        m_nBytes = 0;
        return true;
    }

private:
    static const size_t kMaxFiles = 64;
    static const uint64_t kMaxBytes = uint64_t(64) << 20;

    // Removes the pending copies from the nFirst-th on, and forgets them all.
    void Drop(size_t nFirst) {
        for (size_t i = nFirst; i < m_copies.size(); ++i) GiveUp(*m_copies[i]);
        m_copies.clear();
        m_entries.clear();
        m_nBytes = 0;
    }

    UninstallMerge& m_merge;
    CRunLog* m_pLog;
    std::vector<std::unique_ptr<FileCopy>> m_copies;
    std::vector<FileEntry> m_entries;
    uint64_t m_nBytes = 0;
};

// The path of what a file entry is made from: its patch where one makes it,
// else its copy in the data folder; false when it does not fit.
bool SourcePath(char (&szSource)[MAX_PATH], const char* szDataDir, const FileEntry& entry, const CatalogPatch* pPatch,
                const PatchSources* pPatches) {
    if (pPatch == nullptr) return JoinPath(szSource, szDataDir, entry.szPath);
    return JoinPath(szSource, pPatches->strPatchDir.c_str(), PatchFileName(pPatch->nFile).c_str());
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

uint32_t PercentOfSize(uint64_t nDone, uint64_t nSize) {
    if (nSize > UINT32_MAX) return static_cast<uint32_t>(nDone / (nSize / 100));
    return ProgressPercent(static_cast<uint32_t>(nDone), static_cast<uint32_t>(nSize));
}

bool CheckSources(const char* szDataDir, const PatchSources* pPatches, CRunLog* pLog) {
    char szSource[MAX_PATH];
    CFile source;
    size_t nFile = 0;
    for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
        const FileEntry& entry = g_pUpdateEntries[i];
        if (IsDirectoryEntry(entry)) continue;
        const CatalogPatch* pPatch = pPatches != nullptr ? pPatches->For(nFile) : nullptr;
        ++nFile;
        if (!SourcePath(szSource, szDataDir, entry, pPatch, pPatches)) {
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
                    const std::vector<CatalogFile>* pCatalog, const std::vector<bool>* pKeepBackup,
                    const PatchSources* pPatches) {
    char szDest[MAX_PATH];
    char szSource[MAX_PATH];
    char szStatus[MAX_PATH];
    CreateDirectoryChain(szInstallDir);
    UninstallMerge merge;
    ProgressControls controls(hwndProgress);
    ContentCheck check;
    if (pCatalog != nullptr) {
        check.pCatalog = pCatalog;
        check.buffer.reset(new unsigned char[COPY_CHUNK_SIZE]);
    }
    FolderInUse folder;
    size_t nFile = 0;  // the file entries before this one
    // Whatever stops the install, the files copied whole before it go in first.
    CopyBatch batch(merge, pLog);
    for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
        const FileEntry& entry = g_pUpdateEntries[i];
        if (!JoinPath(szDest, szInstallDir, entry.szPath)) {
            batch.Finish();
            return NotInstalled(pLog, entry.szPath, "its path in the install folder is too long", ERROR_SUCCESS);
        }
        if (IsDirectoryEntry(entry)) {
            // Recorded in the update's order: after the files before it.
            if (!batch.Finish()) return false;
            folder.Forget();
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
        // Only a file with a catalog record can be checked after its patch.
        const CatalogPatch* pPatch = pPatches != nullptr && pCatalog != nullptr ? pPatches->For(nFile) : nullptr;
        ++nFile;
        if (!SourcePath(szSource, szDataDir, entry, pPatch, pPatches) ||
            !FormatText(szStatus, sizeof szStatus, kCopyingFormat, entry.szPath)) {
            batch.Finish();
            return NotInstalled(pLog, szDest, "its source path is too long", ERROR_SUCCESS);
        }
        if (pCatalog != nullptr && check.nNext >= pCatalog->size()) {
            batch.Finish();
            return NotInstalled(pLog, szDest, "the update's catalog lists fewer files", ERROR_SUCCESS);
        }
        const std::string strPath(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
        if ((batch.Full() || batch.Touches(strPath)) && !batch.Finish()) return false;
        const bool bKeepBackup = pKeepBackup != nullptr && i < pKeepBackup->size() && (*pKeepBackup)[i];
        FirstFailure failure;
        std::unique_ptr<FileCopy> copy =
            StartFile(bKeepBackup, entry, i, szDest, szSource, pPatch, szInstallDir, folder, failure);
        // A long copy keeps none waiting: the files before it go in before its name shows.
        const uint64_t nMade = pPatch != nullptr ? (*pCatalog)[check.nNext].nSize : copy ? copy->source.m_nLength : 0;
        if (copy && CopyBatch::Long(nMade) && !batch.Finish()) {
            GiveUp(*copy);
            return false;
        }
        controls.SetStatus(szStatus);
        // Before each file but the first entry too, so that Cancel is seen
        // however small the files; after the file's name shows, as the dialog
        // then answers with it.
        if (i > 0) {
            PumpOneMessage();
            if (g_bCancel == 1) {
                if (copy) GiveUp(*copy);
                batch.Finish();
                if (pLog != nullptr) pLog->Write("cancelled before " + CRunLog::Quote(entry.szPath));
                return false;
            }
        }
        if (!copy || !FillCopy(*copy, controls, check, failure)) {
            // Told after the files before it are in place, in the update's order.
            if (!batch.Finish()) return false;
            return NotInstalled(pLog, szDest, failure.What(), failure.Error());
        }
        batch.Add(std::move(copy), entry);
    }
    return batch.Finish();
}
