#include "update_journal.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "file.h"
#include "file_names.h"
#include "file_services.h"
#include "folder_way.h"
#include "install_plan.h"
#include "interrupted_record.h"
#include "manifest_format.h"
#include "path.h"
#include "removals.h"
#include "replace_attributes.h"
#include "run_log.h"
#include "sha256.h"
#include "update_catalog.h"

namespace {

// The journal's bytes as the handle gives them, from where it stands.
class HandleSource : public JournalSource {
public:
    explicit HandleSource(HANDLE hFile) : m_hFile(hFile) {}
    bool Take(void* pBytes, size_t nCount) override {
        size_t nDone = 0;
        while (nDone < nCount) {
            DWORD dwRead = 0;
            const size_t nWant = nCount - nDone < (1u << 20) ? nCount - nDone : (1u << 20);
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

bool Join(char (&szOut)[MAX_PATH], const char* pszHead, const std::string& strTail) {
    const size_t nHead = std::strlen(pszHead);
    if (nHead + strTail.size() >= MAX_PATH) return false;
    std::memcpy(szOut, pszHead, nHead);
    std::memcpy(szOut + nHead, strTail.c_str(), strTail.size() + 1);
    return true;
}

bool StepFileName(const char* szFolder, uint32_t nNumber, const char* pszExtension, char (&szOut)[MAX_PATH]) {
    char szName[16];
    std::snprintf(szName, sizeof szName, "~u%06X%s", static_cast<unsigned>(nNumber & MAX_JOURNAL_STEPS), pszExtension);
    return Join(szOut, szFolder, szName);
}

bool StepFilePath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, const char* pszExtension,
                  char (&szOut)[MAX_PATH]) {
    char szDest[MAX_PATH];
    if (!Join(szDest, szInstallDir, strPath)) return false;
    char szFolder[MAX_PATH];
    CopyFolderFor(szDest, szInstallDir, szFolder);
    return StepFileName(szFolder, nNumber, pszExtension, szOut);
}

// Where the step's kept file lies.
bool BackupOf(const char* szInstallDir, const JournalStep& step, char (&szBackup)[MAX_PATH]) {
    if (step.kind == STEP_REMOVED_FILE || step.kind == STEP_REMOVED_FOLDER) {
        return RemovalBackupPath(szInstallDir, step.nNumber, szBackup);
    }
    return StepBackupPath(szInstallDir, step.strPath, step.nNumber, szBackup);
}

bool IsFolder(DWORD dwAttributes) {
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IdentityIs(const char* szPath, const FileIdentity& expected) {
    FileIdentity identity;
    return GetFileIdentity(szPath, &identity) && identity == expected;
}

// Whether the file at szPath has nSize bytes.
bool SizeIs(const char* szPath, uint64_t nSize) {
    CFile file;
    return file.Open(szPath, 0) && file.m_nLength == nSize;
}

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

bool MakesACopy(const JournalStep& step) { return step.kind == STEP_NEW_FILE || step.kind == STEP_REPLACED_FILE; }

// Removes what stands at a file step's copy name: only a file (never a
// folder), a link as itself. Nothing stood there when the run began (PlanRun).
bool RemoveCopy(const char* szInstallDir, const JournalStep& step, CFolderWay& ways) {
    if (!MakesACopy(step)) return true;
    char szCopy[MAX_PATH];
    if (!StepCopyPath(szInstallDir, step.strPath, step.nNumber, szCopy)) return true;
    // Nothing is done through a link on the way; a missing folder holds no copy.
    const std::shared_ptr<CHeldWay> way = ways.To(szCopy);
    if (!way->Held()) return !way->ThroughUntrustedLink();
    const DWORD dwAttributes = GetFileAttributesA(szCopy);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    return DeleteFileA(szCopy) != FALSE;
}

// Deletes a file the run kept; a read-only one has that attribute cleared
// first, as the system refuses to delete it otherwise.
BOOL DeleteKept(const char* szPath) {
    const DWORD dwAttributes = GetFileAttributesA(szPath);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesA(szPath, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return DeleteFileA(szPath);
}

void Note(CRunLog* pLog, const std::string& strLine) {
    if (pLog != nullptr) pLog->Write("journal: " + strLine);
}

bool Failed(CRunLog* pLog, const char* szPath, const char* pszWhat) {
    Note(pLog, CRunLog::QuotePath(szPath) + ": " + pszWhat + ": " + CRunLog::Error(GetLastError()));
    return false;
}

// The manifest's reservation, where it was left.
bool RemoveReservation(const char* szManifestPath, CRunLog* pLog) {
    char szReservation[MAX_PATH];
    if (!ReservationPath(szManifestPath, szReservation)) return true;
    const DWORD dwAttributes = GetFileAttributesA(szReservation);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    return DeleteFileA(szReservation) || Failed(pLog, szReservation, "the manifest's reservation cannot be removed");
}

bool RestoreManifestAttributes(const char* szManifestPath, const Journal& journal, CRunLog* pLog) {
    if (journal.dwManifestAttributes == 0) return true;
    return SetFileAttributesA(szManifestPath, journal.dwManifestAttributes) ||
           Failed(pLog, szManifestPath, "its attributes cannot be given back");
}

bool UndoStep(const char* szInstallDir, const JournalStep& step, CRunLog* pLog) {
    char szPath[MAX_PATH];
    char szBackup[MAX_PATH];
    if (!Join(szPath, szInstallDir, step.strPath)) return true;
    // The way is held while the step acts: its copy and backup lie on it too.
    const CHeldWay way(szPath);
    if (way.ThroughUntrustedLink()) {
        return Failed(pLog, szPath, "nothing is done through a link on its way");
    }
    CFolderWay ways;
    bool bDone = RemoveCopy(szInstallDir, step, ways) || Failed(pLog, szPath, "its copy cannot be removed");
    ways.Release();
    const bool bBackupName = BackupOf(szInstallDir, step, szBackup);
    switch (step.kind) {
        case STEP_MADE_FOLDER:
            if (IsFolder(GetFileAttributesA(szPath)) && !RemoveDirectoryA(szPath)) {
                // Something that is not the run's went in since (the product
                // saved a file there): the folder stays with it, and the undo
                // goes on, so that no install is stuck on it.
                if (GetLastError() == ERROR_DIR_NOT_EMPTY) {
                    Note(pLog, CRunLog::QuotePath(szPath) + ": the folder the update made is kept: it holds what is not the update's");
                } else {
                    bDone = Failed(pLog, szPath, "the folder the update made cannot be removed");
                }
            }
            break;
        case STEP_NEW_FILE:
            // Only the file that the update put there; anything else is the user's.
            switch (ContentAt(szPath, step)) {
                case CONTENT_THE_STEPS:
                    if (!DeleteFileA(szPath)) bDone = Failed(pLog, szPath, "the file the update made cannot be removed");
                    break;
                case CONTENT_UNREAD:
                    bDone = Failed(pLog, szPath, "cannot be read to tell whether the update made it");
                    break;
                case CONTENT_OTHER:
                    if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES) {
                        Note(pLog, CRunLog::QuotePath(szPath) + ": kept as it is: not what the update put there");
                    }
                    break;
            }
            break;
        case STEP_REPLACED_FILE:
        case STEP_REMOVED_FILE:
            if (bBackupName && IdentityIs(szBackup, step.before) && ChangedSince(szPath, step)) {
                // What the product saved there since the run is kept; what
                // the update replaced or removed is not brought back over it.
                Note(pLog, CRunLog::QuotePath(szPath) + ": kept as it is: changed since the update " +
                               (step.kind == STEP_REMOVED_FILE ? "removed it" : "replaced it"));
                if (!DeleteKept(szBackup)) bDone = Failed(pLog, szBackup, "a backup cannot be removed");
                break;
            }
            if (bBackupName && IdentityIs(szBackup, step.before)) {
                if (IdentityIs(szPath, step.before)) {
                    // Two names of the one file: the attributes come back below.
                    if (!DeleteKept(szBackup)) bDone = Failed(pLog, szBackup, "a backup cannot be removed");
                } else if (!MoveFileExA(szBackup, szPath, MOVEFILE_REPLACE_EXISTING)) {
                    bDone = Failed(pLog, szPath, "cannot be brought back from its backup");
                    break;
                }
            } else if (!IdentityIs(szPath, step.before)) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                bDone = Failed(pLog, szPath, "its backup is gone, it cannot be brought back");
                break;
            }
            if ((step.dwAttributes & REPLACE_CLEARED_ATTRIBUTES) && !SetFileAttributesA(szPath, step.dwAttributes)) {
                bDone = Failed(pLog, szPath, "its attributes cannot be given back");
            }
            break;
        case STEP_REMOVED_FOLDER:
            // The folder itself comes back from its backup name, with its
            // mode, owner and permissions; made anew only where that is gone.
            if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES) {
                if (bBackupName && IsFolder(GetFileAttributesA(szBackup)) && !RemoveDirectoryA(szBackup)) {
                    Note(pLog, CRunLog::QuotePath(szBackup) + ": kept: it holds what is not the update's");
                }
            } else if (bBackupName && IdentityIs(szBackup, step.before)) {
                if (!MoveFileExA(szBackup, szPath, 0)) bDone = Failed(pLog, szPath, "cannot be brought back from its backup");
            } else if (!CreateDirectoryA(szPath, nullptr)) {
                bDone = Failed(pLog, szPath, "the removed folder cannot be made again");
            }
            break;
    }
    return bDone;
}

// A file entry's step: replaced where a file (or a link) stands at its
// path now, with what identifies it; else new.
JournalStep FileStep(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, CFolderWay& ways) {
    JournalStep step;
    step.strPath = strPath;
    step.nNumber = nNumber;
    step.kind = STEP_NEW_FILE;
    char szPath[MAX_PATH];
    if (!Join(szPath, szInstallDir, strPath)) return step;
    const std::shared_ptr<CHeldWay> way = ways.To(szPath);
    FileIdentity identity;
    DWORD dwAttributes = INVALID_FILE_ATTRIBUTES;
    if (GetFileIdentity(szPath, &identity, &dwAttributes) && !IsFolder(dwAttributes)) {
        step.kind = STEP_REPLACED_FILE;
        step.before = identity;
        step.dwAttributes = dwAttributes;
    }
    return step;
}

// Every folder of a directory entry's chain that does not stand yet, shortest first.
void PlanFolders(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, std::set<std::string>& planned,
                 Journal& journal) {
    char szPath[MAX_PATH];
    for (size_t n = 1; n <= strPath.size(); ++n) {
        const bool bEnd = n == strPath.size();
        if (!bEnd && !(strPath[n] == '\\' && ByteTypeAt(strPath.c_str(), static_cast<unsigned int>(n)) == BYTE_SINGLE)) {
            continue;
        }
        std::string strFolder = strPath.substr(0, n);
        if (bEnd && strFolder.back() == '\\' &&
            ByteTypeAt(strFolder.c_str(), static_cast<unsigned int>(n - 1)) == BYTE_SINGLE) {
            strFolder.pop_back();
        }
        if (strFolder.empty() || !planned.insert("d" + strFolder).second) continue;
        if (!Join(szPath, szInstallDir, strFolder) || GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES) continue;
        JournalStep step;
        step.kind = STEP_MADE_FOLDER;
        step.nNumber = nNumber;
        step.strPath = strFolder;
        journal.steps.push_back(step);
    }
}

// A release's removals (numbered after the entries and the record) in the
// order they run, so that an undo brings back a folder before what it held,
// and its record, numbered by the entry count, last.
void PlanRelease(const char* szInstallDir, uint32_t nCount, const std::vector<std::string>& removals,
                 const std::string& strRecord, Journal& journal) {
    char szPath[MAX_PATH];
    for (const size_t nRemoval : RemovalOrder(removals)) {
        const uint32_t i = static_cast<uint32_t>(nRemoval);
        const std::string& strPath = removals[i];
        const bool bFolder = !strPath.empty() && strPath.back() == '\\';
        const std::string strName = bFolder ? strPath.substr(0, strPath.size() - 1) : strPath;
        if (strName.empty() || !Join(szPath, szInstallDir, strName)) continue;
        const DWORD dwAttributes = GetFileAttributesA(szPath);
        if (dwAttributes == INVALID_FILE_ATTRIBUTES) continue;
        JournalStep step;
        step.strPath = strName;
        step.nNumber = nCount + 1 + i;
        step.dwAttributes = dwAttributes;
        if (IsFolder(dwAttributes)) {
            if (!bFolder || !GetFileIdentity(szPath, &step.before)) continue;
            step.kind = STEP_REMOVED_FOLDER;
        } else {
            if (bFolder || !GetFileIdentity(szPath, &step.before)) continue;
            step.kind = STEP_REMOVED_FILE;
        }
        journal.steps.push_back(step);
    }
    CFolderWay ways;
    JournalStep record = FileStep(szInstallDir, RELEASE_RECORD_NAME, nCount, ways);
    record.nSize = strRecord.size();
    record.bContentKnown = Sha256Of(strRecord.data(), strRecord.size(), record.hash);
    journal.steps.push_back(record);
}

// Which of an interrupted run's entries went in, each told on its own: a
// power cut may keep a later entry's change and lose an earlier one's. A file
// entry went in where its path holds another file than before the run (where
// none stood: a file, of the catalog's size where it lists one); a directory
// entry where every folder the run made for it stands, or, where it made
// none, where an entry after it went in (the run had reached it). A later
// entry of a path shows nothing: the first one's file stands there.
std::vector<bool> EntriesInstalled(const char* szInstallDir, const Journal& journal) {
    const size_t nEntries = journal.entries.size();
    std::vector<bool> shown(nEntries, false);
    std::vector<bool> madeFolders(nEntries, false);  // the entry made a folder, and each one stands
    std::vector<bool> folderMissing(nEntries, false);
    std::set<std::string> seen;
    for (const JournalStep& step : journal.steps) {
        if (step.nNumber >= nEntries) continue;
        char szPath[MAX_PATH];
        if (!Join(szPath, szInstallDir, step.strPath)) continue;
        // What lies beyond a link on the way shows nothing of the run's.
        const CHeldWay way(szPath);
        const DWORD dwAttributes = way.Held() ? GetFileAttributesA(szPath) : INVALID_FILE_ATTRIBUTES;
        if (step.kind == STEP_MADE_FOLDER) {
            madeFolders[step.nNumber] = true;
            if (!IsFolder(dwAttributes)) folderMissing[step.nNumber] = true;
        } else if (MakesACopy(step) && seen.insert(step.strPath).second && dwAttributes != INVALID_FILE_ATTRIBUTES &&
                   !(dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            FileIdentity identity;
            if (step.kind == STEP_REPLACED_FILE) {
                shown[step.nNumber] = GetFileIdentity(szPath, &identity) && !(identity == step.before);
            } else {
                shown[step.nNumber] = !step.bContentKnown || SizeIs(szPath, step.nSize);
            }
        }
    }
    bool bLaterShown = false;
    for (size_t i = nEntries; i-- > 0;) {
        if (madeFolders[i]) {
            shown[i] = !folderMissing[i];
        } else if (!journal.entries[i].strPath.empty() && journal.entries[i].strPath.back() == '\\') {
            shown[i] = bLaterShown;
        }
        bLaterShown = bLaterShown || shown[i];
    }
    return shown;
}

// The entries that went in but those beyond a link on the way: what an
// uninstaller would remove is only ever inside the install folder.
std::vector<JournalEntry> ReachableEntries(const char* szInstallDir, const std::vector<JournalEntry>& entries,
                                           const std::vector<bool>& installed, CRunLog* pLog) {
    std::vector<JournalEntry> reachable;
    for (size_t i = 0; i < installed.size() && i < entries.size(); ++i) {
        if (!installed[i]) continue;
        char szPath[MAX_PATH];
        if (!Join(szPath, szInstallDir, entries[i].strPath)) continue;
        const CHeldWay way(szPath);
        if (way.ThroughUntrustedLink()) {
            Note(pLog, CRunLog::QuotePath(szPath) + ": not recorded, a link on its way");
            continue;
        }
        reachable.push_back(entries[i]);
    }
    return reachable;
}

}  // namespace

bool StepCopyPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szCopy)[MAX_PATH]) {
    return StepFilePath(szInstallDir, strPath, nNumber, ".tmp", szCopy);
}

