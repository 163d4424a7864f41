// The system's cryptography (CNG, bcrypt.dll), loaded on first use from the
// system folder alone (system_library.h) and never imported: a program that
// verifies nothing does not load it, and no bcrypt.dll planted beside the
// program is ever taken.
#pragma once

#include "winapi.h"

struct BcryptLibrary {
    decltype(&BCryptOpenAlgorithmProvider) pfnOpenAlgorithmProvider;
    decltype(&BCryptCloseAlgorithmProvider) pfnCloseAlgorithmProvider;
    decltype(&BCryptCreateHash) pfnCreateHash;
    decltype(&BCryptHashData) pfnHashData;
    decltype(&BCryptFinishHash) pfnFinishHash;
    decltype(&BCryptDestroyHash) pfnDestroyHash;
    decltype(&BCryptImportKeyPair) pfnImportKeyPair;
    decltype(&BCryptVerifySignature) pfnVerifySignature;
    decltype(&BCryptDestroyKey) pfnDestroyKey;
    // Opened once with the library and kept for the process's life.
    BCRYPT_ALG_HANDLE hSha256;
    BCRYPT_ALG_HANDLE hEcdsaP256;
};

// The library with every function found and both algorithms open; null
// when the system cannot offer them (asked again on the next call).
const BcryptLibrary* SystemBcrypt();
