// Temporary files that the program creates for itself, so that it never
// writes, moves or deletes a file that was there before it.
#pragma once

#include "file.h"
#include "winapi.h"

// Longest name that CreateTemporaryFile gives, without the NUL.
const unsigned int TEMP_NAME_LENGTH = 12;

// Opens file on a new file in szDir (a folder ending with a separator) under
// a short name of the program's own, "~upd" and four hex digits and ".tmp",
// and puts its path in szPath. A name that anything already has is skipped,
// never opened. False when the path would not fit, no name is free, or the
// folder refuses; nothing is then created and file is closed.
bool CreateTemporaryFile(CFile& file, const char* szDir, char (&szPath)[MAX_PATH]);