bool StepBackupPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szBackup)[MAX_PATH]) {
    return StepFilePath(szInstallDir, strPath, nNumber, ".bak", szBackup);
}

bool RemovalBackupPath(const char* szInstallDir, uint32_t nNumber, char (&szBackup)[MAX_PATH]) {
    return StepFileName(szInstallDir, nNumber, ".bak", szBackup);
}

bool ReservationPath(const char* szManifestPath, char (&szReservation)[MAX_PATH]) {
    char szFolder[MAX_PATH];
    std::strcpy(szFolder, szManifestPath);
    AddTrailingBackslash(StripFileName(szFolder));
    return StepFileName(szFolder, MAX_JOURNAL_STEPS, ".tmp", szReservation);
}

CommitState RunCommitState(const char* szManifestPath, const Journal& journal) {
    if (!journal.bMarked) return COMMIT_NOT_MADE;
    CFile file;
    if (!file.Open(szManifestPath, 0)) {
        const DWORD dwError = GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? COMMIT_NOT_MADE : COMMIT_UNKNOWN;
    }
    Sha256Digest digest;
    if (!Sha256OfFile(file, digest)) return COMMIT_UNKNOWN;
    return digest == journal.manifestHash ? COMMIT_MADE : COMMIT_NOT_MADE;
}

