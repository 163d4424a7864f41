// The two manifest files' in-memory tables and their loading
// (manifest_format.h has the records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "manifest_format.h"
#include "winapi.h"

class CFile;

extern UpdateHeader g_updateHeader;
extern UninstallHeader g_uninstallHeader;
extern FileEntry* g_pUpdateEntries;
extern FileEntry* g_pUninstallEntries;

// Bytes that Updateinf.dat may hold after its records; a longer file is no
// update manifest, so that reading it whole stays bounded by what it states.
const uint32_t MAX_UPDATE_MANIFEST_TAIL = 65536;

// Reads Updateinf.dat whole, once, from a stream open for reading at its
// start, into strImage: the bytes that are parsed (LoadUpdateManifestImage)
// and judged (update_verification.h), so that what is judged is what is
// installed whatever happens to the file meanwhile. False when the file is
// shorter than its header and the records it states, or longer than them by
// more than MAX_UPDATE_MANIFEST_TAIL, or cannot be read; nothing beyond what
// the file can fill is allocated.
bool ReadUpdateManifest(CFile& file, std::string& strImage);

// Loads the update table from an image of Updateinf.dat. False when it is
// not a well-formed update manifest (see validate.h); the table is then
// released.
bool LoadUpdateManifestImage(const std::string& strImage);
// The first entry of an update manifest image whose path breaks a rule
// (validate.h), as "entry N 'path': why"; empty when none does.
std::string DescribeBadUpdateEntry(const std::string& strImage);

// Both: reads the stream whole and loads it; the image is kept in strImage.
bool LoadUpdateManifest(CFile& file, std::string& strImage);
bool LoadUpdateManifest(CFile& file);

// Records an update may add to the uninstall table besides its entries: the
// installed release's record (Updaterelease.dat).
const uint32_t EXTRA_UNINSTALL_RECORDS = 1;
// Loads Uninstallinf.dat after LoadUpdateManifest; the table gets room for
// every update entry and EXTRA_UNINSTALL_RECORDS besides its own. False when the file is shorter than
// its header and records, or the capacity would not fit in 32 bits; the
// uninstall table is then released.
bool LoadUninstallManifest(CFile& file);
// The same with room for nRoom records besides its own, whatever the update
// table holds: a recovery records another update's entries.
bool LoadUninstallManifest(CFile& file, uint64_t nRoom);

// Releases both tables and sets their pointers to null.
void FreeManifestTables();
