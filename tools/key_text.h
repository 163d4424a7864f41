// How the tool names a public key in what it prints: a short id, the first
// 8 bytes of the SHA-256 of its 65 bytes in hex, the same in every command.
#pragma once

#include <string>

#include "p256_signature.h"

std::string KeyId(const P256PublicKey& key);