bool FlushRunFolders(const char* szInstallDir, const Journal& journal, CRunLog* pLog) {
    std::set<std::string> flushed;
    bool bAll = true;
    const auto flushFolder = [&](const char* szFolder) {
        if (!flushed.insert(szFolder).second || FlushFolder(szFolder)) return;
        const DWORD dwError = GetLastError();
        // A folder that is gone (one the run made, undone) holds nothing to keep.
        if (dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_FILE_NOT_FOUND) return;
        bAll = Failed(pLog, szFolder, "its changes cannot be put on the disk");
    };
    const auto flush = [&](const char* szName) {
        char szFolder[MAX_PATH];
        flushFolder(ParentDirectory(szFolder, szName));
    };
    for (const JournalStep& step : journal.steps) {
        char szName[MAX_PATH];
        if (Join(szName, szInstallDir, step.strPath)) flush(szName);
        if (MakesACopy(step) && StepCopyPath(szInstallDir, step.strPath, step.nNumber, szName)) flush(szName);
        if ((step.kind == STEP_REMOVED_FILE || step.kind == STEP_REMOVED_FOLDER) && BackupOf(szInstallDir, step, szName)) {
            flush(szName);
            // A removed folder keeps under its backup name what moved out of it.
            if (step.kind == STEP_REMOVED_FOLDER && IsFolder(GetFileAttributesA(szName))) flushFolder(szName);
        }
    }
    return bAll;
}

