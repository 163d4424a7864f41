// The bcrypt services that the program uses, over OpenSSL's libcrypto:
// SHA-256, and ECDSA P-256 signatures checked with a public key imported from
// an ECC public blob. Failures answer with the NTSTATUS values bcrypt gives.
#include <cstring>
#include <cwchar>
#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "winapi.h"

namespace {

// Sizes in bytes: the SHA-256 digest, and one P-256 coordinate or signature half.
const ULONG kSha256Size = 32;
const ULONG kP256CoordinateSize = 32;

// The two algorithms are fixed objects: opening one hands out its address.
struct Algorithm {
    int nKind;
};
// Handles are compared only by address. Closing changes nothing, so every open hands out the same
// pointer.
Algorithm g_sha256 = {1};
Algorithm g_ecdsaP256 = {2};

// Hash owns its digest context, and Key owns its OpenSSL key. Both are freed only by the matching
// Destroy call.
struct Hash {
    EVP_MD_CTX* pContext;
};

struct Key {
    EVP_PKEY* pKey;
};

// An unknown handle fails this comparison without being dereferenced.
bool IsAlgorithm(BCRYPT_ALG_HANDLE hAlgorithm, const Algorithm& algorithm) { return hAlgorithm == &algorithm; }

}  // namespace

NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* phAlgorithm, LPCWSTR pszAlgId, LPCWSTR, ULONG dwFlags) {
    // Any flag is refused. The provider name is ignored.
    if (phAlgorithm == nullptr || pszAlgId == nullptr || dwFlags != 0) return STATUS_INVALID_PARAMETER;
    if (std::wcscmp(pszAlgId, BCRYPT_SHA256_ALGORITHM) == 0) {
        *phAlgorithm = &g_sha256;
    } else if (std::wcscmp(pszAlgId, BCRYPT_ECDSA_P256_ALGORITHM) == 0) {
        *phAlgorithm = &g_ecdsaP256;
    } else {
        return STATUS_NOT_FOUND;
    }
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG) {
    return IsAlgorithm(hAlgorithm, g_sha256) || IsAlgorithm(hAlgorithm, g_ecdsaP256) ? STATUS_SUCCESS
                                                                                    : STATUS_INVALID_HANDLE;
}

