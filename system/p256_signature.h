// ECDSA P-256 signatures checked with the system's cryptography
// (bcrypt_library.h).
#pragma once

#include <array>
#include <cstdint>

#include "sha256.h"

// A public key as SEC 1 writes an uncompressed point: 0x04, X, Y (32 bytes
// each, big-endian).
typedef std::array<uint8_t, 65> P256PublicKey;
// A signature as r then s, 32 bytes each, big-endian.
typedef std::array<uint8_t, 64> P256Signature;

enum SignatureCheck {
    SIGNATURE_VALID,        // made over digest with the key's private half
    SIGNATURE_INVALID,      // anything else
    SIGNATURE_BAD_KEY,      // the key is no point of the curve
    SIGNATURE_UNAVAILABLE,  // the system offers no ECDSA P-256
};

SignatureCheck CheckP256Signature(const P256PublicKey& key, const Sha256Digest& digest,
                                  const P256Signature& signature);
