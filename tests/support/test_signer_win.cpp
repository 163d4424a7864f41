/*
 * Makes a P-256 key with CNG and keeps the provider and key handles in Pair, which destroys the
 * key before closing the provider. The public point is taken from the exported blob, and Sign
 * returns CNG's signature, which is already r || s.
 */
#include "support/test_signer.h"

#include <cstring>

#include <gtest/gtest.h>

#include "winapi.h"

struct TestSigner::Pair {
    BCRYPT_ALG_HANDLE hAlgorithm = nullptr;
    BCRYPT_KEY_HANDLE hKey = nullptr;
    ~Pair() {
        if (hKey != nullptr) BCryptDestroyKey(hKey);
        if (hAlgorithm != nullptr) BCryptCloseAlgorithmProvider(hAlgorithm, 0);
    }
};

TestSigner::TestSigner() : m_pair(new Pair), m_publicKey() {
    // An ECC public blob is its header followed by X and Y, 32 bytes each. The && chain stops at
    // the first failing call, leaving later handles null.
    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
    ULONG nBlob = 0;
    const bool bMade =
        BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_pair->hAlgorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS(BCryptGenerateKeyPair(m_pair->hAlgorithm, &m_pair->hKey, 256, 0)) &&
        BCRYPT_SUCCESS(BCryptFinalizeKeyPair(m_pair->hKey, 0)) &&
        BCRYPT_SUCCESS(BCryptExportKey(m_pair->hKey, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof blob, &nBlob, 0));
    EXPECT_TRUE(bMade) << "CNG made no P-256 key pair";
    EXPECT_EQ(sizeof blob, nBlob);
    if (!bMade || nBlob != sizeof blob) return;
    // A leading 0x04 before X and Y gives the uncompressed point.
    m_publicKey[0] = 0x04;
    std::memcpy(m_publicKey.data() + 1, blob + sizeof(BCRYPT_ECCKEY_BLOB), 64);
}

TestSigner::~TestSigner() = default;

P256Signature TestSigner::Sign(const Sha256Digest& digest) const {
    P256Signature signature = {};
    // This is a copy because BCryptSignHash takes its input through a non-const pointer.
    Sha256Digest hash = digest;
    ULONG nSignature = 0;
    EXPECT_TRUE(BCRYPT_SUCCESS(BCryptSignHash(m_pair->hKey, nullptr, hash.data(), static_cast<ULONG>(hash.size()),
                                              signature.data(), static_cast<ULONG>(signature.size()), &nSignature, 0)));
    EXPECT_EQ(signature.size(), nSignature);
    return signature;
}
