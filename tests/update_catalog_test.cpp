// The catalog (Updateinf.sig) and key file (Updatekey.dat) images: what is
// well formed, and that writing and reading agree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "release_label.h"
#include "release_record.h"
#include "update_catalog.h"
#include "update_keys.h"

namespace {

// The catalog has recognisable bytes at each position, so the layout test can find each field by
// value. Manifest hash bytes run 1, 2, 3 and so on. File n's size is 0x0102030405060708 times n+1
// and its hash is all 0xA0+n. Signature bytes count down from 0xFF.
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
    // The offsets are: magic at 0, file count at 4, manifest hash at 8, then 40 bytes a file (8 of
    // size, 32 of hash) from 40, and the signature from 120. So 104 + 40 * 2 = 184.
    ASSERT_EQ(184u, strBytes.size());
    EXPECT_EQ(std::string("USG1\x02\x00\x00\x00", 8), strBytes.substr(0, 8));
    EXPECT_EQ('\x01', strBytes[8]);
    EXPECT_EQ(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), strBytes.substr(40, 8));
    EXPECT_EQ('\xA0', strBytes[48]);
    EXPECT_EQ('\xA1', strBytes[88]);
    EXPECT_EQ('\xFF', strBytes[120]);
    // The signed part is every byte before the 64-byte signature.
    EXPECT_EQ(strBytes.substr(0, 120), CatalogSignedBytes(catalog));

    UpdateCatalog read;
    std::string strWhy;
    ASSERT_TRUE(ParseCatalog(strBytes, read, strWhy)) << strWhy;
    EXPECT_EQ(catalog.manifestHash, read.manifestHash);
    ASSERT_EQ(2u, read.files.size());
    EXPECT_EQ(catalog.files[1].nSize, read.files[1].nSize);
    EXPECT_EQ(catalog.files[1].hash, read.files[1].hash);
    EXPECT_EQ(catalog.signature, read.signature);
    // Reading and writing agree: the read catalog writes the same bytes it was read from.
    EXPECT_EQ(strBytes, CatalogBytes(read));
}

