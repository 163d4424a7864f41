// The vendor's signing key: an ECDSA P-256 private key in PEM (PKCS#8, as
// updtool keygen and `openssl genpkey -algorithm EC -pkeyopt
// ec_paramgen_curve:P-256` write it), made and used with the system's
// cryptography where it reads that form. The Windows build's CNG reads no
// PEM: there every call fails, saying so.
#pragma once

#include <string>

#include "p256_signature.h"
#include "sha256.h"

// A new key pair: the private key as PKCS#8 PEM, the public key as 65 bytes.
bool MakeSigningKey(std::string& strPrivatePem, P256PublicKey& publicKey, std::string& strError);

// The public half of the private key in strPem. False, with why, for text
// that holds no private key (a public key, an encrypted key, no PEM at all)
// or a key that is not on the P-256 curve; no passphrase is ever asked for.
bool ReadSigningKey(const std::string& strPem, P256PublicKey& publicKey, std::string& strError);

// Signs a SHA-256 digest with the private key in strPem: r then s.
bool SignDigest(const std::string& strPem, const Sha256Digest& digest, P256Signature& signature,
                std::string& strError);
