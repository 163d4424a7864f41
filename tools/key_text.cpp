/*
 * Names a public key in printed output by the hex of the first 8 bytes of its SHA-256.
 */
#include "key_text.h"

#include "texts.h"

std::string KeyId(const P256PublicKey& key) {
    Sha256Digest digest;
    if (!Sha256Of(key.data(), key.size(), digest)) return "(no SHA-256 on this system)";
    return HexBytes(digest.data(), 8);
}