NTSTATUS WINAPI BCryptCreateHash(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE* phHash, PUCHAR, ULONG,
                                 PUCHAR pbSecret, ULONG cbSecret, ULONG) {
    if (!IsAlgorithm(hAlgorithm, g_sha256)) return STATUS_INVALID_HANDLE;
    // A secret would ask for an HMAC, which is not offered. The caller's object buffer is ignored,
    // and the state lives on the heap.
    if (phHash == nullptr || pbSecret != nullptr || cbSecret != 0) return STATUS_INVALID_PARAMETER;
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    if (pContext == nullptr) return STATUS_NO_MEMORY;
    // The context is freed on a failed init, so a failure leaves nothing allocated.
    if (EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(pContext);
        return STATUS_NOT_SUPPORTED;
    }
    *phHash = new Hash{pContext};
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptHashData(BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG) {
    if (hHash == nullptr) return STATUS_INVALID_HANDLE;
    if (pbInput == nullptr && cbInput != 0) return STATUS_INVALID_PARAMETER;
    // An empty input returns before OpenSSL is called, which also lets a null pointer through when
    // the length is zero.
    if (cbInput == 0) return STATUS_SUCCESS;
    return EVP_DigestUpdate(static_cast<Hash*>(hHash)->pContext, pbInput, cbInput) == 1 ? STATUS_SUCCESS
                                                                                          : STATUS_INVALID_PARAMETER;
}

NTSTATUS WINAPI BCryptFinishHash(BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG) {
    if (hHash == nullptr) return STATUS_INVALID_HANDLE;
    // The output must be exactly the 32-byte digest.
    if (pbOutput == nullptr || cbOutput != kSha256Size) return STATUS_INVALID_PARAMETER;
    return EVP_DigestFinal_ex(static_cast<Hash*>(hHash)->pContext, pbOutput, nullptr) == 1 ? STATUS_SUCCESS
                                                                                            : STATUS_INVALID_PARAMETER;
}

NTSTATUS WINAPI BCryptDestroyHash(BCRYPT_HASH_HANDLE hHash) {
    if (hHash == nullptr) return STATUS_INVALID_HANDLE;
    Hash* pHash = static_cast<Hash*>(hHash);
    EVP_MD_CTX_free(pHash->pContext);
    delete pHash;
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptImportKeyPair(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE, LPCWSTR pszBlobType,
                                    BCRYPT_KEY_HANDLE* phKey, PUCHAR pbInput, ULONG cbInput, ULONG) {
    if (!IsAlgorithm(hAlgorithm, g_ecdsaP256)) return STATUS_INVALID_HANDLE;
    // The blob is the header followed by X and then Y, 32 bytes each. Any other length is refused
    // before anything is read.
    if (phKey == nullptr || pszBlobType == nullptr || std::wcscmp(pszBlobType, BCRYPT_ECCPUBLIC_BLOB) != 0 ||
        pbInput == nullptr || cbInput != sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kP256CoordinateSize) {
        return STATUS_INVALID_PARAMETER;
    }
    BCRYPT_ECCKEY_BLOB header;
    // The header is copied out because pbInput need not be aligned for it.
    std::memcpy(&header, pbInput, sizeof header);
    if (header.dwMagic != BCRYPT_ECDSA_PUBLIC_P256_MAGIC || header.cbKey != kP256CoordinateSize) {
        return STATUS_INVALID_PARAMETER;
    }
    // The point as SEC 1 writes it uncompressed; OpenSSL refuses one that is
    // not on the curve.
    unsigned char point[1 + 2 * kP256CoordinateSize];
    // Prefix 0x04 marks the uncompressed form, followed by X then Y: 65 bytes in all.
    point[0] = 0x04;
    std::memcpy(point + 1, pbInput + sizeof header, 2 * kP256CoordinateSize);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* pKey = nullptr;
    const bool bMade = pContext != nullptr && EVP_PKEY_fromdata_init(pContext) == 1 &&
                       EVP_PKEY_fromdata(pContext, &pKey, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // Freeing happens whether or not the key was made, and EVP_PKEY_CTX_free accepts null.
    EVP_PKEY_CTX_free(pContext);
    if (!bMade) return STATUS_INVALID_PARAMETER;
    // fromdata takes the point as given; the check of a public key is that it
    // lies on the curve and is not the point at infinity.
    EVP_PKEY_CTX* pCheck = EVP_PKEY_CTX_new_from_pkey(nullptr, pKey, nullptr);
    const bool bValid = pCheck != nullptr && EVP_PKEY_public_check(pCheck) == 1;
    EVP_PKEY_CTX_free(pCheck);
    if (!bValid) {
        EVP_PKEY_free(pKey);
        return STATUS_INVALID_PARAMETER;
    }
    *phKey = new Key{pKey};
    return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptVerifySignature(BCRYPT_KEY_HANDLE hKey, void* pPaddingInfo, PUCHAR pbHash, ULONG cbHash,
                                      PUCHAR pbSignature, ULONG cbSignature, ULONG dwFlags) {
    if (hKey == nullptr) return STATUS_INVALID_HANDLE;
    // Padding info and flags are refused, since only ECDSA is offered.
    if (pPaddingInfo != nullptr || dwFlags != 0 || pbHash == nullptr || pbSignature == nullptr || cbHash == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    // A signature of the wrong length is reported as a bad signature rather than a bad parameter.
    if (cbSignature != 2 * kP256CoordinateSize) return STATUS_INVALID_SIGNATURE;
    // r then s, big-endian, as bcrypt takes them; OpenSSL takes the DER form.
    ECDSA_SIG* pSignature = ECDSA_SIG_new();
    // BN_bin2bn reads big-endian bytes, as r and s are laid out.
    BIGNUM* pR = BN_bin2bn(pbSignature, kP256CoordinateSize, nullptr);
    BIGNUM* pS = BN_bin2bn(pbSignature + kP256CoordinateSize, kP256CoordinateSize, nullptr);
    unsigned char* pDer = nullptr;
    int nDer = -1;
    if (pSignature != nullptr && pR != nullptr && pS != nullptr && ECDSA_SIG_set0(pSignature, pR, pS) == 1) {
        // Once set0 succeeds, the signature frees r and s, and nulling them makes the BN_free
        // calls below do nothing. On any earlier failure, those calls release whichever numbers
        // were made.
        pR = pS = nullptr;  // owned by the signature now
        // With pDer null, i2d_ECDSA_SIG allocates the DER buffer, which is released by
        // OPENSSL_free below.
        nDer = i2d_ECDSA_SIG(pSignature, &pDer);
    }
    BN_free(pR);
    BN_free(pS);
    ECDSA_SIG_free(pSignature);
    // Every failure while building the DER form is reported as lack of memory.
    if (nDer <= 0) return STATUS_NO_MEMORY;
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_pkey(nullptr, static_cast<Key*>(hKey)->pKey, nullptr);
    // EVP_PKEY_verify takes pbHash as the digest itself; nothing is hashed again here.
    const bool bVerified = pContext != nullptr && EVP_PKEY_verify_init(pContext) == 1 &&
                           EVP_PKEY_verify(pContext, pDer, static_cast<size_t>(nDer), pbHash, cbHash) == 1;
    EVP_PKEY_CTX_free(pContext);
    OPENSSL_free(pDer);
    // Every failure here, including a context that could not be made, answers
    // STATUS_INVALID_SIGNATURE.
    return bVerified ? STATUS_SUCCESS : STATUS_INVALID_SIGNATURE;
}

NTSTATUS WINAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE hKey) {
    if (hKey == nullptr) return STATUS_INVALID_HANDLE;
    Key* pKey = static_cast<Key*>(hKey);
    EVP_PKEY_free(pKey->pKey);
    delete pKey;
    return STATUS_SUCCESS;
}
