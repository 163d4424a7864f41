/*
 * Reads and writes the 108-byte release record image. Parsing checks the size, then the magic,
 * then the label, and takes the release number as little-endian. ReleaseRecordBytes lays the same
 * fields out in the same order, so a record that parses writes back to the same bytes.
 */
#include "release_record.h"

#include <cstring>

#include "release_label.h"

// This keeps the offsets used below (4, 12 and 12 + 64) in step with the declared size.
static_assert(4 + 8 + RELEASE_LABEL_SIZE + 32 == RELEASE_RECORD_SIZE, "the record's layout");

bool ParseReleaseRecord(const std::string& strBytes, ReleaseRecord& record, std::string& strWhy) {
    if (strBytes.size() != RELEASE_RECORD_SIZE) {
        strWhy = std::to_string(strBytes.size()) + " bytes, where a release record has " +
                 std::to_string(RELEASE_RECORD_SIZE);
        return false;
    }
    if (std::memcmp(strBytes.data(), RELEASE_RECORD_MAGIC, sizeof RELEASE_RECORD_MAGIC) != 0) {
        strWhy = "it does not start with USR1";
        return false;
    }
    uint64_t n = 0;
    // Goes from byte 11 down to byte 4, so byte 4 ends up as the lowest byte of the number.
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(strBytes[4 + i]);
    record.nRelease = n;
    if (!ReadReleaseLabel(strBytes.data() + 12, record.strLabel, strWhy)) return false;
    // The last 32 bytes are copied as they are; no value of the hash is refused.
    std::memcpy(record.catalogHash.data(), strBytes.data() + 12 + RELEASE_LABEL_SIZE, record.catalogHash.size());
    return true;
}

std::string ReleaseRecordBytes(const ReleaseRecord& record) {
    std::string strOut(RELEASE_RECORD_MAGIC, sizeof RELEASE_RECORD_MAGIC);
    // Writes the lowest byte first, matching the parse above.
    for (int i = 0; i < 8; ++i) strOut.push_back(static_cast<char>((record.nRelease >> (8 * i)) & 0xFF));
    AppendReleaseLabel(strOut, record.strLabel);
    strOut.append(reinterpret_cast<const char*>(record.catalogHash.data()), record.catalogHash.size());
    return strOut;
}
