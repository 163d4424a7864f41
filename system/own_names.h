// The names the program gives files of its own beside the install's, all of
// one length, so that one check says whether they fit after a folder:
//   "~upd" four hex digits ".tmp"  a temporary file (temp_file.h)
//   "~u" six hex digits ".tmp"     a run step's copy ("~uFFFFFF.tmp": the
//                                  uninstall manifest's reservation)
//   "~u" six hex digits ".bak"     a run step's backup
#pragma once

#include <cstddef>
#include <cstdint>

// Every such name's length, without the NUL.
const unsigned int TEMP_NAME_LENGTH = 12;

// Whether such a name fits MAX_PATH after a folder of nFolder bytes (ending
// with its separator).
bool TempNameFits(size_t nFolder);

// The highest step number; six hex digits name it.
const uint32_t MAX_STEP_NAME_NUMBER = 0xFFFFFF;

// A temporary file's name for nNumber (below 0x10000).
void TemporaryFileName(unsigned int nNumber, char (&szName)[TEMP_NAME_LENGTH + 1]);

// A step's copy (bBackup false) or backup name for nNumber (at most
// MAX_STEP_NAME_NUMBER).
void StepFileName(uint32_t nNumber, bool bBackup, char (&szName)[TEMP_NAME_LENGTH + 1]);