TEST(UpdateCatalogTest, MalformedImagesAreRefused) {
    const std::string strGood = CatalogBytes(SampleCatalog(1));
    // A count of 2 with only one file's bytes: the image should then be 184 bytes, but it is 144.
    std::string strCountTooHigh = strGood;
    strCountTooHigh[4] = 2;
    std::string strCountHuge = strGood;
    strCountHuge.replace(4, 4, "\xFF\xFF\xFF\xFF");
    // 0x20000001 files times 40 is 5 * 2^32 + 40, so a 32-bit sum gives 104 + 40 = 144, exactly
    // this image's length.
    std::string strCountWraps = strGood;
    strCountWraps.replace(4, 4, std::string("\x01\x00\x00\x20", 4));
    struct Case {
        const char* pszName;
        std::string strBytes;
        const char* pszWhy;
    };
    // The smallest USG1 image is 104 bytes, so 103 is refused as too short. Any length other than
    // 104 + 40 times the stated count is refused with that count named.
    const Case cases[] = {
        {"empty", "", "shorter than any catalog"},
        {"one short of the smallest", CatalogBytes(SampleCatalog(0)).substr(0, 103), "shorter than any catalog"},
        {"another magic", "USG3" + strGood.substr(4), "starts with neither USG1 nor USG2"},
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
    // No files is well formed: the smallest image, 104 bytes, parses with an empty list.
    UpdateCatalog empty;
    std::string strWhy;
    EXPECT_TRUE(ParseCatalog(CatalogBytes(SampleCatalog(0)), empty, strWhy));
    EXPECT_TRUE(empty.files.empty());
}

// By the major << 32 | minor << 16 | patch reading, this is release 1.1.0 applying from 1.0.0.
UpdateCatalog SampleRelease(size_t nFiles, std::vector<std::string> removals) {
    UpdateCatalog catalog = SampleCatalog(nFiles);
    catalog.bRelease = true;
    catalog.release.nRelease = 0x0000000100010000ull;
    catalog.release.nAppliesFrom = 0x0000000100000000ull;
    catalog.release.strLabel = "1.1.0";
    catalog.release.removals = std::move(removals);
    return catalog;
}

// The second form, byte by byte: release, applies-from, flags, removal count
// and label before the files, the removals after them, the signature last.
TEST(ReleaseCatalogTest, LayoutAndRoundTrip) {
    const UpdateCatalog catalog = SampleRelease(1, {"old.dll", "sub\\"});
    const std::string strBytes = CatalogBytes(catalog);
    // The image holds 128 bytes of header and label, one 40-byte file, two removals each with a
    // 2-byte length and its bytes, and the 64-byte signature: 247 bytes in all.
    ASSERT_EQ(128u + 40 + (2 + 7) + (2 + 4) + 64, strBytes.size());
    EXPECT_EQ(std::string("USG2\x01\x00\x00\x00", 8), strBytes.substr(0, 8));
    EXPECT_EQ('\x01', strBytes[8]);
    // From offset 40 come the release number and applies-from, then flags 0 at 56 and the removal
    // count 2 at 60, all little-endian. The label fills 64 bytes at 64, padded with NUL.
    EXPECT_EQ(std::string("\x00\x00\x01\x00\x01\x00\x00\x00", 8), strBytes.substr(40, 8));
    EXPECT_EQ(std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8), strBytes.substr(48, 8));
    EXPECT_EQ(std::string("\x00\x00\x00\x00\x02\x00\x00\x00", 8), strBytes.substr(56, 8));
    EXPECT_EQ(std::string("1.1.0") + std::string(59, '\0'), strBytes.substr(64, 64));
    EXPECT_EQ(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), strBytes.substr(128, 8));
    EXPECT_EQ('\xA0', strBytes[136]);
    // Removals start at 168, after the single file's record at 128, and the signature starts at
    // 183 = 168 + 15.
    EXPECT_EQ(std::string("\x07\x00old.dll\x04\x00sub\\", 15), strBytes.substr(168, 15));
    EXPECT_EQ('\xFF', strBytes[183]);
    EXPECT_EQ(strBytes.substr(0, 183), CatalogSignedBytes(catalog));

    UpdateCatalog read;
    std::string strWhy;
    ASSERT_TRUE(ParseCatalog(strBytes, read, strWhy)) << strWhy;
    EXPECT_TRUE(read.bRelease);
    EXPECT_EQ(catalog.release.nRelease, read.release.nRelease);
    EXPECT_EQ(catalog.release.nAppliesFrom, read.release.nAppliesFrom);
    EXPECT_EQ("1.1.0", read.release.strLabel);
    EXPECT_EQ(catalog.release.removals, read.release.removals);
    EXPECT_EQ(catalog.files[0].hash, read.files[0].hash);
    EXPECT_EQ(catalog.signature, read.signature);
    EXPECT_EQ(strBytes, CatalogBytes(read));

    // A label of all 64 bytes, in Japanese, and no files or removals.
    UpdateCatalog wide = SampleRelease(0, {});
    // 61 ASCII bytes and 3 more fill the label to all 64 bytes, leaving no NUL padding.
    wide.release.strLabel = std::string(61, 'x') + "\xE7\x89\x88";
    ASSERT_TRUE(ParseCatalog(CatalogBytes(wide), read, strWhy)) << strWhy;
    EXPECT_EQ(wide.release.strLabel, read.release.strLabel);
    EXPECT_TRUE(read.files.empty() && read.release.removals.empty());
}

