// Temporary files that the program creates for itself, so that it never
// writes, moves or deletes a file that was there before it.
#pragma once

#include <cstddef>

#include "file.h"
#include "winapi.h"

// Longest name that TemporaryFiles gives, without the NUL.
const unsigned int TEMP_NAME_LENGTH = 12;

// Whether every name of the program's own temporary files fits MAX_PATH
// after a folder of nFolder bytes (ending with its separator).
bool TempNameFits(size_t nFolder);

// Makes new files under short names of the program's own: "~upd", four hex
// digits, ".tmp". One object serves a run, so that each search starts where
// the last one ended.
class TemporaryFiles {
public:
    // Opens file on a new file in szDir (a folder ending with a separator)
    // and puts its path in szPath. A name that anything already has is
    // skipped, never opened. False when the path would not fit MAX_PATH, no
    // name is free, or the folder refuses; nothing is then created, file is
    // closed, and the last error is the failed create's own (ERROR_INVALID_NAME
    // for a path that would not fit).
    bool Create(CFile& file, const char* szDir, char (&szPath)[MAX_PATH]);

private:
    // The last name taken, which is usually free again (moved over its
    // destination) and otherwise skipped at once.
    unsigned int m_nNextName = 0;
};
