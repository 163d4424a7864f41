// What the program judges of an update before it asks anything: the install's
// keys against the update's catalog, its manifest and its data files' sizes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "file.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "native_path_posix.h"
#endif
#include "manifest.h"
#include "support/manifest_builder.h"
#include "support/scratch.h"
#include "support/test_signer.h"
#include "update_keys.h"
#include "update_verification.h"

namespace {

// A key changed in its last byte: no longer a point of the curve.
P256PublicKey OffCurve(P256PublicKey key) {
    // The key arrives by value, so only the copy is changed and the caller's key, such as a
    // signer's public key, stays as it was.
    key[64] ^= 1;
    return key;
}

// An update of a folder and two files, its catalog signed with m_vendor.
class UpdateVerificationTest : public testing::Test {
public:
    // Lays out the update under prog (Updateinf.dat, Updateinf.sig, and data holding sub\a.txt and
    // b.bin) and an empty install folder inst, with no key file in either place. The manifest
    // bytes are kept in m_strManifest so that cases can sign new catalogs over the same manifest.
    void SetUp() override {
        MakeDirectory(m_scratch / "prog");
        MakeDirectory(m_scratch / "prog\\data");
        MakeDirectory(m_scratch / "prog\\data\\sub");
        MakeDirectory(m_scratch / "inst");
        m_entries = {MakeEntry("sub\\"), MakeEntry("sub\\a.txt", 4), MakeEntry("b.bin", 1)};
        m_strManifest = UpdateManifestBytes("Sample", "Software\\Sample", "InstallDir", m_entries);
        WriteBytes(Manifest(), m_strManifest);
        WriteBytes(m_scratch / "prog\\data\\sub\\a.txt", "abcd");
        WriteBytes(m_scratch / "prog\\data\\b.bin", PatternBytes(300000, 1));
        // The contents are given in the order of the file entries (a.txt, then b.bin), matching
        // what was just written to the data folder, so the catalog's sizes and hashes agree with
        // the files on disk.
        WriteBytes(Catalog(), MakeCatalog(m_strManifest, {"abcd", PatternBytes(300000, 1)}, m_vendor));
    }

    std::string Manifest() const { return m_scratch / "prog\\Updateinf.dat"; }
    std::string Catalog() const { return m_scratch / "prog\\Updateinf.sig"; }
    std::string Keys() const { return m_scratch / "inst\\Updatekey.dat"; }
    void InstallKeys(const std::vector<P256PublicKey>& keys) { WriteBytes(Keys(), KeyFileBytes(keys)); }

    // The install folder's path without its trailing separator, joined directly to the file name:
    // the second place a key file is looked for, as KeyPaths gives "C:\AppUpdatekey.dat" for
    // "C:\App".
    std::string KeysBeside() const { return m_scratch / "instUpdatekey.dat"; }

    // The update and the install as SetUp leaves them, for the next case.
    void StartAgain() {
        // Everything SetUp made is removed first, so that its MakeDirectory and WriteBytes calls
        // start from nothing. KeysBeside lies outside inst, so it is removed on its own, since a
        // case may have left a file, a folder or a pipe there.
        TearDown();
        RemoveTree(m_scratch / "prog");
        RemoveTree(m_scratch / "inst");
        RemoveTree(KeysBeside());
        SetUp();
    }

    // Judged as the program judges: Updateinf.dat as read once, the install's
    // keys in its folder and beside it.
    UpdateVerification Verify() {
        // Both folders end in a separator. The patches folder is not made by SetUp; only the patch
        // test creates it.
        const std::string strData = m_scratch / "prog\\data\\";
        const std::string strPatches = m_scratch / "prog\\patches\\";
        // The entries passed are m_entries as SetUp built them, not parsed again from the file. A
        // case that rewrites Updateinf.dat therefore keeps the same file list, and only the
        // manifest's bytes differ from what the catalog signed.
        return VerifyUpdate(ReadBytes(Manifest()), m_entries.data(), static_cast<uint32_t>(m_entries.size()),
                            Catalog().c_str(), {Keys(), KeysBeside()}, strData.c_str(), strPatches.c_str());
    }

