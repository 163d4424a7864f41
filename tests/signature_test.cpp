// SHA-256 and ECDSA P-256 as the program gets them from the system: known
// answers, and signatures made by other code than the check.
#include <gtest/gtest.h>

#include <string>

#include "file.h"
#include "p256_signature.h"
#include "sha256.h"
#include "support/scratch.h"
#include "support/test_signer.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strOut;
    for (size_t i = 0; i < n; ++i) {
        strOut += kDigits[p[i] >> 4];
        strOut += kDigits[p[i] & 15];
    }
    return strOut;
}

template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& strHex) {
    std::array<uint8_t, N> bytes = {};
    for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(std::stoul(strHex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

TEST(Sha256Test, KnownAnswersInAnyPieces) {
    struct Case {
        std::string strInput;
        size_t nPiece;  // the bytes go in pieces of this many
        const char* pszDigest;
    };
    const Case cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), 99991, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strInput.substr(0, 10));
        CSha256 hash;
        for (size_t i = 0; i < c.strInput.size(); i += c.nPiece) {
            hash.Add(c.strInput.data() + i, std::min(c.nPiece, c.strInput.size() - i));
        }
        Sha256Digest digest;
        ASSERT_TRUE(hash.Finish(digest));
        EXPECT_EQ(c.pszDigest, Hex(digest.data(), digest.size()));
        Sha256Digest whole;
        ASSERT_TRUE(Sha256Of(c.strInput.data(), c.strInput.size(), whole));
        EXPECT_EQ(digest, whole);
    }
}

// A finished hash takes nothing more: a second Finish is refused, not a
// digest of nothing.
TEST(Sha256Test, FinishesOnce) {
    CSha256 hash;
    hash.Add("abc", 3);
    Sha256Digest digest;
    ASSERT_TRUE(hash.Finish(digest));
    EXPECT_FALSE(hash.Finish(digest));
}

// The whole file whatever its read position, and the file is back at its start.
TEST(Sha256Test, WholeFileThenRewound) {
    ScratchDir scratch;
    const std::string strBytes = PatternBytes(200001, 3);
    WriteBytes(scratch / "f.bin", strBytes);
    CFile file;
    ASSERT_TRUE(file.Open(scratch / "f.bin", 0));
    char c;
    ASSERT_EQ(1u, file.Read(&c, 1));
    Sha256Digest digest;
    ASSERT_TRUE(Sha256OfFile(file, digest));
    Sha256Digest expected;
    ASSERT_TRUE(Sha256Of(strBytes.data(), strBytes.size(), expected));
    EXPECT_EQ(expected, digest);
    EXPECT_EQ(0u, file.Tell());
}

// The deterministic-signature test vector of P-256 with SHA-256 over "sample",
// made by software other than ours.
TEST(P256SignatureTest, PublishedVector) {
    const P256PublicKey key = FromHex<65>(
        "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
        "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    const P256Signature signature = FromHex<64>(
        "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
        "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
    Sha256Digest digest;
    ASSERT_TRUE(Sha256Of("sample", 6, digest));
    EXPECT_EQ(SIGNATURE_VALID, CheckP256Signature(key, digest, signature));
    Sha256Digest other;
    ASSERT_TRUE(Sha256Of("test", 4, other));
    EXPECT_EQ(SIGNATURE_INVALID, CheckP256Signature(key, other, signature));
}

// Any bit changed anywhere makes a signature no longer hold; a key that is no
// point of the curve verifies nothing.
TEST(P256SignatureTest, ChangesAreCaught) {
    const TestSigner signer;
    const TestSigner other;
    Sha256Digest digest;
    ASSERT_TRUE(Sha256Of("catalog", 7, digest));
    const P256Signature signature = signer.Sign(digest);
    ASSERT_EQ(SIGNATURE_VALID, CheckP256Signature(signer.PublicKey(), digest, signature));
    EXPECT_EQ(SIGNATURE_INVALID, CheckP256Signature(other.PublicKey(), digest, signature));
    for (size_t nBit : {0u, 255u, 256u, 511u}) {
        SCOPED_TRACE(nBit);
        P256Signature changed = signature;
        changed[nBit / 8] ^= static_cast<uint8_t>(0x80 >> (nBit % 8));
        EXPECT_EQ(SIGNATURE_INVALID, CheckP256Signature(signer.PublicKey(), digest, changed));
    }
    Sha256Digest changedDigest = digest;
    changedDigest[31] ^= 1;
    EXPECT_EQ(SIGNATURE_INVALID, CheckP256Signature(signer.PublicKey(), changedDigest, signature));
    // r = 0 and s = 0 are never valid.
    EXPECT_EQ(SIGNATURE_INVALID, CheckP256Signature(signer.PublicKey(), digest, P256Signature{}));
    P256PublicKey offCurve = signer.PublicKey();
    offCurve[64] ^= 1;
    EXPECT_NE(SIGNATURE_VALID, CheckP256Signature(offCurve, digest, signature));
    P256PublicKey compressed = signer.PublicKey();
    compressed[0] = 0x02;
    EXPECT_EQ(SIGNATURE_BAD_KEY, CheckP256Signature(compressed, digest, signature));
}

}  // namespace
