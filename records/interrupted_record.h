// What an update without a release installed before it was stopped (a kill,
// a power cut) is recorded by the run that finishes it, as the stopped run
// would have recorded it at its end.
#pragma once

#include <cstddef>
#include <vector>

#include "journal_format.h"

class CRunLog;

// Merges the first nCount of entries into the uninstall manifest at
// szManifestPath and replaces it, its room made at szReservation. False, with
// why in the log, when the manifest cannot be read or replaced; it then
// stays as it was.
bool RecordInterruptedEntries(const char* szManifestPath, const char* szReservation,
                              const std::vector<JournalEntry>& entries, size_t nCount, CRunLog* pLog);
