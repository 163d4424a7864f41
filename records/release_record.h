// Updaterelease.dat in the install folder: the release installed there.
// Little-endian:
//
//   0  "USR1"
//   4  uint64 release
//  12  the label, 64 bytes (release_label.h)
//  76  SHA-256 of the whole Updateinf.sig that installed it
//
// exactly 108 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sha256.h"

const char RELEASE_RECORD_MAGIC[4] = {'U', 'S', 'R', '1'};
const size_t RELEASE_RECORD_SIZE = 108;

struct ReleaseRecord {
    uint64_t nRelease = 0;
    std::string strLabel;
    Sha256Digest catalogHash = {};
};

// Reads a record's image. False, with the reason in strWhy, for one of
// another size or magic, or with a label that is not as stored labels are.
bool ParseReleaseRecord(const std::string& strBytes, ReleaseRecord& record, std::string& strWhy);

// The image of a record whose label can be stored.
std::string ReleaseRecordBytes(const ReleaseRecord& record);
