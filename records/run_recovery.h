// Ending a run: keeping what it installed and removing what it left, and
// finishing one that a kill or a power cut interrupted (journal_format.h).
#pragma once

#include "journal_format.h"

class CRunLog;

// Whether the run of journal replaced the uninstall manifest at
// szManifestPath (its commit, after which it is kept, never undone): the
// manifest there has the content of the journal's commit mark. Unknown when
// the manifest cannot be read.
enum CommitState { COMMIT_NOT_MADE, COMMIT_MADE, COMMIT_UNKNOWN };
CommitState RunCommitState(const char* szManifestPath, const Journal& journal);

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
