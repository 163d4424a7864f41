// Updatekey.dat, the keys that an install accepts updates from: 1 to 8
// public keys of 65 bytes each, 0x04 || X || Y (an uncompressed P-256 point).
// Several keys let a vendor change keys: an update signed with any verifies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "p256_signature.h"

const size_t UPDATE_KEY_SIZE = 65;
const size_t MAX_UPDATE_KEYS = 8;

// Reads a whole key file image. False, with the reason in strWhy, for one
// that holds no key, more than 8, a part of one, or a key whose first byte
// is not 0x04. Whether each is a point of the curve is for the signature
// check to find.
bool ParseKeyFile(const std::string& strBytes, std::vector<P256PublicKey>& keys, std::string& strWhy);

// The image of a key file holding keys.
std::string KeyFileBytes(const std::vector<P256PublicKey>& keys);

// Where an install's key files may be, for the install folder's text as it
// is stored: Updatekey.dat in that folder, and also the text with the name
// appended as it stands (beside the uninstall manifest, by that manifest's
// rule) when the two differ, as they do for a folder stored without its
// final backslash. A key file in either place makes a signature required.
std::vector<std::string> KeyPaths(const char* szInstallDir);
