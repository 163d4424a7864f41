// Updateinf.sig, the update's catalog: what Updateinf.dat and each of its
// data files hold, signed with the vendor's key. Little-endian, in one of two
// forms. The first:
//
//   0  "USG1"
//   4  uint32 N, the number of file entries of Updateinf.dat (folders not counted)
//   8  SHA-256 of the whole Updateinf.dat
//  40  N records in the manifest's order: uint64 size of data\<path>, SHA-256 of it
//  40 + 40N  ECDSA P-256 signature (r, s) over SHA-256 of bytes [0, 40 + 40N)
//
// exactly 104 + 40N bytes. The second names a release:
//
//   0  "USG2"
//   4  uint32 N, as above
//   8  SHA-256 of the whole Updateinf.dat
//  40  uint64 release, strictly increasing from one release to the next
//  48  uint64 applies from: the lowest installed release it may be applied to, 0 any
//  56  uint32 flags: bit 0, patch records follow the removals; no other bit
//  60  uint32 R, the number of removals
//  64  the label, 64 bytes (release_label.h)
// 128  N file records as above
// 128 + 40N  R removals: uint16 L, then L bytes (1 to 259), a path relative to
//            the install folder as Updateinf.dat writes paths; a folder ends with '\'
// with flag bit 0: uint32 P (at most N), then P patch records of 88 bytes in
//            increasing file order, at most one per file: uint32 the file's
//            number (from 0, among the N file records), uint32 0, uint64 the
//            size of the installed file it applies to, its SHA-256, uint64 the
//            size of the patch (patches\ + the number in eight lowercase hex
//            digits + ".vcdiff", VCDIFF), its SHA-256
// then the signature over SHA-256 of every byte before it;
// exactly as long as its fields say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "p256_signature.h"
#include "sha256.h"

const char CATALOG_MAGIC[4] = {'U', 'S', 'G', '1'};
const char RELEASE_CATALOG_MAGIC[4] = {'U', 'S', 'G', '2'};
const size_t CATALOG_HEADER_SIZE = 40;
const size_t RELEASE_CATALOG_HEADER_SIZE = 128;
const size_t CATALOG_FILE_SIZE = 40;
const size_t CATALOG_SIGNATURE_SIZE = 64;
const size_t MAX_REMOVAL_PATH = 259;
// More removals than an uninstall manifest could sensibly list make a
// catalog malformed; it bounds what is read.
const uint32_t MAX_CATALOG_REMOVALS = 65536;
const uint32_t CATALOG_FLAG_PATCHES = 1;
const size_t CATALOG_PATCH_SIZE = 88;

// The size of a first-form catalog of nFiles files.
inline uint64_t CatalogSize(uint64_t nFiles) {
    return CATALOG_HEADER_SIZE + CATALOG_FILE_SIZE * nFiles + CATALOG_SIGNATURE_SIZE;
}

// The largest catalog of either form for nFiles files.
inline uint64_t MaxCatalogSize(uint64_t nFiles) {
    return RELEASE_CATALOG_HEADER_SIZE + CATALOG_FILE_SIZE * nFiles +
           uint64_t(MAX_CATALOG_REMOVALS) * (2 + MAX_REMOVAL_PATH) + 4 + CATALOG_PATCH_SIZE * nFiles +
           CATALOG_SIGNATURE_SIZE;
}

struct CatalogFile {
    uint64_t nSize;
    Sha256Digest hash;
};

// How a file of nSize bytes whose SHA-256 is digest stands to its record:
// the file the record lists only when both agree.
enum ContentMatch { CONTENT_LISTED, CONTENT_OTHER_SIZE, CONTENT_OTHER_BYTES };
ContentMatch MatchRecord(uint64_t nSize, const Sha256Digest& digest, const CatalogFile& listed);

// A file that may be made from the installed one by a patch.
struct CatalogPatch {
    uint32_t nFile = 0;  // among the catalog's files
    uint64_t nBaseSize = 0;
    Sha256Digest baseHash = {};
    uint64_t nPatchSize = 0;
    Sha256Digest patchHash = {};
};

// What the second form adds.
struct CatalogRelease {
    uint64_t nRelease = 0;
    uint64_t nAppliesFrom = 0;
    std::string strLabel;               // UTF-8, without its padding
    std::vector<std::string> removals;  // code page 932 paths, as stored
    bool bPatchRecords = false;         // flag bit 0: the records below are stored, even none
    std::vector<CatalogPatch> patches;
};

struct UpdateCatalog {
    bool bRelease = false;  // the second form
    Sha256Digest manifestHash;
    CatalogRelease release;
    std::vector<CatalogFile> files;
    P256Signature signature;
};

// Reads a whole catalog image of either form. False, with the reason in
// strWhy, for one that is not exactly as long as its fields say, does not
// start with a magic, or (second form) has flags, a label, a removal or a
// patch record that is not as above: each removal must also pass
// RemovalPathProblem.
bool ParseCatalog(const std::string& strBytes, UpdateCatalog& catalog, std::string& strWhy);

// Why the n bytes at p, a removal's path, name nothing that the program
// removes, or nullptr: ParseCatalog's rule for each removal, which the
// vendor's tool asks before it writes one. The text follows the path it is
// about ("holds a NUL byte", "is absolute", ...).
const char* RemovalPathProblem(const char* p, size_t n);

// The name of file number nFile's patch in the bundle's patches folder.
std::string PatchFileName(uint32_t nFile);

// The bytes that the signature covers: everything before it.
std::string CatalogSignedBytes(const UpdateCatalog& catalog);

// The whole file's image.
std::string CatalogBytes(const UpdateCatalog& catalog);

// SHA-256 of the signed bytes, the digest that the signature is made over;
// false when the system cannot hash.
bool CatalogDigest(const UpdateCatalog& catalog, Sha256Digest& digest);
