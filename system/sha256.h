// SHA-256 from the system's cryptography (bcrypt_library.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CFile;

typedef std::array<uint8_t, 32> Sha256Digest;

// One hash being computed. Add takes the bytes in as many pieces as they
// come; Finish gives the digest of all of them. Any failure of the system
// (or a system without SHA-256) makes Finish false.
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* pBytes, size_t nCount);
    bool Finish(Sha256Digest& digest);

private:
    void* m_hHash;
    bool m_bFailed;
};

// The digest of nCount bytes at pBytes; false when the system cannot hash.
bool Sha256Of(const void* pBytes, size_t nCount, Sha256Digest& digest);

// The digest of file's bytes from its start to its end, read through it; the
// file is rewound afterwards. False when a read fails or the system cannot
// hash.
bool Sha256OfFile(CFile& file, Sha256Digest& digest);