RunPlan PlanRun(const char* szInstallDir, const FileEntry* pEntries, uint32_t nCount,
                const std::vector<CatalogFile>* pCatalog, bool bWhole, const std::vector<std::string>& removals,
                const std::string& strRecord) {
    RunPlan plan;
    plan.journal.bWhole = bWhole;
    plan.keepBackup.assign(nCount, false);
    std::set<std::string> planned;  // folders and files already in the plan
    CFolderWay ways;
    size_t nFile = 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        const FileEntry& entry = pEntries[i];
        const std::string strPath(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
        if (!bWhole) plan.journal.entries.push_back({entry.lAmount, entry.dwInfo, strPath});
        if (IsDirectoryEntry(entry)) {
            PlanFolders(szInstallDir, strPath, i, planned, plan.journal);
            continue;
        }
        JournalStep step = FileStep(szInstallDir, strPath, i, ways);
        if (pCatalog != nullptr && nFile < pCatalog->size()) {
            step.nSize = (*pCatalog)[nFile].nSize;
            step.hash = (*pCatalog)[nFile].hash;
            step.bContentKnown = true;
        }
        ++nFile;
        // A later entry of the same path replaces the first one's file: what
        // stood there before the run is kept by the first one's backup.
        if (!planned.insert("f" + strPath).second) {
            step.kind = STEP_NEW_FILE;
        } else if (bWhole && step.kind == STEP_REPLACED_FILE) {
            plan.keepBackup[i] = true;
        }
        plan.journal.steps.push_back(step);
    }
    if (bWhole) PlanRelease(szInstallDir, nCount, removals, strRecord, plan.journal);
    // The names the run will give its own files must be free: a file that
    // has one is not the run's, and an undo would take it for its own.
    const auto stands = [&ways](const char* szAt) {
        const std::shared_ptr<CHeldWay> way = ways.To(szAt);
        return GetFileAttributesA(szAt) != INVALID_FILE_ATTRIBUTES;
    };
    for (const JournalStep& step : plan.journal.steps) {
        char szName[MAX_PATH];
        if (MakesACopy(step) && StepCopyPath(szInstallDir, step.strPath, step.nNumber, szName) && stands(szName)) {
            plan.strNameInUse = szName;
        }
        const bool bKept = step.kind == STEP_REMOVED_FILE || step.kind == STEP_REMOVED_FOLDER ||
                           (step.kind == STEP_REPLACED_FILE && bWhole);
        if (bKept && BackupOf(szInstallDir, step, szName) && stands(szName)) plan.strNameInUse = szName;
    }
    return plan;
}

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

