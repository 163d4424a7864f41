// Undoing an unfinished run of a whole update (journal_format.h).
#pragma once

#include "journal_format.h"

class CRunLog;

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
