// Signing keys in the Windows build: CNG reads no PEM and writes no PKCS#8,
// so keys are made and used by the native updtool or by openssl.
#include "signing_key.h"

namespace {

bool Unavailable(std::string& strError) {
    strError =
        "this build cannot make or use signing keys (PKCS#8 PEM is beyond Windows' own cryptography); use the native "
        "updtool, or openssl";
    return false;
}

}  // namespace

bool MakeSigningKey(std::string&, P256PublicKey&, std::string& strError) { return Unavailable(strError); }

bool ReadSigningKey(const std::string&, P256PublicKey&, std::string& strError) { return Unavailable(strError); }

bool SignDigest(const std::string&, const Sha256Digest&, P256Signature&, std::string& strError) {
    return Unavailable(strError);
}
