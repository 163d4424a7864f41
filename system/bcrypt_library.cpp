/*
 * Loads bcrypt.dll through LoadSystemLibrary on the first call to SystemBcrypt, looks up each of
 * the nine functions by name and opens the SHA-256 and ECDSA P-256 providers, all into one
 * file-local BcryptLibrary. Only a load that succeeds is remembered in g_bLoaded, so after a
 * failure each later call tries the whole load again.
 */
#include "bcrypt_library.h"

#include "system_library.h"

namespace {

// The template parameter takes the type of the member being filled, so FindFunction returns a
// pointer of exactly that type.
template <typename Function>
bool Find(HMODULE hModule, const char* pszName, Function& pfn) {
    pfn = FindFunction<Function>(hModule, pszName);
    return pfn != nullptr;
}

bool Load(BcryptLibrary& library) {
    const HMODULE hModule = LoadSystemLibrary("bcrypt.dll");
    if (hModule == nullptr) return false;
    // Stops at the first name not found; SystemBcrypt then returns null, whatever pointers were
    // already stored.
    if (!Find(hModule, "BCryptOpenAlgorithmProvider", library.pfnOpenAlgorithmProvider) ||
        !Find(hModule, "BCryptCloseAlgorithmProvider", library.pfnCloseAlgorithmProvider) ||
        !Find(hModule, "BCryptCreateHash", library.pfnCreateHash) ||
        !Find(hModule, "BCryptHashData", library.pfnHashData) ||
        !Find(hModule, "BCryptFinishHash", library.pfnFinishHash) ||
        !Find(hModule, "BCryptDestroyHash", library.pfnDestroyHash) ||
        !Find(hModule, "BCryptImportKeyPair", library.pfnImportKeyPair) ||
        !Find(hModule, "BCryptVerifySignature", library.pfnVerifySignature) ||
        !Find(hModule, "BCryptDestroyKey", library.pfnDestroyKey)) {
        return false;
    }
    if (!BCRYPT_SUCCESS(library.pfnOpenAlgorithmProvider(&library.hSha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return false;
    }
    if (!BCRYPT_SUCCESS(
            library.pfnOpenAlgorithmProvider(&library.hEcdsaP256, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
        // The SHA-256 provider is closed so that a half-done load leaves no provider open before
        // the next call opens it again.
        library.pfnCloseAlgorithmProvider(library.hSha256, 0);
        return false;
    }
    return true;
}

BcryptLibrary g_library;
bool g_bLoaded = false;

}  // namespace

const BcryptLibrary* SystemBcrypt() {
    if (!g_bLoaded) g_bLoaded = Load(g_library);
    return g_bLoaded ? &g_library : nullptr;
}
