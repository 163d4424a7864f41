// Writing the installed release's record (release_record.h) into the install
// folder as the last file of an update.
#pragma once

#include "release_record.h"
#include "winapi.h"

// Writes record as Updaterelease.dat in szInstallDir (ending with a
// backslash): into a new file of the program's own at szTemp (the name the
// run's journal gives it), flushed, then moved over any record before, the
// folder flushed. False with the system's error in dwError when a step
// fails; nothing of the program's own is then left, and the record before is
// as it was unless only the folder's flush failed (the new one is then in place).
bool WriteReleaseRecord(const char* szInstallDir, const ReleaseRecord& record, const char* szTemp, DWORD& dwError);

// The record as a whole update's last step, numbered nStep in its journal
// (run_plan.h): the record before is kept under the step's backup name, the
// new one written through the step's copy name, then listed in the uninstall
// table (merge.h). False with the system's error in dwError when a step fails.
bool PutReleaseRecord(const char* szInstallDir, const ReleaseRecord& record, uint32_t nStep, DWORD& dwError);
