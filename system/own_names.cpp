/*
 * Builds the program's own file names with snprintf into buffers of TEMP_NAME_LENGTH plus one
 * byte.
 */
#include "own_names.h"

#include <cstdio>

#include "path.h"

bool TempNameFits(size_t nFolder) { return PathFits(nFolder + TEMP_NAME_LENGTH); }

void TemporaryFileName(unsigned int nNumber, char (&szName)[TEMP_NAME_LENGTH + 1]) {
    std::snprintf(szName, sizeof szName, "~upd%04X.tmp", nNumber & 0xFFFFu);
}

void StepFileName(uint32_t nNumber, bool bBackup, char (&szName)[TEMP_NAME_LENGTH + 1]) {
    // Masking keeps the number to six hex digits, so every name stays twelve bytes: 0x1000000
    // would print as 000000.
    std::snprintf(szName, sizeof szName, "~u%06X%s", static_cast<unsigned>(nNumber & MAX_STEP_NAME_NUMBER),
                  bBackup ? ".bak" : ".tmp");
}
