// Throwaway P-256 key pairs and update catalogs for tests: natively from
// libcrypto, on Windows from CNG, so that signatures are made by other code
// than the program's own check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "p256_signature.h"
#include "sha256.h"
#include "update_catalog.h"

class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    const P256PublicKey& PublicKey() const { return m_publicKey; }
    // The r || s signature of digest.
    P256Signature Sign(const Sha256Digest& digest) const;

private:
    struct Pair;
    std::unique_ptr<Pair> m_pair;
    P256PublicKey m_publicKey;
};

// The image of Updateinf.sig for a manifest image and its data files' bytes
// in the order of its file entries, signed by signer.
std::string MakeCatalog(const std::string& strManifest, const std::vector<std::string>& dataFiles,
                        const TestSigner& signer);

// The same in the second form, naming a release.
struct TestRelease {
    uint64_t nRelease;
    const char* pszLabel;
    uint64_t nAppliesFrom = 0;
    std::vector<std::string> removals = {};
    std::vector<CatalogPatch> patches = {};  // stored with the patch flag when there are any
};

// The record of a patch strPatch of file nFile that applies to strBase.
CatalogPatch MakePatchRecord(uint32_t nFile, const std::string& strBase, const std::string& strPatch);
std::string MakeReleaseCatalog(const std::string& strManifest, const std::vector<std::string>& dataFiles,
                               const TestSigner& signer, const TestRelease& release);
