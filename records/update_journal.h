// The journal of one run in the install folder (journal_format.h): held by
// the run alone, so that two runs never work on one install at once; written
// once before the first change; and, when a run was stopped by a kill or a
// power cut, read by the next run, which first finishes or undoes it.
#pragma once

#include "journal_format.h"
#include "winapi.h"

class CRunLog;

// JOURNAL_NONE: the journal's name does not fit after the install folder
// (MAX_PATH); the run keeps none, and Write and Finish do nothing.
// JOURNAL_ABSENT: there is none, and none was to be made.
enum JournalOpening { JOURNAL_OPENED, JOURNAL_HELD, JOURNAL_FAILED, JOURNAL_NONE, JOURNAL_ABSENT };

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

    // Finishes the interrupted run (RecoverRun, run_recovery.h), then empties the journal. A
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
