/*
 * Builds signed catalog images for tests. Each builder fills an UpdateCatalog, then Signed hashes
 * the manifest and each data file into it, takes the catalog's digest, has the TestSigner sign it
 * and returns the written bytes. MakeReleaseCatalog copies a TestRelease's fields in first, and
 * MakePatchRecord hashes a base and a patch into one patch record.
 */
#include "support/test_signer.h"

#include <gtest/gtest.h>

#include "update_catalog.h"

namespace {

// The catalog is taken by value, so each builder's copy is filled here. The digest is taken only
// after the manifest hash and every file record are set, because the signature must cover them.
std::string Signed(UpdateCatalog catalog, const std::string& strManifest, const std::vector<std::string>& dataFiles,
                   const TestSigner& signer) {
    EXPECT_TRUE(Sha256Of(strManifest.data(), strManifest.size(), catalog.manifestHash));
    for (const std::string& strData : dataFiles) {
        CatalogFile file;
        file.nSize = strData.size();
        EXPECT_TRUE(Sha256Of(strData.data(), strData.size(), file.hash));
        catalog.files.push_back(file);
    }
    Sha256Digest digest;
    EXPECT_TRUE(CatalogDigest(catalog, digest));
    catalog.signature = signer.Sign(digest);
    return CatalogBytes(catalog);
}

}  // namespace

std::string MakeCatalog(const std::string& strManifest, const std::vector<std::string>& dataFiles,
                        const TestSigner& signer) {
    return Signed(UpdateCatalog(), strManifest, dataFiles, signer);
}

std::string MakeReleaseCatalog(const std::string& strManifest, const std::vector<std::string>& dataFiles,
                               const TestSigner& signer, const TestRelease& release) {
    UpdateCatalog catalog;
    catalog.bRelease = true;
    catalog.release.nRelease = release.nRelease;
    catalog.release.nAppliesFrom = release.nAppliesFrom;
    catalog.release.strLabel = release.pszLabel;
    catalog.release.removals = release.removals;
    // The flag follows the patches, so a release without patches stores no patch count at all.
    catalog.release.bPatchRecords = !release.patches.empty();
    catalog.release.patches = release.patches;
    return Signed(catalog, strManifest, dataFiles, signer);
}

CatalogPatch MakePatchRecord(uint32_t nFile, const std::string& strBase, const std::string& strPatch) {
    CatalogPatch patch;
    patch.nFile = nFile;
    patch.nBaseSize = strBase.size();
    EXPECT_TRUE(Sha256Of(strBase.data(), strBase.size(), patch.baseHash));
    patch.nPatchSize = strPatch.size();
    EXPECT_TRUE(Sha256Of(strPatch.data(), strPatch.size(), patch.patchHash));
    return patch;
}
