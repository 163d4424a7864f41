// Signing keys over OpenSSL's libcrypto (EVP, PEM).
#include "signing_key.h"

#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

namespace {

struct FreeKey {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct FreeBio {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct FreeContext {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct FreeSignature {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
typedef std::unique_ptr<EVP_PKEY, FreeKey> KeyPointer;
typedef std::unique_ptr<BIO, FreeBio> BioPointer;

// libcrypto's own reason for the last failure, its queue emptied.
std::string LibraryError(const char* pszWhat) {
    const unsigned long nError = ERR_get_error();
    ERR_clear_error();
    std::string str = pszWhat;
    if (nError != 0) {
        char sz[256];
        ERR_error_string_n(nError, sz, sizeof sz);
        str += std::string(" (") + sz + ")";
    }
    return str;
}

// Refuses any passphrase: a tool run by scripts never waits at a prompt.
int NoPassphrase(char*, int, int, void*) { return -1; }

bool Contains(const std::string& strText, const char* pszPart) { return strText.find(pszPart) != std::string::npos; }

// The key's public point, uncompressed, after checking it is a P-256 key.
bool PublicPoint(EVP_PKEY* pKey, P256PublicKey& publicKey, std::string& strError) {
    if (!EVP_PKEY_is_a(pKey, "EC")) {
        strError = std::string("it is a key of type ") + EVP_PKEY_get0_type_name(pKey) +
                   "; updates are signed with EC P-256";
        return false;
    }
    char szGroup[64] = {};
    size_t nGroup = 0;
    if (!EVP_PKEY_get_utf8_string_param(pKey, OSSL_PKEY_PARAM_GROUP_NAME, szGroup, sizeof szGroup, &nGroup) ||
        OBJ_sn2nid(szGroup) != NID_X9_62_prime256v1) {
        strError = std::string("it is an EC key on the curve '") + szGroup + "'; updates are signed with P-256";
        ERR_clear_error();
        return false;
    }
    // The encoded form follows the key's point format, which may be compressed.
    if (!EVP_PKEY_set_utf8_string_param(pKey, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                        OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED)) {
        strError = LibraryError("its public point cannot be written uncompressed");
        return false;
    }
    size_t nPoint = 0;
    if (!EVP_PKEY_get_octet_string_param(pKey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, publicKey.data(), publicKey.size(),
                                         &nPoint) ||
        nPoint != publicKey.size() || publicKey[0] != 0x04) {
        strError = LibraryError("its public point cannot be read");
        return false;
    }
    return true;
}

bool ReadPrivateKey(const std::string& strPem, KeyPointer& key, std::string& strError) {
    if (Contains(strPem, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) {
        strError = "the key is encrypted; give it without a passphrase (openssl pkey -in KEY -out PLAIN)";
        return false;
    }
    if (Contains(strPem, "-----BEGIN PUBLIC KEY-----") && !Contains(strPem, "PRIVATE KEY-----")) {
        strError = "it holds a public key; signing takes the private key";
        return false;
    }
    BioPointer bio(BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size())));
    if (!bio) {
        strError = LibraryError("out of memory");
        return false;
    }
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
    if (!key) {
        ERR_clear_error();
        strError = "it holds no private key in PEM (-----BEGIN PRIVATE KEY-----)";
        return false;
    }
    return true;
}

// One half of a signature, r or s, as 32 big-endian bytes.
bool TakeHalf(const BIGNUM* pNumber, uint8_t* p) { return BN_bn2binpad(pNumber, p, 32) == 32; }

}  // namespace

bool MakeSigningKey(std::string& strPrivatePem, P256PublicKey& publicKey, std::string& strError) {
    KeyPointer key(EVP_EC_gen(SN_X9_62_prime256v1));
    if (!key) {
        strError = LibraryError("the system cannot make a P-256 key");
        return false;
    }
    if (!PublicPoint(key.get(), publicKey, strError)) return false;
    BioPointer bio(BIO_new(BIO_s_mem()));
    // PKCS#8, unencrypted: "-----BEGIN PRIVATE KEY-----".
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        strError = LibraryError("the key cannot be written as PEM");
        return false;
    }
    char* pData = nullptr;
    const long nData = BIO_get_mem_data(bio.get(), &pData);
    strPrivatePem.assign(pData, static_cast<size_t>(nData));
    // The copy in the memory buffer is wiped with it.
    OPENSSL_cleanse(pData, static_cast<size_t>(nData));
    return true;
}

bool ReadSigningKey(const std::string& strPem, P256PublicKey& publicKey, std::string& strError) {
    KeyPointer key;
    return ReadPrivateKey(strPem, key, strError) && PublicPoint(key.get(), publicKey, strError);
}

bool SignDigest(const std::string& strPem, const Sha256Digest& digest, P256Signature& signature,
                std::string& strError) {
    KeyPointer key;
    P256PublicKey publicKey;
    if (!ReadPrivateKey(strPem, key, strError) || !PublicPoint(key.get(), publicKey, strError)) return false;
    std::unique_ptr<EVP_PKEY_CTX, FreeContext> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    unsigned char abDer[80];  // an ECDSA-Sig-Value of P-256 takes at most 72
    size_t nDer = sizeof abDer;
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_sign(context.get(), abDer, &nDer, digest.data(), digest.size()) <= 0) {
        strError = LibraryError("the system cannot sign with the key");
        return false;
    }
    // libcrypto gives the DER sequence of r and s; the catalog holds them side by side.
    const unsigned char* p = abDer;
    std::unique_ptr<ECDSA_SIG, FreeSignature> parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(nDer)));
    if (!parsed || !TakeHalf(ECDSA_SIG_get0_r(parsed.get()), signature.data()) ||
        !TakeHalf(ECDSA_SIG_get0_s(parsed.get()), signature.data() + 32)) {
        strError = LibraryError("the system's signature cannot be read");
        return false;
    }
    return true;
}
