/*
 * Makes a P-256 key with OpenSSL and keeps it in Pair, whose destructor frees it. The constructor
 * exports the encoded public point into m_publicKey, and Sign turns OpenSSL's DER signature into
 * the fixed r || s form.
 */
#include "support/test_signer.h"

#include <cstring>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

struct TestSigner::Pair {
    EVP_PKEY* pKey = nullptr;
    ~Pair() { EVP_PKEY_free(pKey); }
};

TestSigner::TestSigner() : m_pair(new Pair), m_publicKey() {
    m_pair->pKey = EVP_EC_gen("P-256");
    EXPECT_NE(nullptr, m_pair->pKey);
    if (m_pair->pKey == nullptr) return;
    // The test expects the encoded point to fill m_publicKey exactly; any other length is reported
    // as a failure.
    size_t nPoint = 0;
    EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(m_pair->pKey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, m_publicKey.data(),
                                                  m_publicKey.size(), &nPoint));
    EXPECT_EQ(m_publicKey.size(), nPoint);
}

TestSigner::~TestSigner() = default;

P256Signature TestSigner::Sign(const Sha256Digest& digest) const {
    P256Signature signature = {};
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new(m_pair->pKey, nullptr);
    // A DER ECDSA signature on P-256 is at most 72 bytes, so 80 bytes always has room.
    unsigned char der[80];
    size_t nDer = sizeof der;
    const bool bSigned = pContext != nullptr && EVP_PKEY_sign_init(pContext) == 1 &&
                         EVP_PKEY_sign(pContext, der, &nDer, digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(pContext);
    EXPECT_TRUE(bSigned);
    if (!bSigned) return signature;
    const unsigned char* p = der;
    ECDSA_SIG* pSignature = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(nDer));
    EXPECT_NE(nullptr, pSignature);
    if (pSignature == nullptr) return signature;
    // BN_bn2binpad left-pads with zeros, so an r or s shorter than 32 bytes still lands
    // right-aligned in its half. On any failure above, the all-zero signature is returned.
    EXPECT_EQ(32, BN_bn2binpad(ECDSA_SIG_get0_r(pSignature), signature.data(), 32));
    EXPECT_EQ(32, BN_bn2binpad(ECDSA_SIG_get0_s(pSignature), signature.data() + 32, 32));
    ECDSA_SIG_free(pSignature);
    return signature;
}
