// The patches a bundle carries (update_catalog.h): its catalog read from the
// bundle, each patch record's file in patches\ held against the record, and
// the file entries that patches make; for check, sign, zip and dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"
#include "update_catalog.h"

// A file that a patch makes: its number and the installed file the patch
// applies to (the patch's own size and SHA-256 are taken from patches\ as it
// is), and the file it makes, as installed, which stands for its copy in
// data\ where that is left out.
struct PatchedFileRecord {
    CatalogPatch patch;
    CatalogFile made;
};

// A catalog of half a million files, each with a patch, is 64 MB; a larger
// file is no catalog the tool takes.
const uint64_t kMaxCatalogBytes = 64u << 20;

enum CatalogRead {
    CATALOG_READ,
    CATALOG_ABSENT,      // nothing at its name
    CATALOG_UNREADABLE,  // with a message: it cannot be read, is too large, or is malformed
};

// Reads the catalog file strPath whole and parses it.
CatalogRead ReadCatalogFile(const std::string& strPath, UpdateCatalog& catalog, std::string& strError);

// The host path of file number nFile's patch in the bundle strBundle, and
// its name as messages show it ("patches\0000002a.vcdiff").
std::string PatchHostPath(const std::string& strBundle, uint32_t nFile);
std::string PatchShownName(uint32_t nFile);

// The index in entries of each file entry, by its number among them (the
// catalog's order).
std::vector<size_t> FileEntryIndexes(const std::vector<FileEntry>& entries);

// Why the file in strBundle's patches folder for patch is not the one its
// record lists (missing, no file, another size, other bytes), naming it; empty
// when it is.
std::string PatchFileProblem(const std::string& strBundle, const CatalogPatch& patch);

// What a new signature of strBundle (whose Updateinf.dat has manifestHash)
// keeps of the patches its Updateinf.sig lists: each record, with the
// catalog's record of the file it makes. None where there is no catalog or
// it lists no patch. False with why, for a catalog that cannot be read where
// patches\ exists, one that lists another Updateinf.dat, or a patch file
// that is not the one its record lists.
bool KeptPatches(const std::string& strBundle, const Sha256Digest& manifestHash, std::vector<PatchedFileRecord>& kept,
                 std::string& strError);
