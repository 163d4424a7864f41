/*
 * Computes SHA-256 through the bcrypt functions that SystemBcrypt supplies. m_bFailed starts true
 * and becomes false only when a hash handle is created; any failed step sets it again, after which
 * Add does nothing and Finish returns false. Finish also sets it, so one object gives at most one
 * digest.
 */
#include "sha256.h"

#include <climits>
#include <memory>

#include "bcrypt_library.h"
#include "file.h"

CSha256::CSha256() : m_hHash(nullptr), m_bFailed(true) {
    const BcryptLibrary* pLibrary = SystemBcrypt();
    BCRYPT_HASH_HANDLE hHash = nullptr;
    if (pLibrary != nullptr &&
        BCRYPT_SUCCESS(pLibrary->pfnCreateHash(pLibrary->hSha256, &hHash, nullptr, 0, nullptr, 0, 0))) {
        m_hHash = hHash;
        m_bFailed = false;
    }
}

CSha256::~CSha256() {
    if (m_hHash != nullptr) SystemBcrypt()->pfnDestroyHash(m_hHash);
}

void CSha256::Add(const void* pBytes, size_t nCount) {
    const BcryptLibrary* pLibrary = SystemBcrypt();
    const unsigned char* p = static_cast<const unsigned char*>(pBytes);
    while (!m_bFailed && nCount > 0) {
        // The hash call takes a ULONG count, so larger inputs go in ULONG_MAX bytes at a time.
        const ULONG nStep = nCount > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(nCount);
        m_bFailed = !BCRYPT_SUCCESS(pLibrary->pfnHashData(m_hHash, const_cast<PUCHAR>(p), nStep, 0));
        p += nStep;
        nCount -= nStep;
    }
}

bool CSha256::Finish(Sha256Digest& digest) {
    if (m_bFailed) return false;
    // A finished hash takes no more bytes.
    m_bFailed = true;
    return BCRYPT_SUCCESS(SystemBcrypt()->pfnFinishHash(m_hHash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

bool Sha256Of(const void* pBytes, size_t nCount, Sha256Digest& digest) {
    CSha256 hash;
    hash.Add(pBytes, nCount);
    return hash.Finish(digest);
}

bool Sha256OfFile(CFile& file, Sha256Digest& digest) {
    const uint32_t nBuffer = 1 << 16;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[nBuffer]);
    CSha256 hash;
    if (!file.Rewind()) return false;
    uint64_t nRead = 0;
    for (;;) {
        const uint32_t n = file.Read(buffer.get(), nBuffer);
        hash.Add(buffer.get(), n);
        nRead += n;
        // A read shorter than the buffer ends the loop, whether at the file's end or on an error.
        if (n < nBuffer) break;
    }
    // A read that failed part-way ends short of the file's length.
    const bool bWhole = nRead == file.m_nLength;
    // The file is rewound before the other results are weighed, so it ends at its start even when
    // the read or the hash failed.
    return file.Rewind() && bWhole && hash.Finish(digest);
}
