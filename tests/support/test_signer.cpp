#include "support/test_signer.h"

#include <gtest/gtest.h>

#include "update_catalog.h"

std::string MakeCatalog(const std::string& strManifest, const std::vector<std::string>& dataFiles,
                        const TestSigner& signer) {
    UpdateCatalog catalog;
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