bool CompleteRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, bool bCommitted,
                 CRunLog* pLog) {
    bool bAll = true;
    // The steps of one folder follow each other: its way is held once for them.
    CFolderWay ways;
    for (const JournalStep& step : journal.steps) {
        char szBackup[MAX_PATH];
        if (!RemoveCopy(szInstallDir, step, ways)) bAll = Failed(pLog, step.strPath.c_str(), "its copy cannot be removed");
        if (!journal.bWhole ||
            (step.kind != STEP_REPLACED_FILE && step.kind != STEP_REMOVED_FILE && step.kind != STEP_REMOVED_FOLDER)) {
            continue;
        }
        if (!BackupOf(szInstallDir, step, szBackup)) continue;
        // A folder is removed with no way kept into it.
        if (step.kind == STEP_REMOVED_FOLDER) ways.Release();
        const std::shared_ptr<CHeldWay> way = ways.To(szBackup);
        if (!way->Held()) continue;
        if (step.kind == STEP_REMOVED_FOLDER) {
            // Removed only empty, whichever folder has the program's name: one
            // into which something went since is kept with it.
            if (IsFolder(GetFileAttributesA(szBackup)) && !RemoveDirectoryA(szBackup)) {
                Note(pLog, CRunLog::QuotePath(szBackup) + ": a removed folder's backup is kept: " +
                               CRunLog::Error(GetLastError()));
            }
        } else if (IdentityIs(szBackup, step.before) && !DeleteKept(szBackup)) {
            bAll = Failed(pLog, szBackup, "a backup cannot be removed");
        }
    }
    if (!RemoveReservation(szManifestPath, pLog)) bAll = false;
    if (!bCommitted && !RestoreManifestAttributes(szManifestPath, journal, pLog)) bAll = false;
    if (!FlushRunFolders(szInstallDir, journal, pLog)) bAll = false;
    return bAll;
}

