// The journal of one run in the install folder (journal_format.h): held by
// the run alone, so that two runs never work on one install at once; written
// once before the first change; and, when a run was stopped by a kill or a
// power cut, read by the next run, which first finishes or undoes it.
#pragma once

#include <string>
#include <vector>

#include "journal_format.h"
#include "winapi.h"

class CRunLog;
struct CatalogFile;
struct FileEntry;

// JOURNAL_NONE: the journal's name does not fit after the install folder
// (MAX_PATH); the run keeps none, and Write and Finish do nothing.
// JOURNAL_ABSENT: there is none, and none was to be made.
enum JournalOpening { JOURNAL_OPENED, JOURNAL_HELD, JOURNAL_FAILED, JOURNAL_NONE, JOURNAL_ABSENT };

// The names a step's files take beside its destination (in the folder that
// CopyFolderFor chooses): its copy, "~u" with six hex digits and ".tmp", and
// its backup, the same with ".bak". False when they do not fit MAX_PATH.
bool StepCopyPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szCopy)[MAX_PATH]);
bool StepBackupPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szBackup)[MAX_PATH]);
// A removed file's or folder's backup lies in the install folder itself, so
// that the folder that held it can be removed too.
bool RemovalBackupPath(const char* szInstallDir, uint32_t nNumber, char (&szBackup)[MAX_PATH]);
// The room for the new uninstall manifest (manifest_replacement.h) beside the
// manifest at szManifestPath: "~uFFFFFF.tmp".
bool ReservationPath(const char* szManifestPath, char (&szReservation)[MAX_PATH]);

// What a run will change, from what stands in the install folder now: the
// folders that directory entries make, each file entry as new or replaced
// (numbered by its index; with the catalog's size and hash), and for a whole
// update the removals (numbered after the entries and the record) and the
// release record (numbered by the entry count, its bytes strRecord). Also
// which file entries keep a backup of what they replace (bKeepBackup[i]):
// in a whole update, the first entry of each path that replaces a file.
// A name the run would give its own files that is taken already is named in
// strNameInUse: the run must then not go on.
struct RunPlan {
    Journal journal;
    std::vector<bool> keepBackup;
    std::string strNameInUse;  // a name the run would give a file of its own, which something has already
};
RunPlan PlanRun(const char* szInstallDir, const FileEntry* pEntries, uint32_t nCount,
                const std::vector<CatalogFile>* pCatalog, bool bWhole, const std::vector<std::string>& removals,
                const std::string& strRecord);

// Whether the run of journal replaced the uninstall manifest at
// szManifestPath (its commit, after which it is kept, never undone): the
// manifest there has the content of the journal's commit mark. Unknown when
// the manifest cannot be read.
enum CommitState { COMMIT_NOT_MADE, COMMIT_MADE, COMMIT_UNKNOWN };
CommitState RunCommitState(const char* szManifestPath, const Journal& journal);

// Puts on the disk what the run of journal changed in the install's folders
// (each folder where a step made, moved, named or removed something, once),
// so that what its commit or the journal's removal depends on survives a
// power cut. False when one cannot be flushed; the log says which.
bool FlushRunFolders(const char* szInstallDir, const Journal& journal, CRunLog* pLog);

// Brings the install back to what it was before the run that wrote journal:
// in reverse order, replaced and removed files and removed folders come back
// from their backups (with their attributes; a folder with its mode and
// owner), new files that hold what the step put there and the folders the
// run made (when empty) are removed, with the copies, the manifest's
// reservation and the manifest's attributes; then the folders are flushed.
// What the product saved since the run (a file that is neither what stood
// there nor what the run put there, a file in a folder the run made) is kept
// as it is, and the log says so. False when something could not be brought
// back; the log says what.
bool UndoRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, CRunLog* pLog);

// Keeps what the run installed and removes what it left: its copies, its
// backups (only files and folders that are the ones the steps kept; a
// folder's only when empty), and the manifest's reservation; a manifest that
// was not replaced (bCommitted false) gets back its attributes; then the
// folders are flushed. False when something could not be removed.
bool CompleteRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, bool bCommitted,
                 CRunLog* pLog);

// Finishes the run of journal, which was interrupted: a whole update that
// had not committed is undone; anything else is completed, and where an
// update without a release had not recorded what it installed (its entries
// up to the last one that shows it went in), that is recorded first. False
// when the run could not be finished; the log says what.
bool RecoverRun(const char* szInstallDir, const char* szManifestPath, const Journal& journal, CRunLog* pLog);

class CUpdateJournal {
public:
    CUpdateJournal() = default;
    // A journal with no plan pending is removed; one whose run has not
    // finished stays for the next run.
    ~CUpdateJournal();
    CUpdateJournal(const CUpdateJournal&) = delete;
    CUpdateJournal& operator=(const CUpdateJournal&) = delete;

    // Opens the journal for this run alone, with bCreate making it where
    // there is none, and reads what an interrupted run left in it. Its name
    // is szStored (the install folder as the registry holds it) followed by
    // Updatejournal.dat, as the uninstall manifest's is: in the install
    // folder, or beside it with the folder's name before it where the folder
    // was stored without its final backslash. The run's paths are under
    // szInstallDir (ending with a backslash).
    JournalOpening Open(const char* szStored, const char* szInstallDir, bool bCreate);
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    // The system's error of a failed Open.
    DWORD LastError() const { return m_dwError; }
    // Open failed because what stands at the journal's name is not the
    // program's own (OpenRunJournal): it is neither followed nor removed.
    bool NotTheProgramsOwn() const {
        return m_dwError == ERROR_CANT_ACCESS_FILE || m_dwError == ERROR_INVALID_OWNER || m_dwError == ERROR_INVALID_ACL;
    }

    // An interrupted run's journal was found (a run stopped before its end).
    bool Interrupted() const { return m_bLeft; }

    // Finishes the interrupted run (RecoverRun), then empties the journal. A
    // journal that was not written whole announced no change, and is only
    // emptied. False when the run could not be finished; the journal then
    // stays.
    bool Recover(const char* szManifestPath, CRunLog* pLog);

    // Writes the plan and flushes it and its folder to the disk, before the
    // first change.
    bool Write(const Journal& journal);

    // Appends the commit mark (journal_format.h) for a manifest with that
    // content and flushes it: just before the run replaces the manifest.
    bool MarkCommit(const Sha256Digest& manifestHash);

    // The run is over: the journal is emptied and removed.
    void Finish();

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    char m_szPath[MAX_PATH] = {};
    char m_szInstallDir[MAX_PATH] = {};
    bool m_bLeft = false;       // an interrupted run's journal was found
    bool m_bLeftWhole = false;  // and read whole, into m_left
    Journal m_left;
    std::string m_strLeftWhy;   // why it was not
    bool m_bPending = false;
    DWORD m_dwError = ERROR_SUCCESS;
};
