// Patches decoded over files by the program's decoder on the vendor's side:
// whether a patch makes exactly a file at hand, and what it makes, by size
// and SHA-256; windows that copy from what was made are read back from the
// file, and every way a patch fails to make the file is named.
#include <gtest/gtest.h>

#include "file_delta.h"
#include "patch_decoding.h"
#include "support/tool_fixture.h"
#include "support/vcdiff_builder.h"

namespace {

using namespace vcdiff_test;


// "ab", then 6 bytes of the source from 2: from "0123456789", "ab234567".
std::string FromTheSource() {
    // Indicator 1 takes the window's segment from the source file, and its 10 bytes are all of
    // "0123456789", so the case whose base is "01234" cannot supply them.
    WindowSpec w;
    w.nIndicator = 1;
    w.nSegmentLength = 10;
    // 8 bytes are made: 2 added ("ab") plus 6 copied.
    w.nTargetLength = 8;
    w.strInstructions = Bytes({AddOp(2), CopyOp(6, 0)});
    w.strData = "ab";
    // The copy's address is offset 2 into the segment, so the copy takes bytes 2 to 7 and gives
    // "234567".
    w.strAddresses = Int(2);
    return Patch({w});
}


// Inputs always go under the same two names, so each table case overwrites the files of the case
// before it.
class ToolPatchDecodingTest : public ToolTest {
protected:
    // Writes the patch and the base file that the decoder reads.
    void Files(const std::string& strPatch, const std::string& strBase) {
        MakeFile("patch", strPatch);
        MakeFile("base", strBase);
    }
};

TEST_F(ToolPatchDecodingTest, WhetherAPatchMakesExactlyTheFile) {
    // Byte positions in the reasons count from 0: "ab23456X" first differs from "ab234567" at
    // index 7, and "helloXl!" first differs from "helloll!" at index 5.
    const struct {
        const char* pszName;
        std::string strPatch;
        std::string strBase;
        std::string strExpected;
        const char* pszWhy;  // null: it makes the file
    } cases[] = {
        {"copies from the source", FromTheSource(), "0123456789", "ab234567", nullptr},
        {"copies from what it made", FromWhatItMadePatch(), "", "helloll!", nullptr},
        {"one byte other", FromTheSource(), "0123456789", "ab23456X",
         "it makes other bytes than the file, from byte 7 on"},
        {"one byte other after a copy from what it made", FromWhatItMadePatch(), "", "helloXl!",
         "it makes other bytes than the file, from byte 5 on"},
        {"the file is shorter", FromTheSource(), "0123456789", "ab2345", "it makes more than the file's 6 bytes"},
        {"the file is longer", FromTheSource(), "0123456789", "ab2345678", "it makes 8 bytes, the file has 9"},
        {"no patch", "not a patch", "0123456789", "x", "it is not a patch that can be applied: "},
        {"a source too short for the patch", FromTheSource(), "01234", "ab234567", "it is not a patch that can be applied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Files(c.strPatch, c.strBase);
        MakeFile("expected", c.strExpected);
        std::string strWhy;
        // Success must go with a null pszWhy, and strWhy is printed when it does not.
        EXPECT_EQ(c.pszWhy == nullptr, PatchMakes(Path("patch"), Path("base"), Path("expected"), strWhy)) << strWhy;
        if (c.pszWhy != nullptr) {
            // find returning 0 means strWhy starts with the case's text; the "no patch" reason
            // ends in ": " because more text follows it.
            EXPECT_EQ(0u, strWhy.find(c.pszWhy)) << strWhy;
        }
    }
    // A file that is not there is named.
    std::string strWhy;
    // Only the base is missing here; patch and expected still hold the last case's files.
    EXPECT_FALSE(PatchMakes(Path("patch"), Path("missing"), Path("expected"), strWhy));
    EXPECT_EQ(0u, strWhy.find("cannot read '" + Path("missing") + "'")) << strWhy;
}

// DecodedDigest decodes with no file to compare and reports the size and SHA-256 of what was made.
// It fails once the output passes nMaxSize: 8 bytes pass a cap of 8 and fail a cap of 7, so the
// cap is inclusive.
TEST_F(ToolPatchDecodingTest, WhatAPatchMakesBySizeAndHash) {
    const struct {
        const char* pszName;
        std::string strPatch;
        std::string strBase;
        uint64_t nMaxSize;
        std::string strMade;  // what it makes
        const char* pszWhy;   // null: it decodes
    } cases[] = {
        {"copies from the source", FromTheSource(), "0123456789", 8, "ab234567", nullptr},
        {"copies from what it made, read back", FromWhatItMadePatch(), "", 100, "helloll!", nullptr},
        {"more than allowed", FromTheSource(), "0123456789", 7, "", "it makes more than 7 bytes"},
        {"no patch", "not a patch", "0123456789", 100, "", "it is not a patch that can be applied: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Files(c.strPatch, c.strBase);
        Sha256Digest digest = {};
        uint64_t nSize = 0;
        std::string strWhy;
        EXPECT_EQ(c.pszWhy == nullptr, DecodedDigest(Path("patch"), Path("base"), c.nMaxSize, digest, nSize, strWhy))
            << strWhy;
        if (c.pszWhy != nullptr) {
            EXPECT_EQ(0u, strWhy.find(c.pszWhy)) << strWhy;
            // On failure, digest and nSize are not checked.
            continue;
        }
        Sha256Digest expected;
        // The expected digest comes from the bytes the case says were made; a hashing failure ends
        // this case.
        ASSERT_TRUE(Sha256Of(c.strMade.data(), c.strMade.size(), expected));
        EXPECT_EQ(c.strMade.size(), nSize);
        EXPECT_TRUE(expected == digest);
    }
}

// The size rule of diff --delta: a patch goes when it is at most half the file.
TEST(ToolFileDeltaTest, APatchIsWorthKeepingAtMostHalfTheFilesSize) {
    const struct {
        uint64_t nPatch;
        uint64_t nFile;
        bool bKeep;
    } cases[] = {
        {50, 100, true},   {51, 100, false}, {50, 101, true}, {51, 101, false}, {1, 1, false},
        {16, 0, false},    {0, 0, true},     {UINT64_MAX / 2, UINT64_MAX, true}, {UINT64_MAX / 2 + 1, UINT64_MAX, false},
    };
    // 50 of 100 and 50 of 101 are kept, 51 of either is not, and neither is 1 of 1. An empty file
    // keeps only an empty patch. 2^63 - 1 of 2^64 - 1 is kept and 2^63 is not; doubling 2^63 in 64
    // bits wraps to 0, so that pair holds only if the comparison does not wrap.
    for (const auto& c : cases) {
        EXPECT_EQ(c.bKeep, PatchWorthKeeping(c.nPatch, c.nFile)) << c.nPatch << " of " << c.nFile;
    }
}

// Percentages have one decimal: 43 of 199008 is about 0.02 % and shows as 0.0, 2460 of 20000 is
// 12.3, and 8216 of 8192 is 100.3.
TEST(ToolFileDeltaTest, WhatDiffShowsForAChangedFile) {
    FileDelta patched;
    patched.bPatched = true;
    patched.nPatchSize = 43;
    patched.nFileSize = 199008;
    EXPECT_EQ("patch 43 bytes (0.0 % of 199008)", DescribeFileDelta(patched));
    patched.nPatchSize = 2460;
    patched.nFileSize = 20000;
    EXPECT_EQ("patch 2460 bytes (12.3 % of 20000)", DescribeFileDelta(patched));
    // whole never sets bPatched, so it is described as full, with the size its patch would have
    // had.
    FileDelta whole;
    whole.nPatchSize = 8216;
    whole.nFileSize = 8192;
    EXPECT_EQ("full (its patch would be 100.3 % of 8192 bytes)", DescribeFileDelta(whole));
    whole.nPatchSize = 16;
    // With a 0-byte file no percentage is given; the text names the patch's bytes and says the
    // file has none.
    whole.nFileSize = 0;
    EXPECT_EQ("full (its patch would be 16 bytes, the file none)", DescribeFileDelta(whole));
    // A fault replaces all of the size text, even though the sizes from the line above are still
    // set.
    whole.strFault = "it makes 8 bytes, the file has 9";
    EXPECT_EQ("full (its patch does not make it: it makes 8 bytes, the file has 9)", DescribeFileDelta(whole));
}

}  // namespace
