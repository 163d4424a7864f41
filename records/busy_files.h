// The files that a run is about to replace or remove and that other
// programs use now (files_in_use.h), found before the run changes anything.
#pragma once

#include <string>
#include <vector>

#include "install_plan.h"
#include "removals.h"

struct Journal;
struct JournalStep;

// Whether the step replaces or removes a file that stands before the run:
// the steps whose files are looked at for being in use.
bool ReplacesOrRemovesAFile(const JournalStep& step);
// The same in a preview's terms: an entry that replaces a file (by the same
// bytes too; a later entry of a path already replaced by an earlier one
// replaces the run's own file), a removal that removes a file.
bool ReplacesOrRemovesAFile(EntryOutcome outcome);
bool ReplacesOrRemovesAFile(const std::string& strRemoval, RemovalOutcome outcome);

// The paths, relative to szInstallDir (ending with a backslash), of the
// files that the plan's steps replace or remove and that are in use, in the
// plan's order. Each is reached as the run reaches it; one that cannot be
// reached, or is too long to name, is left to fail at its own step.
std::vector<std::string> FilesInUse(const char* szInstallDir, const Journal& plan);