    ScratchDir m_scratch;
    // m_vendor signs the catalogs; m_other only supplies a public key that did not sign, to stand
    // in for a wrong key.
    TestSigner m_vendor;
    TestSigner m_other;
    std::vector<FileEntry> m_entries;
    std::string m_strManifest;
};

TEST_F(UpdateVerificationTest, WhatIsAcceptedAndWhatIsRefused) {
    using Test = UpdateVerificationTest;
    struct Case {
        const char* pszName;
        std::function<void(Test&)> change;
        UpdateTrust trust;
        // Matched as a substring of strResult, so it may be any part of the message.
        const char* pszResult;  // a part of the result said
    };
    const auto vendorKey = [](Test& t) { t.InstallKeys({t.m_vendor.PublicKey()}); };
    // Worked numbers: a correct catalog for 2 files is 184 bytes, so 40 appended zero bytes give
    // 224. Nine keys give 585 bytes, that is 65 each, which is more than the 8 a key file may
    // hold. Keys are numbered from 1 across the folder's file and then the file beside it.
    const Case cases[] = {
        {"signed, with the vendor's key", vendorKey, TRUST_SIGNED, "signed with key 1, Updateinf.dat and 2 data file sizes match"},
        {"the second of two keys",
         [](Test& t) { t.InstallKeys({t.m_other.PublicKey(), t.m_vendor.PublicKey()}); }, TRUST_SIGNED,
         "signed with key 2"},
        {"no catalog",
         [&](Test& t) {
             vendorKey(t);
             RemoveTree(t.Catalog());
         },
         TRUST_REFUSED, "has no catalog"},
        {"a catalog cut short",
         [&](Test& t) {
             vendorKey(t);
             // The first 150 bytes are kept, which is shorter than the 184 a catalog of 2 files
             // takes.
             WriteBytes(t.Catalog(), ReadBytes(t.Catalog()).substr(0, 150));
         },
         TRUST_REFUSED, "the catalog is malformed: 150 bytes"},
        {"a catalog of another length",
         [&](Test& t) {
             vendorKey(t);
             WriteBytes(t.Catalog(), ReadBytes(t.Catalog()) + std::string(40, '\0'));
         },
         TRUST_REFUSED, "224 bytes, where a catalog of the 2 files it states has 184"},
        {"a catalog of another update",
         [&](Test& t) {
             vendorKey(t);
             // A properly signed catalog over the same manifest but naming one file. It is refused
             // on the count before any signature matters.
             WriteBytes(t.Catalog(), MakeCatalog(t.m_strManifest, {"abcd"}, t.m_vendor));
         },
         TRUST_REFUSED, "the catalog lists 1 file, the update has 2"},
        {"another key's signature", [](Test& t) { t.InstallKeys({t.m_other.PublicKey()}); }, TRUST_REFUSED,
         "not signed with an installed key"},
        {"a signature changed",
         [&](Test& t) {
             vendorKey(t);
             std::string strBytes = ReadBytes(t.Catalog());
             // The length is unchanged, so the catalog still parses. The flipped final byte
             // belongs to the signature, and the refusal is for no installed key verifying it, not
             // for a malformed catalog.
             strBytes[strBytes.size() - 1] ^= 1;
             WriteBytes(t.Catalog(), strBytes);
         },
         TRUST_REFUSED, "not signed with an installed key"},
        {"a file's hash changed in the catalog",
         [&](Test& t) {
             vendorKey(t);
             std::string strBytes = ReadBytes(t.Catalog());
             // The flipped byte lies in a file's hash record, which the signature covers, so the
             // whole catalog no longer verifies under the vendor's key.
             strBytes[50] ^= 1;
             WriteBytes(t.Catalog(), strBytes);
         },
         TRUST_REFUSED, "not signed with an installed key"},
        {"Updateinf.dat changed after signing",
         [&](Test& t) {
             vendorKey(t);
             // Only the registry path changes. The entries and the catalog stay as they were, so
             // the mismatch can only be found through the manifest's bytes.
             WriteBytes(t.Manifest(), UpdateManifestBytes("Sample", "Software\\Other", "InstallDir", t.m_entries));
         },
         TRUST_REFUSED, "Updateinf.dat is not the one the catalog lists"},
        {"a data file shorter",
         [&](Test& t) {
             vendorKey(t);
             WriteBytes(t.m_scratch / "prog\\data\\sub\\a.txt", "abc");
         },
         TRUST_REFUSED, "a.txt' has 3 bytes, the catalog lists 4"},
        {"a data file longer",
         [&](Test& t) {
             vendorKey(t);
             WriteBytes(t.m_scratch / "prog\\data\\b.bin", PatternBytes(300001, 1));
         },
         TRUST_REFUSED, "b.bin' has 300001 bytes, the catalog lists 300000"},
        {"a data file missing",
         [&](Test& t) {
             vendorKey(t);
             RemoveTree(t.m_scratch / "prog\\data\\b.bin");
         },
         TRUST_REFUSED, "b.bin' cannot be opened"},
        // Sizes only here: the content is matched as each file is copied.
        {"a data file changed with its size", [&](Test& t) {
             vendorKey(t);
             // The content changes but the size stays at 4 bytes, so this judgement still accepts
             // it.
             WriteBytes(t.m_scratch / "prog\\data\\sub\\a.txt", "abce");
         },
         TRUST_SIGNED, "signed with key 1"},
        {"a key file cut short", [](Test& t) { WriteBytes(t.Keys(), KeyFileBytes({t.m_vendor.PublicKey()}).substr(0, 64)); },
         TRUST_REFUSED, "Updatekey.dat' is malformed: 64 bytes"},
        {"an empty key file", [](Test& t) { WriteBytes(t.Keys(), ""); }, TRUST_REFUSED,
         "Updatekey.dat' is malformed: 0 bytes"},
        {"a key file of nine keys",
         [](Test& t) { t.InstallKeys(std::vector<P256PublicKey>(9, t.m_vendor.PublicKey())); }, TRUST_REFUSED,
         "Updatekey.dat' is malformed: 585 bytes, more than 8 keys take"},
        {"a key file that is a folder", [](Test& t) { MakeDirectory(t.Keys()); }, TRUST_REFUSED,
         "Updatekey.dat' cannot be read as a file"},
        {"a key beside the install folder only",
         [](Test& t) { WriteBytes(t.KeysBeside(), KeyFileBytes({t.m_vendor.PublicKey()})); }, TRUST_SIGNED,
         "signed with key 1"},
        {"another key beside the install folder only",
         [](Test& t) { WriteBytes(t.KeysBeside(), KeyFileBytes({t.m_other.PublicKey()})); }, TRUST_REFUSED,
         "not signed with an installed key"},
        {"keys in both places: pooled",
         [](Test& t) {
             t.InstallKeys({t.m_other.PublicKey()});
             // The folder's file supplies key 1 (m_other) and the file beside it supplies key 2
             // (m_vendor). The signature verifies only because both files are read and their keys
             // pooled.
             WriteBytes(t.KeysBeside(), KeyFileBytes({t.m_vendor.PublicKey()}));
         },
         TRUST_SIGNED, "signed with key 2"},
        {"a key in the folder, a malformed file beside it",
         [](Test& t) {
             t.InstallKeys({t.m_vendor.PublicKey()});
             // A single byte cannot be a whole key, so the file beside is malformed. That refuses
             // the update even though the folder's key alone would verify it.
             WriteBytes(t.KeysBeside(), "\x04");
         },
         TRUST_REFUSED, "instUpdatekey.dat' is malformed: 1 bytes"},
        {"a folder beside the install folder at the key's name", [](Test& t) { MakeDirectory(t.KeysBeside()); },
         TRUST_REFUSED, "instUpdatekey.dat' cannot be read as a file"},
        {"no key file: the catalog matches", [](Test&) {}, TRUST_CATALOG, "its signature is not checked"},
        {"no key file, another key's catalog",
         [](Test& t) { WriteBytes(t.Catalog(), MakeCatalog(t.m_strManifest, {"abcd", PatternBytes(300000, 1)}, t.m_other)); },
         TRUST_CATALOG, "catalog matches"},
        {"no key file, a damaged download",
         [](Test& t) { WriteBytes(t.m_scratch / "prog\\data\\b.bin", PatternBytes(1000, 1)); }, TRUST_REFUSED,
         "b.bin' has 1000 bytes"},
        {"no key file, a damaged catalog", [](Test& t) { WriteBytes(t.Catalog(), "USG1"); }, TRUST_REFUSED,
         "the catalog is malformed"},
        {"neither", [](Test& t) { RemoveTree(t.Catalog()); }, TRUST_NONE, "no catalog, nothing checked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // SetUp already ran once, but each case needs the untouched layout, because an earlier
        // case's change would otherwise carry into the next.
        StartAgain();
        c.change(*this);
        const UpdateVerification verification = Verify();
        EXPECT_EQ(c.trust, verification.trust) << verification.strResult;
        EXPECT_NE(std::string::npos, verification.strResult.find(c.pszResult)) << verification.strResult;
        // File records are handed on only when the update is trusted, signed or by catalog alone,
        // and then one for each of the 2 files. On refusal or TRUST_NONE the list must be empty.
        EXPECT_EQ(c.trust == TRUST_SIGNED || c.trust == TRUST_CATALOG ? 2u : 0u, verification.files.size());
    }
}

// The catalog's records reach the copier in the manifest's order, with the
// sizes and hashes signed.
TEST_F(UpdateVerificationTest, AcceptedCatalogIsHandedOn) {
    InstallKeys({m_vendor.PublicKey()});
    const UpdateVerification verification = Verify();
    ASSERT_EQ(TRUST_SIGNED, verification.trust) << verification.strResult;
    // The key count is described in words, singular for one key.
    EXPECT_EQ("1 key", verification.strKeys);
    ASSERT_EQ(2u, verification.files.size());
    // Records follow the manifest's file order, skipping the folder entry: index 0 is a.txt (4
    // bytes) and index 1 is b.bin.
    EXPECT_EQ(4u, verification.files[0].nSize);
    EXPECT_EQ(300000u, verification.files[1].nSize);
    Sha256Digest digest;
    // The expected hash is computed here from the same 4 bytes written to a.txt, so this compares
    // the signed hash with the real content.
    ASSERT_TRUE(Sha256Of("abcd", 4, digest));
    EXPECT_EQ(digest, verification.files[0].hash);
}

// A patched file may leave its full copy out, and its patch must be there at
// the size its record gives; every other file still needs its data file.
TEST_F(UpdateVerificationTest, APatchedFileNeedsItsPatchAndMayLeaveOutItsFullCopy) {
    const std::string strPatch = "patch bytes";
    const struct {
        const char* pszName;
        bool bPatchThere;
        size_t nPatchSize;    // as stored
        const char* pszGone;  // the data file removed, or null
        UpdateTrust trust;
        const char* pszResult;
        std::vector<bool> fullCopies;
    } cases[] = {
        {"with both", true, strPatch.size(), nullptr, TRUST_SIGNED, "signed with key 1", {true, true}},
        {"without the full copy", true, strPatch.size(), "prog\\data\\b.bin", TRUST_SIGNED, "signed with key 1",
         {true, false}},
        {"without the patch", false, strPatch.size(), nullptr, TRUST_REFUSED, "00000001.vcdiff", {}},
        {"a patch of another size", true, strPatch.size() - 1, nullptr, TRUST_REFUSED,
         "00000001.vcdiff' has 10 bytes, the catalog lists 11", {}},
        {"an unpatched file left out", true, strPatch.size(), "prog\\data\\sub\\a.txt", TRUST_REFUSED,
         "a.txt' cannot be opened", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        StartAgain();
        InstallKeys({m_vendor.PublicKey()});
        // The catalog carries one patch record for file 1, which is b.bin counting files from 0.
        // That is why the patch is stored as 00000001.vcdiff and why b.bin may be missing.
        WriteBytes(Catalog(), MakeReleaseCatalog(m_strManifest, {"abcd", PatternBytes(300000, 1)}, m_vendor,
                                                 {2, "2.0", 0, {}, {MakePatchRecord(1, "base", strPatch)}}));
        // The patches folder exists in every case, so "without the patch" is refused for the
        // missing file and not for a missing folder.
        MakeDirectory(m_scratch / "prog\\patches");
        // With nPatchSize at 10, the stored patch is one byte shorter than the 11 the record
        // gives.
        if (c.bPatchThere) WriteBytes(m_scratch / "prog\\patches\\00000001.vcdiff", strPatch.substr(0, c.nPatchSize));
        if (c.pszGone != nullptr) RemoveTree(m_scratch / c.pszGone);
        const UpdateVerification verification = Verify();
        EXPECT_EQ(c.trust, verification.trust) << verification.strResult;
        EXPECT_NE(std::string::npos, verification.strResult.find(c.pszResult)) << verification.strResult;
        // One flag per file, false where the full copy is absent but a patch stands in for it. It
        // is empty when the update is refused.
        EXPECT_EQ(c.fullCopies, verification.fullCopies);
        EXPECT_EQ(c.trust == TRUST_SIGNED ? 1u : 0u, verification.release.patches.size());
    }
}

// A key file holding a key that is no point of the curve is malformed, and
// refused whole wherever the key stands, even beside the signer's key.
// Only the system can tell such a key: where it imports any point and only
// fails the check (Wine's bcrypt), the key still verifies nothing (below).
TEST_F(UpdateVerificationTest, KeyOffTheCurveBesideTheSignersRefusesTheKeyFile) {
    Sha256Digest digest = {};
    // A probe: an off-curve key is checked against an all-zero digest and an empty signature. Only
    // if the system answers SIGNATURE_BAD_KEY can the verifier tell such a key apart, so otherwise
    // the test is skipped.
    if (CheckP256Signature(OffCurve(m_other.PublicKey()), digest, P256Signature{}) != SIGNATURE_BAD_KEY) {
        GTEST_SKIP() << "this system's cryptography does not tell a point off the curve";
    }
    // The bad key is placed both first and second, so the refusal cannot depend on whether the
    // vendor's key is tried before it.
    const std::vector<std::pair<std::vector<P256PublicKey>, const char*>> cases = {
        {{OffCurve(m_other.PublicKey()), m_vendor.PublicKey()}, "key 1 is no point of the P-256 curve"},
        {{m_vendor.PublicKey(), OffCurve(m_other.PublicKey())}, "key 2 is no point of the P-256 curve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        // No StartAgain is needed here, because each pass only overwrites the key file in the
        // install folder.
        InstallKeys(c.first);
        const UpdateVerification verification = Verify();
        EXPECT_EQ(TRUST_REFUSED, verification.trust) << verification.strResult;
        EXPECT_NE(std::string::npos, verification.strResult.find(c.second)) << verification.strResult;
        EXPECT_TRUE(verification.files.empty());
    }
}

// A key that is no point of the curve verifies nothing, not even a
// signature made with the private half of the point it was changed from.
// (Some systems refuse it on import, others at the check.)
TEST_F(UpdateVerificationTest, KeyOffTheCurveVerifiesNothing) {
    // Unlike the test above, this one runs on every system. It only requires refusal, whether
    // import or the check rejects the changed key, and m_vendor still holds the private half that
    // made the catalog's signature.
    P256PublicKey offCurve = m_vendor.PublicKey();
    offCurve[64] ^= 1;
    InstallKeys({offCurve});
    const UpdateVerification verification = Verify();
    EXPECT_EQ(TRUST_REFUSED, verification.trust) << verification.strResult;
    EXPECT_TRUE(verification.files.empty());
}

#ifndef _WIN32
std::string Native(const std::string& strPath) {
    std::string strNative;
    // A failed conversion is recorded as a test failure, but the possibly empty path is still
    // returned to the caller.
    EXPECT_TRUE(ToNativePath(strPath.c_str(), strNative));
    return strNative;
}

// Nothing at a key's name counts as no key unless nothing is there at all,
// and nothing read for the judgement can stop the run: a pipe, a device or a
// link that leads nowhere refuses the update at once.
TEST_F(UpdateVerificationTest, WhatIsNoRegularFileRefusesAtOnce) {
    using Test = UpdateVerificationTest;
    struct Case {
        const char* pszName;
        std::function<void(Test&)> plant;
        const char* pszResult;
    };
    // An ASSERT_EQ inside a plant lambda returns only from that lambda, so a failed mkfifo or
    // symlink ends that case's setup while the loop goes on to verify.
    const Case cases[] = {
        {"a pipe at the key's name", [](Test& t) { ASSERT_EQ(0, mkfifo(Native(t.Keys()).c_str(), 0600)); },
         "Updatekey.dat' cannot be read as a file"},
        {"a pipe beside the install folder", [](Test& t) { ASSERT_EQ(0, mkfifo(Native(t.KeysBeside()).c_str(), 0600)); },
         "instUpdatekey.dat' cannot be read as a file"},
        {"a link that leads nowhere at the key's name",
         [](Test& t) { ASSERT_EQ(0, symlink("missing.dat", Native(t.Keys()).c_str())); },
         "Updatekey.dat' cannot be read as a file"},
        {"a link to a device at the key's name",
         [](Test& t) { ASSERT_EQ(0, symlink("/dev/zero", Native(t.Keys()).c_str())); },
         "Updatekey.dat' cannot be read as a file"},
        {"a pipe for a data file, with a key",
         [](Test& t) {
             t.InstallKeys({t.m_vendor.PublicKey()});
             RemoveTree(t.m_scratch / "prog\\data\\b.bin");
             ASSERT_EQ(0, mkfifo(Native(t.m_scratch / "prog\\data\\b.bin").c_str(), 0600));
         },
         "b.bin' cannot be opened"},
        {"a pipe for a data file, without a key",
         [](Test& t) {
             // Even with no key installed, where a matching catalog alone would be accepted, a
             // data file that is no regular file refuses the update.
             RemoveTree(t.m_scratch / "prog\\data\\b.bin");
             ASSERT_EQ(0, mkfifo(Native(t.m_scratch / "prog\\data\\b.bin").c_str(), 0600));
         },
         "b.bin' cannot be opened"},
        {"a pipe for the catalog",
         [](Test& t) {
             t.InstallKeys({t.m_vendor.PublicKey()});
             RemoveTree(t.Catalog());
             // The message differs from "has no catalog": something stands at the catalog's name,
             // so the update is refused rather than judged with nothing checked.
             ASSERT_EQ(0, mkfifo(Native(t.Catalog()).c_str(), 0600));
         },
         "the catalog cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        StartAgain();
        c.plant(*this);
        const UpdateVerification verification = Verify();
        EXPECT_EQ(TRUST_REFUSED, verification.trust) << verification.strResult;
        EXPECT_NE(std::string::npos, verification.strResult.find(c.pszResult)) << verification.strResult;
    }
}
#endif

}  // namespace