CUpdateJournal::~CUpdateJournal() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    if (!m_bPending) {
        Finish();
        return;
    }
    CloseHandle(m_hFile);
}

JournalOpening CUpdateJournal::Open(const char* szStored, const char* szInstallDir, bool bCreate) {
    std::strcpy(m_szInstallDir, szInstallDir);
    if (!Join(m_szPath, szStored, JOURNAL_NAME)) return JOURNAL_NONE;
    m_hFile = OpenRunJournal(m_szPath, bCreate ? TRUE : FALSE);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_dwError = GetLastError();
        if (!bCreate && (m_dwError == ERROR_FILE_NOT_FOUND || m_dwError == ERROR_PATH_NOT_FOUND)) return JOURNAL_ABSENT;
        return m_dwError == ERROR_SHARING_VIOLATION ? JOURNAL_HELD : JOURNAL_FAILED;
    }
    DWORD dwHigh = 0;
    const DWORD dwLow = GetFileSize(m_hFile, &dwHigh);
    const uint64_t nSize = (static_cast<uint64_t>(dwHigh) << 32) | dwLow;
    if (dwLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        m_dwError = GetLastError();
        return JOURNAL_FAILED;
    }
    // Read piece by piece as it is checked: no more than what holds up is read.
    m_bLeft = nSize > 0;
    if (m_bLeft) {
        HandleSource source(m_hFile);
        m_bLeftWhole = ReadJournal(source, nSize, m_left, m_strLeftWhy);
    }
    return JOURNAL_OPENED;
}

