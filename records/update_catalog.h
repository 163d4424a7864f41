// Updateinf.sig, the update's catalog: what Updateinf.dat and each of its
// data files hold, signed with the vendor's key. Little-endian:
//
//   0  "USG1"
//   4  uint32 N, the number of file entries of Updateinf.dat (folders not counted)
//   8  SHA-256 of the whole Updateinf.dat
//  40  N records in the manifest's order: uint64 size of data\<path>, SHA-256 of it
//  40 + 40N  ECDSA P-256 signature (r, s) over SHA-256 of bytes [0, 40 + 40N)
//
// The file is exactly 104 + 40N bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "p256_signature.h"
#include "sha256.h"

const char CATALOG_MAGIC[4] = {'U', 'S', 'G', '1'};
const size_t CATALOG_HEADER_SIZE = 40;
const size_t CATALOG_FILE_SIZE = 40;
const size_t CATALOG_SIGNATURE_SIZE = 64;

// The size of a catalog of nFiles files.
inline uint64_t CatalogSize(uint64_t nFiles) {
    return CATALOG_HEADER_SIZE + CATALOG_FILE_SIZE * nFiles + CATALOG_SIGNATURE_SIZE;
}

struct CatalogFile {
    uint64_t nSize;
    Sha256Digest hash;
};

struct UpdateCatalog {
    Sha256Digest manifestHash;
    std::vector<CatalogFile> files;
    P256Signature signature;
};

// Reads a whole catalog image. False, with the reason in strWhy, for one
// that is not exactly 104 + 40N bytes for the N it states or does not start
// with the magic.
bool ParseCatalog(const std::string& strBytes, UpdateCatalog& catalog, std::string& strWhy);

// The bytes that the signature covers: everything before it.
std::string CatalogSignedBytes(const UpdateCatalog& catalog);

// The whole file's image.
std::string CatalogBytes(const UpdateCatalog& catalog);

// SHA-256 of the signed bytes, the digest that the signature is made over;
// false when the system cannot hash.
bool CatalogDigest(const UpdateCatalog& catalog, Sha256Digest& digest);
