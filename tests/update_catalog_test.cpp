// The catalog (Updateinf.sig) and key file (Updatekey.dat) images: what is
// well formed, and that writing and reading agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_catalog.h"
#include "update_keys.h"

namespace {

UpdateCatalog SampleCatalog(size_t nFiles) {
    UpdateCatalog catalog;
    for (size_t i = 0; i < catalog.manifestHash.size(); ++i) catalog.manifestHash[i] = static_cast<uint8_t>(i + 1);
    for (size_t n = 0; n < nFiles; ++n) {
        CatalogFile file;
        file.nSize = 0x0102030405060708ull * (n + 1);
        file.hash.fill(static_cast<uint8_t>(0xA0 + n));
        catalog.files.push_back(file);
    }
    for (size_t i = 0; i < catalog.signature.size(); ++i) catalog.signature[i] = static_cast<uint8_t>(0xFF - i);
    return catalog;
}

// The layout, byte by byte: little-endian counts and sizes, the signature last.
TEST(UpdateCatalogTest, LayoutAndRoundTrip) {
    const UpdateCatalog catalog = SampleCatalog(2);
    const std::string strBytes = CatalogBytes(catalog);
    ASSERT_EQ(184u, strBytes.size());
    EXPECT_EQ(std::string("USG1\x02\x00\x00\x00", 8), strBytes.substr(0, 8));
    EXPECT_EQ('\x01', strBytes[8]);
    EXPECT_EQ(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), strBytes.substr(40, 8));
    EXPECT_EQ('\xA0', strBytes[48]);
    EXPECT_EQ('\xA1', strBytes[88]);
    EXPECT_EQ('\xFF', strBytes[120]);
    EXPECT_EQ(strBytes.substr(0, 120), CatalogSignedBytes(catalog));

    UpdateCatalog read;
    std::string strWhy;
    ASSERT_TRUE(ParseCatalog(strBytes, read, strWhy)) << strWhy;
    EXPECT_EQ(catalog.manifestHash, read.manifestHash);
    ASSERT_EQ(2u, read.files.size());
    EXPECT_EQ(catalog.files[1].nSize, read.files[1].nSize);
    EXPECT_EQ(catalog.files[1].hash, read.files[1].hash);
    EXPECT_EQ(catalog.signature, read.signature);
    EXPECT_EQ(strBytes, CatalogBytes(read));
}

TEST(UpdateCatalogTest, MalformedImagesAreRefused) {
    const std::string strGood = CatalogBytes(SampleCatalog(1));
    std::string strCountTooHigh = strGood;
    strCountTooHigh[4] = 2;
    std::string strCountHuge = strGood;
    strCountHuge.replace(4, 4, "\xFF\xFF\xFF\xFF");
    std::string strCountWraps = strGood;
    strCountWraps.replace(4, 4, std::string("\x01\x00\x00\x20", 4));
    struct Case {
        const char* pszName;
        std::string strBytes;
        const char* pszWhy;
    };
    const Case cases[] = {
        {"empty", "", "shorter than any catalog"},
        {"one short of the smallest", CatalogBytes(SampleCatalog(0)).substr(0, 103), "shorter than any catalog"},
        {"another magic", "USG2" + strGood.substr(4), "does not start with USG1"},
        {"a byte cut", strGood.substr(0, strGood.size() - 1), "of the 1 files it states has 144"},
        {"a byte added", strGood + "x", "of the 1 files it states has 144"},
        {"more files stated than held", strCountTooHigh, "of the 2 files it states has 184"},
        {"a count past any file", strCountHuge, "of the 4294967295 files it states"},
        // 104 + 40N in 32 bits is 144 for this N: the size must be computed wider.
        {"a count whose size wraps to this image's", strCountWraps, "of the 536870913 files it states"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        UpdateCatalog catalog;
        std::string strWhy;
        EXPECT_FALSE(ParseCatalog(c.strBytes, catalog, strWhy));
        EXPECT_NE(std::string::npos, strWhy.find(c.pszWhy)) << strWhy;
    }
    UpdateCatalog empty;
    std::string strWhy;
    EXPECT_TRUE(ParseCatalog(CatalogBytes(SampleCatalog(0)), empty, strWhy));
    EXPECT_TRUE(empty.files.empty());
}

TEST(UpdateKeysTest, OneToEightUncompressedPoints) {
    P256PublicKey key;
    key.fill(0x11);
    key[0] = 0x04;
    const std::string strOne = KeyFileBytes({key});
    struct Case {
        std::string strBytes;
        size_t nKeys;  // 0: refused
    };
    std::string strSecondCompressed = strOne + strOne;
    strSecondCompressed[65] = 0x02;
    std::string strEight;
    for (int i = 0; i < 8; ++i) strEight += strOne;
    const Case cases[] = {
        {"", 0},
        {strOne.substr(0, 64), 0},
        {strOne, 1},
        {strOne + "\x04", 0},
        {strOne + strOne, 2},
        {strSecondCompressed, 0},
        {strEight, 8},
        {strEight + strOne, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strBytes.size());
        std::vector<P256PublicKey> keys;
        std::string strWhy;
        EXPECT_EQ(c.nKeys != 0, ParseKeyFile(c.strBytes, keys, strWhy)) << strWhy;
        EXPECT_EQ(c.nKeys, keys.size());
        if (c.nKeys != 0) {
            EXPECT_EQ(key, keys.back());
            EXPECT_EQ(c.strBytes, KeyFileBytes(keys));
        } else {
            EXPECT_FALSE(strWhy.empty());
        }
    }
}

}  // namespace
