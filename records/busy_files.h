// The files that a run is about to replace or remove and that other
// programs use now (files_in_use.h), found before the run changes anything.
#pragma once

#include <string>
#include <vector>

struct Journal;
struct JournalStep;

// Whether the step replaces or removes a file that stands before the run:
// the steps whose files are looked at for being in use.
bool ReplacesOrRemovesAFile(const JournalStep& step);

// The paths, relative to szInstallDir (ending with a backslash), of the
// files that the plan's steps replace or remove and that are in use, in the
// plan's order. Each is reached as the run reaches it; one that cannot be
// reached, or is too long to name, is left to fail at its own step.
std::vector<std::string> FilesInUse(const char* szInstallDir, const Journal& plan);
