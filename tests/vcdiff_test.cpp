// The VCDIFF decoder against patches laid out by hand: every instruction
// of the default code table's kinds, every address mode, copies that span
// the segment and the window or overlap what they make, windows from the
// target, checksums; and patches that are broken in each way a decoder
// must notice.
#include <gtest/gtest.h>

#include <string>

#include "support/vcdiff_builder.h"
#include "vcdiff_decoder.h"

namespace {

using namespace vcdiff_test;


const std::string kDigits = "0123456789";

std::string Pattern(size_t nSize) {
    std::string strBytes;
    for (size_t i = 0; i < nSize; ++i) strBytes += static_cast<char>((i * 7 + 3) & 0xFF);
    return strBytes;
}

WindowSpec FromSource(uint64_t nLength, uint64_t nAt, uint64_t nTarget) {
    WindowSpec w;
    w.nIndicator = 1;
    w.nSegmentLength = nLength;
    w.nSegmentAt = nAt;
    w.nTargetLength = nTarget;
    return w;
}

void ExpectDecodes(const std::string& strPatch, const std::string& strSource, const std::string& strExpected) {
    std::string strOut;
    std::string strWhy;
    EXPECT_EQ(VCDIFF_DONE, Decode(strPatch, strSource, strOut, strWhy)) << strWhy;
    EXPECT_EQ(strExpected, strOut);
}

TEST(VcdiffTest, EachKindOfInstruction) {
    WindowSpec w = FromSource(10, 0, 55);
    w.strInstructions = Bytes({0}) + Int(3) +                    // RUN 3 of "x"
                        Bytes({AddOp(2)}) +                      // ADD "ab"
                        Bytes({AddOp(0)}) + Int(20) +            // ADD of 20, its size given
                        Bytes({CopyOp(0, 0)}) + Int(7) +         // COPY 7 from 1
                        Bytes({AddCopyOp(2, 5, 0)}) +            // ADD "cd", COPY 5 from 0
                        Bytes({AddCopyOp(1, 4, 6)}) +            // ADD "e", COPY 4 from same[1]
                        Bytes({CopyAddOp(0)}) +                  // COPY 4 from 5, ADD "z"
                        Bytes({AddOp(1), CopyOp(5, 1)});         // ADD "q", COPY 5 from here - 1
    w.strData = "x" "ab" "ABCDEFGHIJKLMNOPQRST" "cd" "e" "z" "q";
    w.strAddresses = Int(1) + Int(0) + Bytes({1}) + Int(5) + Int(1);
    ExpectDecodes(Patch({w}), kDigits,
                  "xxx" "ab" "ABCDEFGHIJKLMNOPQRST" "1234567" "cd01234" "e1234" "5678z" "q" "qqqqq");
}

// Every mode of section 5.3: SELF, HERE, the four near slots (which wrap),
// and the three blocks of the same cache.
TEST(VcdiffTest, EachAddressMode) {
    const std::string strSource = Pattern(800);
    WindowSpec w = FromSource(800, 0, 44);
    for (int nMode : {0, 1, 2, 3, 4, 5, 6, 0, 7, 0, 8}) w.strInstructions += static_cast<char>(CopyOp(4, nMode));
    w.strAddresses = Int(2) +                  // SELF: 2
                     Int(804 - 2) +            // HERE (800 + 4): 2
                     Int(3) +                  // near[0] = 2, + 3: 5
                     Int(0) +                  // near[1] = 2: 2
                     Int(1) +                  // near[2] = 5, + 1: 6
                     Int(4) +                  // near[3] = 2, + 4: 6
                     Bytes({5}) +              // same[5]: 5
                     Int(300) + Bytes({44}) +  // SELF 300, then same[256 + 44]: 300
                     Int(600) + Bytes({88});   // SELF 600, then same[512 + 88]: 600
    std::string strExpected;
    for (size_t nAt : {2, 2, 5, 2, 6, 6, 5, 300, 300, 600, 600}) strExpected += strSource.substr(nAt, 4);
    ExpectDecodes(Patch({w}), strSource, strExpected);
}

// A copy that starts in the segment and goes on into the window, where it
// repeats what it has just made.
TEST(VcdiffTest, CopyGoesFromTheSegmentIntoWhatItMakes) {
    WindowSpec w = FromSource(4, 6, 8);  // "6789"
    w.strInstructions = Bytes({AddOp(2), CopyOp(6, 0)});
    w.strData = "ab";
    w.strAddresses = Int(2);
    ExpectDecodes(Patch({w}), kDigits, "ab" "89ab89");
}

// A window may copy from what earlier windows made (VCD_TARGET), and a
// window need not copy at all.
TEST(VcdiffTest, WindowsFromTheTargetAndFromNothing) {
    ExpectDecodes(FromWhatItMadePatch(), "", "helloll!");
}

TEST(VcdiffTest, EmptyPatchesAndWindowsMakeNothing) {
    ExpectDecodes(Header(), kDigits, "");
    WindowSpec empty = FromSource(0, 0, 0);
    ExpectDecodes(Patch({empty, empty}), kDigits, "");
}

// The Adler-32 some encoders add is checked; an application header is
// skipped.
TEST(VcdiffTest, ChecksumsAndApplicationHeaders) {
    WindowSpec w = FromSource(10, 0, 6);
    w.nIndicator |= 4;
    w.strInstructions = Bytes({CopyOp(6, 0)});
    w.strAddresses = Int(3);
    w.nAdler32 = Adler32Of("345678");
    ExpectDecodes(Patch({w}), kDigits, "345678");
    ExpectDecodes(Header(4, "app header") + WindowBytes(w), kDigits, "345678");

    w.nAdler32 ^= 1;
    std::string strOut;
    std::string strWhy;
    EXPECT_EQ(VCDIFF_MALFORMED, Decode(Patch({w}), kDigits, strOut, strWhy));
    EXPECT_EQ("", strOut) << "a window whose checksum fails was written";
}

struct BrokenCase {
    const char* pszWhat;
    std::string strPatch;
    VcdiffResult result;
    uint64_t nMaxTarget = UINT64_MAX;
};

// A window of kDigits's first 3 bytes, to be broken one way at a time.
WindowSpec Good() {
    WindowSpec w = FromSource(10, 0, 3);
    w.strInstructions = Bytes({CopyOp(0, 0)}) + Int(3);
    w.strAddresses = Int(0);
    return w;
}

template <typename Change>
std::string Broken(Change change) {
    WindowSpec w = Good();
    change(w);
    return Patch({w});
}

TEST(VcdiffTest, BrokenPatchesAreRefused) {
    const BrokenCase cases[] = {
        {"nothing", "", VCDIFF_MALFORMED},
        {"another magic", Bytes({0xD6, 0xC3, 0xC5, 0x00, 0x00}), VCDIFF_MALFORMED},
        {"another version", Bytes({0xD6, 0xC3, 0xC4, 0x01, 0x00}), VCDIFF_MALFORMED},
        {"secondary compression", Header(1) + Bytes({2}), VCDIFF_MALFORMED},
        {"a code table", Header(2), VCDIFF_MALFORMED},
        {"an unknown header bit", Header(8), VCDIFF_MALFORMED},
        {"an application header cut short", Header(0) .substr(0, 4) + Bytes({4, 10}) + "abc", VCDIFF_MALFORMED},
        {"source and target", Broken([](WindowSpec& w) { w.nIndicator = 3; }), VCDIFF_MALFORMED},
        {"an unknown window bit", Broken([](WindowSpec& w) { w.nIndicator |= 8; }), VCDIFF_MALFORMED},
        {"a segment past the source", Broken([](WindowSpec& w) { w.nSegmentLength = 11; }), VCDIFF_MALFORMED},
        {"a segment starting past the source", Broken([](WindowSpec& w) {
             w.nSegmentAt = 11;
             w.nSegmentLength = 0;
         }),
         VCDIFF_MALFORMED},
        {"a target segment before anything was made", Broken([](WindowSpec& w) { w.nIndicator = 2; }),
         VCDIFF_MALFORMED},
        {"compressed sections", Broken([](WindowSpec& w) { w.nDelta = 1; }), VCDIFF_MALFORMED},
        {"a length one too long", Broken([](WindowSpec& w) { w.nLengthSlack = 1; }), VCDIFF_MALFORMED},
        {"a length one too short", Broken([](WindowSpec& w) { w.nLengthSlack = -1; }), VCDIFF_MALFORMED},
        {"data left over", Broken([](WindowSpec& w) { w.strData = "x"; }), VCDIFF_MALFORMED},
        {"an address left over", Broken([](WindowSpec& w) { w.strAddresses += Int(1); }), VCDIFF_MALFORMED},
        {"an address ahead of the copy", Broken([](WindowSpec& w) { w.strAddresses = Int(10); }), VCDIFF_MALFORMED},
        {"HERE before the start", Broken([](WindowSpec& w) {
             w.strInstructions = Bytes({CopyOp(0, 1)}) + Int(3);
             w.strAddresses = Int(11);
         }),
         VCDIFF_MALFORMED},
        {"no address", Broken([](WindowSpec& w) { w.strAddresses.clear(); }), VCDIFF_MALFORMED},
        {"more than the window", Broken([](WindowSpec& w) { w.strInstructions = Bytes({CopyOp(0, 0)}) + Int(4); }),
         VCDIFF_MALFORMED},
        {"less than the window", Broken([](WindowSpec& w) { w.nTargetLength = 4; }), VCDIFF_MALFORMED},
        {"an instruction of no bytes", Broken([](WindowSpec& w) {
             w.strInstructions = Bytes({0}) + Int(0) + w.strInstructions;
             w.strData = "x";
         }),
         VCDIFF_MALFORMED},
        {"a size cut short", Broken([](WindowSpec& w) { w.strInstructions = Bytes({CopyOp(0, 0), 0x80}); }),
         VCDIFF_MALFORMED},
        {"an ADD past the data", Broken([](WindowSpec& w) {
             w.strInstructions = Bytes({AddOp(3)});
             w.strAddresses.clear();
             w.strData = "ab";
         }),
         VCDIFF_MALFORMED},
        {"a RUN without its byte", Broken([](WindowSpec& w) {
             w.strInstructions = Bytes({0}) + Int(3);
             w.strAddresses.clear();
         }),
         VCDIFF_MALFORMED},
        {"an integer of eleven bytes", Header() + Bytes({1}) + std::string(10, '\x80') + Bytes({0}), VCDIFF_MALFORMED},
        {"a window past the limit", Broken([](WindowSpec& w) { w.nTargetLength = MAX_VCDIFF_WINDOW + 1; }),
         VCDIFF_TOO_LARGE},
        {"more than the file may have", Patch({Good()}), VCDIFF_TOO_LARGE, 2},
        {"a byte after the last window", Patch({Good()}) + Bytes({0}), VCDIFF_MALFORMED},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::string strOut;
        std::string strWhy;
        EXPECT_EQ(c.result, Decode(c.strPatch, kDigits, strOut, strWhy, c.nMaxTarget));
        EXPECT_FALSE(strWhy.empty());
        EXPECT_LE(strOut.size(), 3u);
    }
    // The good window itself decodes: each case above breaks one thing.
    ExpectDecodes(Patch({Good()}), kDigits, "012");
}

// A patch cut short anywhere fails, or (at a window's end) makes only a
// part of the file, which the caller's size check refuses.
TEST(VcdiffTest, APatchCutShortNeverMakesTheWholeFile) {
    WindowSpec first = FromSource(10, 0, 5);
    first.nIndicator |= 4;
    first.strInstructions = Bytes({CopyOp(5, 0)});
    first.strAddresses = Int(2);
    first.nAdler32 = Adler32Of("23456");
    WindowSpec second = first;
    const std::string strPatch = Patch({first, second});
    for (size_t nLength = 0; nLength < strPatch.size(); ++nLength) {
        SCOPED_TRACE(nLength);
        std::string strOut;
        std::string strWhy;
        const VcdiffResult result = Decode(strPatch.substr(0, nLength), kDigits, strOut, strWhy);
        EXPECT_TRUE(result != VCDIFF_DONE || strOut.size() < 10);
        EXPECT_EQ(0u, std::string("2345623456").find(strOut));
    }
}

// Counts are judged before the bytes they announce are read: a window that
// claims more data than it can use is refused at once, whatever follows.
TEST(VcdiffTest, AWindowClaimingMoreDataThanItCanUseIsRefusedAtOnce) {
    WindowSpec w = Good();
    w.strData = std::string(4, 'x');
    std::string strOut;
    std::string strWhy;
    EXPECT_EQ(VCDIFF_MALFORMED, Decode(Patch({w}), kDigits, strOut, strWhy));
    EXPECT_NE(std::string::npos, strWhy.find("data is larger than the window")) << strWhy;
}

class FailingSource : public PatchSource {
public:
    uint64_t Size() const override { return 10; }
    bool ReadAt(uint64_t, void*, size_t) override { return false; }
};

class FailingTarget : public PatchTarget {
public:
    bool Write(const void*, size_t) override { return false; }
    bool ReadBack(uint64_t, void*, size_t) override { return false; }
};

TEST(VcdiffTest, ReadsAndWritesThatFailAreSaidSo) {
    const std::string strPatch = Patch({Good()});
    std::string strWhy;
    {
        MemoryInput input(strPatch);
        FailingSource source;
        MemoryTarget target;
        EXPECT_EQ(VCDIFF_READ_FAILED, DecodeVcdiff(input, source, target, 100, strWhy));
    }
    {
        MemoryInput input(strPatch);
        MemorySource source(kDigits);
        FailingTarget target;
        EXPECT_EQ(VCDIFF_WRITE_FAILED, DecodeVcdiff(input, source, target, 100, strWhy));
    }
}

}  // namespace
