/*
 * Checks an ECDSA P-256 signature by importing the key as a bcrypt public blob and verifying the
 * digest with it; the key handle is destroyed before the result is returned.
 */
#include "p256_signature.h"

#include <cstring>

#include "bcrypt_library.h"

SignatureCheck CheckP256Signature(const P256PublicKey& key, const Sha256Digest& digest,
                                  const P256Signature& signature) {
    const BcryptLibrary* pLibrary = SystemBcrypt();
    if (pLibrary == nullptr) return SIGNATURE_UNAVAILABLE;
    // Only the uncompressed form is taken; a key starting with any other byte is refused before
    // the system sees it.
    if (key[0] != 0x04) return SIGNATURE_BAD_KEY;
    // The system's public blob: its header, then X and Y as the key has them.
    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
    BCRYPT_ECCKEY_BLOB header;
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    // cbKey is the length of one coordinate, so the blob is the header followed by 64 bytes, X
    // then Y.
    header.cbKey = 32;
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, key.data() + 1, 64);
    BCRYPT_KEY_HANDLE hKey = nullptr;
    // A refused import counts as a bad key; no handle is then held, so there is nothing to
    // destroy.
    if (!BCRYPT_SUCCESS(pLibrary->pfnImportKeyPair(pLibrary->hEcdsaP256, nullptr, BCRYPT_ECCPUBLIC_BLOB, &hKey, blob,
                                                   sizeof blob, 0))) {
        return SIGNATURE_BAD_KEY;
    }
    Sha256Digest hash = digest;
    P256Signature bytes = signature;
    const NTSTATUS status = pLibrary->pfnVerifySignature(hKey, nullptr, hash.data(), static_cast<ULONG>(hash.size()),
                                                         bytes.data(), static_cast<ULONG>(bytes.size()), 0);
    pLibrary->pfnDestroyKey(hKey);
    return BCRYPT_SUCCESS(status) ? SIGNATURE_VALID : SIGNATURE_INVALID;
}
