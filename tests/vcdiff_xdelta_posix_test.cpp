// The VCDIFF decoder against another coder: patches that Debian's xdelta3
// makes (as the vendor's tool runs it, and with its fastest setting) decode
// to the file xdelta3 itself decodes, on a table of pairs of files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "support/vcdiff_builder.h"
#include "vcdiff_decoder.h"

namespace {

using namespace vcdiff_test;

// Fills the string eight bytes at a time from a 64-bit Mersenne twister, so one seed always gives
// the same bytes on one host; the last chunk copies only what remains, e.g. for 13 bytes the
// second chunk copies 5.
std::string Random(size_t nSize, uint32_t nSeed) {
    std::mt19937_64 random(nSeed);
    std::string strBytes(nSize, '\0');
    for (size_t i = 0; i < nSize; i += 8) {
        const uint64_t nBits = random();
        std::memcpy(&strBytes[i], &nBits, nSize - i < 8 ? nSize - i : 8);
    }
    return strBytes;
}

// nBlocks blocks of 4 KiB replaced by others, at places the seed picks.
std::string Edited(std::string strBytes, size_t nBlocks, uint32_t nSeed) {
    std::mt19937 random(nSeed);
    const size_t nCount = strBytes.size() / 4096;
    // A string shorter than 4096 bytes has no block and comes back unchanged; the same block may
    // be picked twice, so fewer than nBlocks blocks can differ.
    for (size_t i = 0; i < nBlocks && nCount > 0; ++i) {
        // Each replacement has its own seed, nSeed + 1 + i, so no two replaced blocks hold the
        // same bytes.
        strBytes.replace((random() % nCount) * 4096, 4096, Random(4096, nSeed + 1 + static_cast<uint32_t>(i)));
    }
    return strBytes;
}

class VcdiffXdeltaTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the XXXXXX in place, which is why the template is
        // a writable array and not a literal pointer.
        char szDir[] = "/tmp/vcdiff-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_strDir = szDir;
        // Failing in SetUp stops the test before any pair is tried when xdelta3 cannot be found on
        // the path.
        ASSERT_EQ(0, std::system("command -v xdelta3 >/dev/null"))
            << "xdelta3 is missing: scripts/setup installs it";
    }
    void TearDown() override { std::system(("rm -rf '" + m_strDir + "'").c_str()); }

    std::string PathOf(const char* pszName) const { return m_strDir + "/" + pszName; }
    void Write(const char* pszName, const std::string& strBytes) {
        std::ofstream out(PathOf(pszName), std::ios::binary);
        out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
        ASSERT_TRUE(out.good());
    }
    std::string Read(const char* pszName) {
        std::ifstream in(PathOf(pszName), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Returns system()'s status, which is 0 only when xdelta3 exits 0; its output is thrown away,
    // so only that status tells.
    int Xdelta(const std::string& strArgs) {
        return std::system(("xdelta3 " + strArgs + " >/dev/null 2>&1").c_str());
    }

    std::string m_strDir;
};

struct Pair {
    const char* pszName;
    std::string strOld;
    std::string strNew;
};

TEST_F(VcdiffXdeltaTest, PatchesOfXdelta3DecodeAsXdelta3DecodesThem) {
    const std::string strBase = Random(100000, 1);
    const std::string strLarge = Random(64u << 20, 2);
    // 64 MiB holds 16384 blocks of 4 KiB; 16384 / 100 gives 163 blocks replaced.
    std::string strLargeNew = Edited(strLarge, (64u << 20) / 4096 / 100, 3);
    // Inserting 256 KiB at offset 1,000,000 shifts every later byte, so the new file is 64 MiB +
    // 256 KiB.
    strLargeNew.insert(1000000, Random(256 << 10, 4));
    const Pair pairs[] = {
        {"empty", "", ""},
        {"equal", strBase, strBase},
        {"appended", strBase, strBase + Random(5000, 5)},
        {"inserted", strBase, strBase.substr(0, 50000) + Random(3000, 6) + strBase.substr(50000)},
        {"deleted", strBase, strBase.substr(0, 30000) + strBase.substr(60000)},
        {"random edits", strBase, Edited(strBase, 8, 7)},
        {"to 0 bytes", strBase, ""},
        {"from 0 bytes", "", strBase},
        {"64 MiB, 1 % of its blocks changed and 256 KiB inserted", strLarge, strLargeNew},
    };
    // Every pair writes over the same old, new, patch and theirs files in the one folder.
    for (const Pair& pair : pairs) {
        Write("old", pair.strOld);
        Write("new", pair.strNew);
        for (const char* pszLevel : {"-9", "-0"}) {
            SCOPED_TRACE(std::string(pair.pszName) + " " + pszLevel);
            // -S none is needed because the decoder refuses a patch with secondary compression.
            ASSERT_EQ(0, Xdelta(std::string("-f -e ") + pszLevel + " -S none -A -s '" + PathOf("old") + "' '" +
                                PathOf("new") + "' '" + PathOf("patch") + "'"));
            // xdelta3 decodes its own patch first, so a later mismatch points at this decoder and
            // not at the patch.
            ASSERT_EQ(0, Xdelta("-f -d -s '" + PathOf("old") + "' '" + PathOf("patch") + "' '" + PathOf("theirs") + "'"));
            ASSERT_TRUE(Read("theirs") == pair.strNew) << "xdelta3 does not decode its own patch";
            const std::string strPatch = Read("patch");
            std::string strOut;
            std::string strWhy;
            // The new file's size is the limit on what the decoder may make, so a patch that makes
            // more is refused as too large.
            EXPECT_EQ(VCDIFF_DONE, Decode(strPatch, pair.strOld, strOut, strWhy, pair.strNew.size())) << strWhy;
            EXPECT_EQ(pair.strNew.size(), strOut.size());
            EXPECT_TRUE(strOut == pair.strNew) << "the decoded file differs";
            // A patch changed in its last byte (an address or an instruction) is refused or
            // makes something else: the caller's hash tells.
            if (!strPatch.empty() && !pair.strNew.empty()) {
                std::string strChanged = strPatch;
                // XOR with 0x5A changes the last byte in every case, as no byte equals itself with
                // bits flipped.
                strChanged.back() = static_cast<char>(strChanged.back() ^ 0x5A);
                const VcdiffResult result = Decode(strChanged, pair.strOld, strOut, strWhy, pair.strNew.size());
                EXPECT_TRUE(result != VCDIFF_DONE || strOut != pair.strNew);
            }
        }
    }
}

}  // namespace
