// What undoing and completing a run share: the facts of a step's site, the
// removal of what the run left (its copies, its kept files, the manifest's
// reservation), the manifest's attributes given back, the journal's lines in
// the log, and the flush of the folders the run changed.
#pragma once

#include <string>

#include "journal_format.h"
#include "winapi.h"

class CFolderWay;
class CRunLog;

// A folder itself, not a link to one.
bool IsPlainFolder(DWORD dwAttributes);
// Whether what stands at szPath is the one identified by expected.
bool IdentityIs(const char* szPath, const FileIdentity& expected);
// Whether the step writes a copy of its own (a new or replaced file).
bool MakesACopy(const JournalStep& step);

// Removes what stands at a file step's copy name: only a file (never a
// folder), a link as itself. Nothing stood there when the run began (PlanRun).
bool RemoveStepCopy(const char* szInstallDir, const JournalStep& step, CFolderWay& ways);
// Deletes a file the run kept; a read-only one has that attribute cleared
// first, as the system refuses to delete it otherwise.
BOOL DeleteKept(const char* szPath);
// The manifest's reservation, where it was left.
bool RemoveReservation(const char* szManifestPath, CRunLog* pLog);
// The attributes that the run cleared on the manifest, given back.
bool RestoreManifestAttributes(const char* szManifestPath, const Journal& journal, CRunLog* pLog);

// "journal: " and strLine in the log; JournalFailed adds the path, what
// failed and the last error, and returns false.
void JournalNote(CRunLog* pLog, const std::string& strLine);
bool JournalFailed(CRunLog* pLog, const char* szPath, const char* pszWhat);

// Puts on the disk what the run of journal changed in the install's folders
// (each folder where a step made, moved, named or removed something, once),
// so that what its commit or the journal's removal depends on survives a
// power cut. False when one cannot be flushed; the log says which.
bool FlushRunFolders(const char* szInstallDir, const Journal& journal, CRunLog* pLog);