TEST(ReleaseCatalogTest, MalformedImagesAreRefused) {
    const std::string strGood = CatalogBytes(SampleRelease(1, {"a.dll"}));
    // changed overwrites bytes of the good image in place, keeping its length.
    auto changed = [&](size_t nAt, const std::string& strBytes) {
        std::string strOut = strGood;
        strOut.replace(nAt, strBytes.size(), strBytes);
        return strOut;
    };
    // One removal of strPath whose length field states nStated bytes (its own by default).
    auto withRemoval = [&](const std::string& strPath, size_t nStated = std::string::npos) {
        // withRemoval keeps the header and the one file record (the first 168 bytes) and sets the
        // removal count to 1. It then appends one length-prefixed removal and a 64-byte signature,
        // so only the removal itself can be wrong.
        const size_t nLength = nStated == std::string::npos ? strPath.size() : nStated;
        std::string strOut = strGood.substr(0, 168);
        strOut[60] = 1;
        strOut += std::string(1, static_cast<char>(nLength & 0xFF)) + std::string(1, static_cast<char>(nLength >> 8)) +
                  strPath;
        return strOut + std::string(64, '\x5A');
    };
    struct Case {
        const char* pszName;
        std::string strBytes;
        const char* pszWhy;
    };
    // Flags sit at 56 and the removal count at 60. Setting byte 59 to 0x80 makes flags 0x80000000,
    // and 01 00 01 00 at 60 makes 65537. With the count at 0, the stored removal "a.dll", 2 + 5
    // bytes, is 7 left over. A count of 2 makes the missing second removal read into the
    // signature.
    const Case cases[] = {
        {"shorter than its header and signature", strGood.substr(0, 191), "shorter than any USG2 catalog"},
        {"flags", changed(56, "\x02"), "its flags are 2"},
        {"the patch flag without a count", changed(56, "\x01"), "count of patches runs into the signature"},
        {"a high flag", changed(59, "\x80"), "its flags are 2147483648"},
        {"more removals than any manifest", changed(60, std::string("\x01\x00\x01\x00", 4)), "65537 removals"},
        {"an empty label", changed(64, std::string(5, '\0')), "the label is empty"},
        {"a label's padding not NUL", changed(100, "x"), "padding is not all NUL"},
        {"a control byte in the label", changed(65, "\n"), "control byte"},
        {"DEL in the label", changed(65, "\x7F"), "control byte"},
        {"a label not UTF-8", changed(65, "\xFF"), "not UTF-8"},
        {"a label cut inside a character", changed(64, std::string("1\xE7\x89\0\0", 5)), "not UTF-8"},
        {"an overlong form", changed(64, "\xC0\xAE"), "not UTF-8"},
        {"more files than it holds", changed(4, "\x02"), "too short for the 2 files"},
        {"a byte cut", strGood.substr(0, strGood.size() - 1), "runs into the signature"},
        {"a byte added", strGood + "x", "1 more than its fields say"},
        {"fewer removals stated", changed(60, std::string(1, '\0')), "7 more than its fields say"},
        {"more removals stated", changed(60, "\x02"), "removal 2 runs into the signature"},
        {"a removal of no bytes", withRemoval(""), "0 bytes long"},
        {"a removal of 260 bytes", withRemoval(std::string(260, 'a')), "260 bytes long"},
        {"a NUL in a removal", withRemoval(std::string("a\0b", 3)), "holds a NUL byte"},
        {"an absolute removal", withRemoval("\\Windows\\x.dll"), "is absolute"},
        {"a removal with a drive", withRemoval("C:x.dll"), "colon"},
        {"a removal climbing out", withRemoval("sub\\..\\..\\x.dll"), "'..' component"},
        {"a removal with a trailing-dot climb", withRemoval("sub\\...\\x"), "'..' component"},
        {"the last removal's length running into the signature", withRemoval("old.dll", 8), "runs into the signature"},
        {"a removal of the uninstall manifest", withRemoval("uninstallinf.dat"), "keeps for itself"},
        {"a removal of a backup's name", withRemoval("sub\\~u00002A.bak"), "keeps for itself"},
        // The name rule of every manifest: 一覧表 ends with 表's 0x5C, which the program reads as a folder's end.
        {"a file removal ending with 0x5C as a second byte", withRemoval("\x88\xEA\x97\x97\x95\x5C"),
         "removal 1 ends with a double-byte character whose second byte is 0x5C"},
        {"the same in a folder", withRemoval("sub\\\x95\x5C"), "second byte is 0x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        UpdateCatalog catalog;
        std::string strWhy;
        EXPECT_FALSE(ParseCatalog(c.strBytes, catalog, strWhy));
        EXPECT_NE(std::string::npos, strWhy.find(c.pszWhy)) << strWhy;
    }
    // The longest removal, a folder, and a double-byte name whose second byte is 0x5C inside it.
    // The folder 一覧表\ too: its last character is a separator of its own.
    for (const std::string& strPath : {std::string(259, 'a'), std::string("sub\\"), std::string("\x95\x5C.txt"),
                                       std::string("\x88\xEA\x97\x97\x95\x5C\\")}) {
        // 259 bytes is the longest removal accepted, one short of the refused 260. The others are
        // a folder and the double-byte names the comment above allows.
        UpdateCatalog catalog;
        std::string strWhy;
        EXPECT_TRUE(ParseCatalog(withRemoval(strPath), catalog, strWhy)) << strWhy;
        ASSERT_EQ(1u, catalog.release.removals.size());
        EXPECT_EQ(strPath, catalog.release.removals[0]);
    }
}

// Patch records follow the removals when flag bit 0 is set: 88 bytes each,
// in the order of the files they make.
TEST(ReleaseCatalogTest, PatchRecordsLayoutAndRoundTrip) {
    UpdateCatalog catalog = SampleRelease(3, {"old.dll"});
    catalog.release.bPatchRecords = true;
    // These are patches for files 0 and 2 of three, so file 1 has none.
    for (uint32_t nFile : {0u, 2u}) {
        CatalogPatch patch;
        patch.nFile = nFile;
        patch.nBaseSize = 0x1122334455667788ull + nFile;
        patch.baseHash.fill(static_cast<uint8_t>(0xB0 + nFile));
        patch.nPatchSize = 0x99 + nFile;
        patch.patchHash.fill(static_cast<uint8_t>(0xC0 + nFile));
        catalog.release.patches.push_back(patch);
    }
    const std::string strBytes = CatalogBytes(catalog);
    // The patch count follows the three file records and the one removal: 128 + 120 + 9 = 257.
    // Each record is file index 4, reserved 4, base size 8, base hash 32, patch size 8, patch hash
    // 32.
    const size_t nPatches = 128 + 3 * 40 + (2 + 7);
    ASSERT_EQ(nPatches + 4 + 2 * 88 + 64, strBytes.size());
    // Flags are 1 because of the patch records, and the removal count is 1.
    EXPECT_EQ(std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8), strBytes.substr(56, 8));
    EXPECT_EQ(std::string("\x02\x00\x00\x00", 4), strBytes.substr(nPatches, 4));
    const std::string strSecond = strBytes.substr(nPatches + 4 + 88, 88);
    // The second record is for file 2: base size 0x1122334455667788 + 2 ends in the byte 0x8A, and
    // patch size 0x99 + 2 = 0x9B.
    EXPECT_EQ(std::string("\x02\x00\x00\x00\x00\x00\x00\x00\x8A\x77\x66\x55\x44\x33\x22\x11", 16), strSecond.substr(0, 16));
    EXPECT_EQ(std::string(32, '\xB2'), strSecond.substr(16, 32));
    EXPECT_EQ(std::string("\x9B\x00\x00\x00\x00\x00\x00\x00", 8), strSecond.substr(48, 8));
    EXPECT_EQ(std::string(32, '\xC2'), strSecond.substr(56, 32));
    // 42 is 0x2a, written as eight lowercase hex digits before the extension.
    EXPECT_EQ("0000002a.vcdiff", PatchFileName(42));

    UpdateCatalog read;
    std::string strWhy;
    ASSERT_TRUE(ParseCatalog(strBytes, read, strWhy)) << strWhy;
    EXPECT_TRUE(read.release.bPatchRecords);
    ASSERT_EQ(2u, read.release.patches.size());
    EXPECT_EQ(2u, read.release.patches[1].nFile);
    EXPECT_EQ(catalog.release.patches[1].nBaseSize, read.release.patches[1].nBaseSize);
    EXPECT_EQ(catalog.release.patches[1].patchHash, read.release.patches[1].patchHash);
    EXPECT_EQ(strBytes, CatalogBytes(read));

    // The flag with no records is a count of 0; without the flag, none is stored.
    catalog.release.patches.clear();
    const std::string strNone = CatalogBytes(catalog);
    EXPECT_EQ(nPatches + 4 + 64, strNone.size());
    ASSERT_TRUE(ParseCatalog(strNone, read, strWhy)) << strWhy;
    EXPECT_TRUE(read.release.bPatchRecords && read.release.patches.empty());
    catalog.release.bPatchRecords = false;
    EXPECT_EQ(nPatches + 64, CatalogBytes(catalog).size());

    // Records that are not as above.
    const auto withPatches = [&](std::vector<std::pair<uint32_t, uint32_t>> records, int nCountSlack = 0) {
        // withPatches writes the signed bytes of a flagged catalog with no patches, whose last 4
        // bytes are the patch count. It replaces that count with the number of records plus
        // nCountSlack. It then appends each record, filled with 0x01 after its file index and
        // reserved field, and a 64-byte signature.
        UpdateCatalog patched = SampleRelease(3, {"old.dll"});
        patched.release.bPatchRecords = true;
        std::string strOut = CatalogSignedBytes(patched);
        const uint32_t nCount = static_cast<uint32_t>(records.size() + nCountSlack);
        strOut.replace(strOut.size() - 4, 4, std::string(reinterpret_cast<const char*>(&nCount), 4));
        for (const auto& record : records) {
            std::string strRecord(88, '\x01');
            std::memcpy(&strRecord[0], &record.first, 4);
            std::memcpy(&strRecord[4], &record.second, 4);
            strOut += strRecord;
        }
        return strOut + std::string(64, '\x5A');
    };
    // File indices 0, 1 and 2 are rising and below the 3 files, and the reserved fields are 0, so
    // this is accepted.
    ASSERT_TRUE(ParseCatalog(withPatches({{0, 0}, {1, 0}, {2, 0}}), read, strWhy)) << strWhy;
    // Records must name files in strictly rising order, each below the file count, with the
    // reserved field 0. The stated count may not exceed the files and must match the records
    // stored before the signature.
    const struct {
        const char* pszName;
        std::string strBytes;
        const char* pszWhy;
    } cases[] = {
        {"out of order", withPatches({{1, 0}, {0, 0}}), "patch 2 is for file 0, not one of the files after"},
        {"two for one file", withPatches({{1, 0}, {1, 0}}), "patch 2 is for file 1"},
        {"a file beyond the files", withPatches({{3, 0}}), "patch 1 is for file 3"},
        {"a reserved field not 0", withPatches({{0, 1}}), "reserved field not 0"},
        {"more patches than files", withPatches({{0, 0}, {1, 0}, {2, 0}}, 1), "4 patches for 3 files"},
        {"more stated than stored", withPatches({{0, 0}}, 1), "its 2 patches run into the signature"},
        {"fewer stated than stored", withPatches({{0, 0}, {1, 0}}, -1), "88 more than its fields say"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_FALSE(ParseCatalog(c.strBytes, read, strWhy));
        EXPECT_NE(std::string::npos, strWhy.find(c.pszWhy)) << strWhy;
    }
}

TEST(ReleaseRecordTest, LayoutAndMalformedRecords) {
    ReleaseRecord record;
    record.nRelease = 0x0102030405060708ull;
    record.strLabel = "1.0.0";
    record.catalogHash.fill(0xC3);
    const std::string strBytes = ReleaseRecordBytes(record);
    // The record is 4 bytes of magic, the 8-byte number, the 64-byte label and a 32-byte catalog
    // hash: 108 bytes.
    ASSERT_EQ(108u, strBytes.size());
    EXPECT_EQ(std::string("USR1\x08\x07\x06\x05\x04\x03\x02\x01", 12), strBytes.substr(0, 12));
    EXPECT_EQ(std::string("1.0.0") + std::string(59, '\0'), strBytes.substr(12, 64));
    EXPECT_EQ(std::string(32, '\xC3'), strBytes.substr(76));
    ReleaseRecord read;
    std::string strWhy;
    ASSERT_TRUE(ParseReleaseRecord(strBytes, read, strWhy)) << strWhy;
    EXPECT_EQ(record.nRelease, read.nRelease);
    EXPECT_EQ("1.0.0", read.strLabel);
    EXPECT_EQ(record.catalogHash, read.catalogHash);

    // Only an image of exactly 108 bytes is read. The label at 12 is checked as a catalog's is, so
    // all NULs or a control byte is refused.
    const struct {
        std::string strBytes;
        const char* pszWhy;
    } cases[] = {
        {"", "0 bytes"},
        {strBytes.substr(0, 107), "107 bytes"},
        {strBytes + '\0', "109 bytes"},
        {"USR2" + strBytes.substr(4), "does not start with USR1"},
        {strBytes.substr(0, 12) + std::string(64, '\0') + strBytes.substr(76), "the label is empty"},
        {strBytes.substr(0, 13) + "\x01" + strBytes.substr(14), "control byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        EXPECT_FALSE(ParseReleaseRecord(c.strBytes, read, strWhy));
        EXPECT_NE(std::string::npos, strWhy.find(c.pszWhy)) << strWhy;
    }
}

// A label is 1 to 64 bytes of UTF-8 with no C0, DEL or C1 control, no surrogate and nothing past
// U+10FFFF. DescribeRelease puts the release number in brackets after it.
TEST(ReleaseLabelTest, WhatALabelMayHold) {
    EXPECT_EQ(nullptr, ReleaseLabelProblem("1.0.0"));
    EXPECT_EQ(nullptr, ReleaseLabelProblem("2026 \xE5\x86\xAC"));  // 冬
    EXPECT_EQ(nullptr, ReleaseLabelProblem(std::string(64, '9')));
    EXPECT_NE(nullptr, ReleaseLabelProblem(""));
    EXPECT_NE(nullptr, ReleaseLabelProblem(std::string(65, '9')));
    EXPECT_NE(nullptr, ReleaseLabelProblem("1.0\t"));
    EXPECT_NE(nullptr, ReleaseLabelProblem("\xC2\x85"));        // a C1 control
    EXPECT_NE(nullptr, ReleaseLabelProblem("\xED\xA0\x80"));    // a surrogate
    EXPECT_NE(nullptr, ReleaseLabelProblem("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_EQ("1.1.0 (release 7)", DescribeRelease("1.1.0", 7));
}

// A number without a label reads as major.minor.patch while it follows
// major << 32 | minor << 16 | patch with 16-bit parts, and as itself beyond.
TEST(ReleaseLabelTest, ANumberForPeople) {
    struct Case {
        unsigned long long nRelease;
        const char* pszText;
        const char* pszDescribed;
        const char* pszAppliesFrom;
    };
    // The major part is n >> 32, and minor and patch are 16 bits each, so 0x20003000A reads as 2,
    // 3 and 10. An applies-from of 0 reads as any release.
    const Case cases[] = {
        {0, "0.0.0", "0.0.0 (release 0)", "any release"},
        {1, "0.0.1", "0.0.1 (release 1)", "0.0.1 (release 1)"},
        {0x10000ULL, "0.1.0", "0.1.0 (release 65536)", "0.1.0 (release 65536)"},
        {0x100000000ULL, "1.0.0", "1.0.0 (release 4294967296)", "1.0.0 (release 4294967296)"},
        {0x100010000ULL, "1.1.0", "1.1.0 (release 4295032832)", "1.1.0 (release 4295032832)"},
        {0x20003000AULL, "2.3.10", "2.3.10 (release 8590131210)", "2.3.10 (release 8590131210)"},
        {0xFFFFFFFFFFFFULL, "65535.65535.65535", "65535.65535.65535 (release 281474976710655)",
         "65535.65535.65535 (release 281474976710655)"},
        // A major part past 16 bits: the number alone.
        {0x1000000000000ULL, "281474976710656", "release 281474976710656", "release 281474976710656"},
        {0xFFFFFFFFFFFFFFFFULL, "18446744073709551615", "release 18446744073709551615",
         "release 18446744073709551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nRelease);
        EXPECT_EQ(c.pszText, ReleaseNumberText(c.nRelease));
        EXPECT_EQ(c.pszDescribed, DescribeReleaseNumber(c.nRelease));
        EXPECT_EQ(c.pszAppliesFrom, DescribeAppliesFrom(c.nRelease));
    }
}

TEST(UpdateKeysTest, OneToEightUncompressedPoints) {
    P256PublicKey key;
    key.fill(0x11);
    key[0] = 0x04;
    // Each key is a 65-byte point starting with 0x04, and a key file is 1 to 8 of them back to
    // back. A part key, a leftover byte or a ninth key is refused.
    const std::string strOne = KeyFileBytes({key});
    struct Case {
        std::string strBytes;
        size_t nKeys;  // 0: refused
    };
    std::string strSecondCompressed = strOne + strOne;
    // Byte 65 is the first byte of the second key, so 0x02 there marks it as not uncompressed.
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

// A data file is the one its record lists only when its size and its
// SHA-256 both agree; a size that differs is told apart from other bytes.
TEST(UpdateCatalogTest, MatchRecordComparesSizeThenDigest) {
    CatalogFile listed;
    listed.nSize = 5;
    listed.hash.fill(0xA1);
    Sha256Digest other;
    other.fill(0xA2);
    struct Case {
        uint64_t nSize;
        Sha256Digest digest;
        ContentMatch expected;
    };
    const Case cases[] = {
        {5, listed.hash, CONTENT_LISTED},
        {5, other, CONTENT_OTHER_BYTES},
        {4, listed.hash, CONTENT_OTHER_SIZE},
        {6, other, CONTENT_OTHER_SIZE},
    };
    // A size that differs decides first, even with the listed digest (size 4). The digest only
    // counts when the sizes agree (size 5).
    for (const Case& c : cases) EXPECT_EQ(c.expected, MatchRecord(c.nSize, c.digest, listed)) << c.nSize;
}

}  // namespace
