#include "support/openssl_signature_posix.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

std::string DerSignature(const std::string& strRs) {
    ECDSA_SIG* pSignature = ECDSA_SIG_new();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(strRs.data());
    ECDSA_SIG_set0(pSignature, BN_bin2bn(p, 32, nullptr), BN_bin2bn(p + 32, 32, nullptr));
    unsigned char* pDer = nullptr;
    const int nDer = i2d_ECDSA_SIG(pSignature, &pDer);
    std::string strDer(reinterpret_cast<char*>(pDer), static_cast<size_t>(nDer > 0 ? nDer : 0));
    OPENSSL_free(pDer);
    ECDSA_SIG_free(pSignature);
    return strDer;
}

std::string RsSignature(const std::string& strDer) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(strDer.data());
    ECDSA_SIG* pSignature = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(strDer.size()));
    std::string strRs(64, '\0');
    unsigned char* pOut = reinterpret_cast<unsigned char*>(&strRs[0]);
    const bool bRead = pSignature != nullptr && BN_bn2binpad(ECDSA_SIG_get0_r(pSignature), pOut, 32) == 32 &&
                       BN_bn2binpad(ECDSA_SIG_get0_s(pSignature), pOut + 32, 32) == 32;
    ECDSA_SIG_free(pSignature);
    EXPECT_TRUE(bRead);
    return strRs;
}