bool RecoverRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, CRunLog* pLog) {
    const CommitState commit = RunCommitState(szManifestPath, journal);
    const std::string strRun = "an interrupted update of " + std::to_string(journal.steps.size()) + " steps: ";
    if (commit == COMMIT_UNKNOWN) {
        Failed(pLog, szManifestPath, "cannot be read to tell whether the interrupted update was recorded");
        return false;
    }
    const bool bCommitted = commit == COMMIT_MADE;
    if (journal.bWhole && !bCommitted) {
        const bool bUndone = UndoRun(szInstallDir, szManifestPath, journal, pLog);
        Note(pLog, strRun + (bUndone ? "undone" : "could not be undone whole"));
        return bUndone;
    }
    // Not recorded by the run: what it installed is recorded now, in the
    // room its manifest's reservation took, which goes first.
    const std::vector<bool> installed = bCommitted ? std::vector<bool>() : EntriesInstalled(szInstallDir, journal);
    size_t nInstalled = 0;
    for (const bool bInstalled : installed) nInstalled += bInstalled ? 1 : 0;
    const std::string strInstalled = std::to_string(nInstalled) + " of its " + std::to_string(journal.entries.size()) +
                                     " entries went in";
    if (nInstalled > 0) {
        char szReservation[MAX_PATH];
        const std::vector<JournalEntry> recorded = ReachableEntries(szInstallDir, journal.entries, installed, pLog);
        if (!ReservationPath(szManifestPath, szReservation) || !RemoveReservation(szManifestPath, pLog) ||
            !RestoreManifestAttributes(szManifestPath, journal, pLog) ||
            !RecordInterruptedEntries(szManifestPath, szReservation, recorded, recorded.size(), pLog)) {
            Note(pLog, strRun + strInstalled + " and could not be recorded");
            return false;
        }
    }
    const bool bDone = CompleteRun(szInstallDir, szManifestPath, journal, bCommitted || nInstalled > 0, pLog);
    Note(pLog, strRun +
                   (bCommitted ? "it was recorded" : nInstalled > 0 ? strInstalled + " and are recorded" : "it installed nothing") +
                   (bDone ? "; what it left is removed" : "; not everything it left could be removed"));
    return bDone;
}

bool CUpdateJournal::Recover(const char* szManifestPath, CRunLog* pLog) {
    bool bDone = true;
    if (!m_bLeftWhole) {
        // Written before any change, so a journal that did not reach the
        // disk whole announced none.
        Note(pLog, "an interrupted update's journal: " + m_strLeftWhy + "; nothing had been changed");
    } else {
        bDone = RecoverRun(m_szInstallDir, szManifestPath, m_left, pLog);
    }
    // Kept for the next run, as it was.
    if (!bDone) {
        m_bPending = true;
        return false;
    }
    m_bLeft = false;
    SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN);
    return SetEndOfFile(m_hFile) != FALSE;
}

bool CUpdateJournal::Write(const Journal& journal) {
    if (m_hFile == INVALID_HANDLE_VALUE) return true;
    std::string strBytes;
    if (!JournalBytes(journal, strBytes)) {
        m_dwError = GetLastError();
        return false;
    }
    if (SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(m_hFile)) {
        m_dwError = GetLastError();
        return false;
    }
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
