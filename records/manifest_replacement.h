// The rewrite of Uninstallinf.dat as one owner, from the room reserved for it
// before anything is installed to the replace of the old manifest, so that no
// step can be forgotten and whatever is still held is rolled back.
#pragma once

#include "file.h"
#include "sha256.h"
#include "temp_file.h"
#include "winapi.h"

class CManifestReplacement {
public:
    CManifestReplacement();
    // Rolls back what is still held: the reservation is removed and the
    // manifest gets back the attributes that were cleared for it.
    ~CManifestReplacement();
    CManifestReplacement(const CManifestReplacement&) = delete;
    CManifestReplacement& operator=(const CManifestReplacement&) = delete;

    // Before anything is installed: makes sure that szPath, the existing
    // manifest, can be replaced (its read-only, hidden or system attributes
    // are cleared, until the commit or the rollback; no other program holds it
    // open without letting it be deleted), then creates a file of the
    // program's own in the manifest's folder (temp_file.h), fills it to the
    // largest size the rewrite can need (header and room for every uninstall
    // and update record) and flushes it, so that a disk that fills during the
    // install still leaves room to record what was installed. False when any
    // step fails; nothing is then left behind and the attributes are back.
    // With szReservation, the file is made at that name (none may stand there).
    bool Reserve(const char* szPath, const char* szReservation = nullptr);

    // Writes the uninstall header and its records over the reservation, cuts
    // the file to them, gives it what the manifest is besides its content
    // (owner, permissions), flushes and closes it, and only then moves it over
    // the manifest and flushes the folder. True when the new manifest is in
    // place and on the disk. When a step before the move fails, the old
    // manifest stays as it was (attributes too) and the reservation is removed;
    // when only the folder's flush fails, the new manifest is in place but may
    // not survive a power cut, and the result is false as well.
    bool Commit() { return Prepare() && Replace(); }

    // Commit in two parts, so that a journal can note the new manifest's
    // content between them: Prepare writes, flushes and closes the new
    // manifest (Content then gives its SHA-256); Replace moves it over the old
    // one. A failed Prepare rolls back as Commit does.
    bool Prepare();
    const Sha256Digest& Content() const { return m_content; }
    bool Replace();

    // Gives the rewrite up, as the destructor would: the old manifest stays.
    void Abandon() { RollBack(); }

    // The system's error code of the step that failed last.
    DWORD LastError() const { return m_dwError; }

private:
    void RollBack();
    // Notes the system's error, rolls back, and returns false.
    bool Fail();

    CFile m_file;
    TemporaryFiles m_temporaries;
    char m_szPath[MAX_PATH];
    char m_szTempPath[MAX_PATH];
    bool m_bHeld;                  // the reservation exists and is the program's
    bool m_bPrepared = false;      // it holds the new manifest, flushed and closed
    Sha256Digest m_content = {};
    DWORD m_dwClearedAttributes;   // the manifest's attributes before they were cleared; 0: none were
    DWORD m_dwError;
};
