#include "support/test_signer.h"

#include <gtest/gtest.h>

#include "update_catalog.h"

namespace {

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
    return Signed(catalog, strManifest, dataFiles, signer);
}
