// The records of the two manifest files, as they lie in the files and in
// memory.
//
// Updateinf.dat:    UpdateHeader, then dwEntryCount FileEntry records.
// Uninstallinf.dat: UninstallHeader, then dwEntryCount FileEntry records.
// Integers are 32-bit little-endian; texts are NUL-terminated code page 932
// bytes inside their arrays. Records move between file and memory as raw images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)

struct FileEntry {
    char szPath[260];   //   0: relative path; a last byte 0x5C names a directory
    int32_t lAmount;    // 260: summed into lTotalAmount for file entries
    uint32_t dwInfo;    // 264: carried into the uninstall record, not interpreted
};

struct UpdateHeader {
    char szProductName[128];    //   0: shown in the messages, at most 60 bytes
    char szRegistryKey[128];    // 128: subkey under HKEY_CURRENT_USER
    char szRegistryValue[128];  // 256: value holding the install directory
    uint32_t dwEntryCount;      // 384
    uint8_t abReserved[8];      // 388: never interpreted
};

struct UninstallHeader {
    uint8_t abHead[128];        //    0: written back as loaded
    uint32_t dwEntryCount;      //  128
    uint32_t dwAddedCount;      //  132: file entries appended by updates
    int32_t lTotalAmount;       //  136: sum of file entries' lAmount, wraps mod 2^32
    uint8_t abTail[5184];       //  140: written back as loaded
};

#pragma pack(pop)

const uint32_t FILE_ENTRY_SIZE = 268;
const uint32_t UPDATE_HEADER_SIZE = 396;
const uint32_t UNINSTALL_HEADER_SIZE = 5324;
const uint32_t MAX_PRODUCT_NAME = 60;

static_assert(sizeof(FileEntry) == FILE_ENTRY_SIZE, "FileEntry is 268 bytes");
static_assert(offsetof(FileEntry, lAmount) == 260 && offsetof(FileEntry, dwInfo) == 264,
              "FileEntry layout");
static_assert(sizeof(UpdateHeader) == UPDATE_HEADER_SIZE, "UpdateHeader is 396 bytes");
static_assert(offsetof(UpdateHeader, szRegistryKey) == 128 &&
                  offsetof(UpdateHeader, szRegistryValue) == 256 &&
                  offsetof(UpdateHeader, dwEntryCount) == 384 &&
                  offsetof(UpdateHeader, abReserved) == 388,
              "UpdateHeader layout");
static_assert(sizeof(UninstallHeader) == UNINSTALL_HEADER_SIZE, "UninstallHeader is 5324 bytes");
static_assert(offsetof(UninstallHeader, dwEntryCount) == 128 &&
                  offsetof(UninstallHeader, dwAddedCount) == 132 &&
                  offsetof(UninstallHeader, lTotalAmount) == 136 &&
                  offsetof(UninstallHeader, abTail) == 140,
              "UninstallHeader layout");

// Whether an entry names a directory: its last byte is 0x5C, judged on that
// byte alone (so a path ending in 表 is a directory too).
inline bool IsDirectoryEntry(const FileEntry& entry) {
    const size_t n = strnlen(entry.szPath, sizeof entry.szPath);
    return n > 0 && entry.szPath[n - 1] == '\\';
}
