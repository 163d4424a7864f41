// updtool dump: either manifest shown as text or JSON, and refused whole
// when it is truncated or malformed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sha256.h"
#include "support/manifest_builder.h"
#include "support/tool_fixture.h"

namespace {

// The same members in the same order, whatever the layout.
void ExpectJson(const char* pszExpected, const std::string& strOut) {
    ASSERT_TRUE(nlohmann::ordered_json::accept(strOut)) << strOut;
    EXPECT_EQ(nlohmann::ordered_json::parse(pszExpected), nlohmann::ordered_json::parse(strOut)) << strOut;
    EXPECT_EQ('\n', strOut.back());
}

class ToolDumpTest : public ToolTest {
protected:
    // strBytes written as strFile is refused, as text and as JSON: exit 1,
    // nothing on the output, and the file's name followed by strWhy in the
    // message. The file is removed afterwards.
    void ExpectRefused(const std::string& strFile, const std::string& strBytes, const std::string& strWhy) {
        MakeFile(strFile, strBytes);
        for (bool bJson : {false, true}) {
            std::vector<std::string> args = {"dump", Path(strFile)};
            if (bJson) args.push_back("--json");
            const ToolResult result = Run(args);
            EXPECT_EQ(1, result.nExit);
            EXPECT_EQ("", result.strOut);
            EXPECT_NE(std::string::npos, result.strErr.find("updtool: dump: '" + Path(strFile) + "'" + strWhy))
                << result.strErr;
        }
        Remove(strFile);
    }
    std::string KnownUpdate() {
        UpdateHeader header = MakeUpdateHeader("\x90\xbb\x95\x69", "Software\\Vendor", "InstallDir", 3);  // 製品
        header.abReserved[0] = 0x01;
        header.abReserved[7] = 0xAB;
        return ManifestBytes(header, {MakeEntry("bin\\"), MakeEntry("bin\\a.exe", 42, 7),
                                      MakeEntry("bad\x82", -1, 0xFFFFFFFF)});  // a lead byte without its trail
    }
};

TEST_F(ToolDumpTest, JsonOfAKnownUpdateManifest) {
    MakeFile("Updateinf.dat", KnownUpdate());
    const ToolResult result = Run({"dump", Path("Updateinf.dat"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("", result.strErr);
    ExpectJson(R"({
  "kind": "update",
  "product_name": "製品",
  "registry_key": "Software\\Vendor",
  "registry_value": "InstallDir",
  "entry_count": 3,
  "reserved": "01000000000000ab",
  "entries": [
    {"kind": "directory", "path": "bin\\", "amount": 0, "info": 0},
    {"kind": "file", "path": "bin\\a.exe", "amount": 42, "info": 7},
    {"kind": "file", "path": "bad\\x82", "path_hex": "62616482", "amount": -1, "info": 4294967295}
  ]
}
)",
              result.strOut);
}

TEST_F(ToolDumpTest, TextOfAKnownUpdateManifest) {
    MakeFile("Updateinf.dat", KnownUpdate());
    const ToolResult result = Run({"dump", Path("Updateinf.dat")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ(R"(kind: update
product name: 製品
registry key: Software\Vendor
registry value: InstallDir
entry count: 3
reserved: 01000000000000ab
entry 0: directory, amount 0, info 0, path bin\
entry 1: file, amount 42, info 7, path bin\a.exe
entry 2: file, amount -1, info 4294967295, path bad\x82
)",
              result.strOut);
}

TEST_F(ToolDumpTest, UninstallBlocksAppearOnlyWhenNotZero) {
    UninstallHeader header;
    std::memset(&header, 0, sizeof header);
    header.dwEntryCount = 1;
    header.lTotalAmount = 10;
    MakeFile("Uninstallinf.dat", ManifestBytes(header, {MakeEntry("a.txt", 10, 3)}));
    ToolResult result = Run({"dump", Path("Uninstallinf.dat"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    ExpectJson(R"({
  "kind": "uninstall",
  "entry_count": 1,
  "added_count": 0,
  "total_amount": 10,
  "entries": [
    {"kind": "file", "path": "a.txt", "amount": 10, "info": 3}
  ]
})", result.strOut);

    // The builder fills both blocks with patterns.
    MakeFile("Uninstallinf.dat", UninstallManifestBytes({}, 2, -5));
    result = Run({"dump", Path("Uninstallinf.dat")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("added count: 2\ntotal amount: -5\nhead: 01080f16")) << result.strOut;
    EXPECT_NE(std::string::npos, result.strOut.find("\ntail: 05121f2c")) << result.strOut;
    EXPECT_EQ(std::string::npos, result.strOut.find("entry 0"));
}

TEST_F(ToolDumpTest, TruncatedOrMalformedFilesAreRefusedWithTheProblem) {
    std::string strShortRecords = UninstallManifestBytes({MakeEntry("a.txt")});
    strShortRecords.pop_back();
    std::string strHugeCount = UpdateManifestBytes("P", "K", "V", {});
    strHugeCount.replace(384, 4, "\xff\xff\xff\xff", 4);
    struct Case {
        const char* pszFile;
        std::string strBytes;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"Uninstallinf.dat", std::string(5000, '\0'), "the file is 5000 bytes, shorter than the 5324-byte header"},
        {"Updateinf.dat", std::string(100, '\0'), "the file is 100 bytes, shorter than the 396-byte header"},
        {"Updateinf.dat", "", "the file is 0 bytes, shorter than the 396-byte header"},
        {"Uninstallinf.dat", strShortRecords,
         "the header counts 1 entry (268 bytes), but the file has 267 bytes after its 5324-byte header"},
        {"Updateinf.dat", strHugeCount, "the header counts 4294967295 entries"},
        {"Updateinf.dat", UpdateManifestBytes("P", "K", "V", {MakeEntry("ok"), MakeEntry("C:\\x")}),
         "entry 1 'C:\\x': the path holds a colon"},
        {"Uninstallinf.dat", UninstallManifestBytes({MakeEntry(std::string(260, 'a'))}),
         "entry 0 '" "aaaa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszMessage);
        ExpectRefused(c.pszFile, c.strBytes, std::string(": ") + c.pszMessage);
    }
}

TEST_F(ToolDumpTest, AnUnterminatedUninstallPathIsNamed) {
    MakeFile("Uninstallinf.dat", UninstallManifestBytes({MakeEntry("a"), MakeEntry(std::string(260, 'a'))}));
    const ToolResult result = Run({"dump", Path("Uninstallinf.dat")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("entry 1 '" + std::string(260, 'a') +
                                                      "': the path has no terminating NUL within its 260 bytes"))
        << result.strErr;
}

TEST_F(ToolDumpTest, KindComesFromTheNameOrFromKind) {
    MakeFile("UPDATEINF.DAT", UpdateManifestBytes("P", "K", "V", {}));
    MakeFile("copy.bin", UninstallManifestBytes({}));
    EXPECT_EQ(0, Run({"dump", Path("UPDATEINF.DAT")}).nExit);
    EXPECT_EQ(0, Run({"dump", "--kind", "uninstall", Path("copy.bin")}).nExit);
    // Read as the other kind, the same bytes are too short.
    ToolResult result = Run({"dump", "--kind=uninstall", Path("UPDATEINF.DAT")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("shorter than the 5324-byte header")) << result.strErr;

    result = Run({"dump", Path("copy.bin")});
    EXPECT_EQ(2, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("give --kind update, uninstall, catalog, keys, release or program")) << result.strErr;
    EXPECT_EQ(2, Run({"dump", Path("copy.bin"), "--kind", "install"}).nExit);
    EXPECT_EQ(2, Run({"dump"}).nExit);

    result = Run({"dump", Path("missing/Updateinf.dat")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("updtool: dump: cannot read '")) << result.strErr;
}

TEST_F(ToolDumpTest, BuildThenDumpAndTheLoaderAgree) {
    MakeFile("data/readme.txt", "abc");
    MakeFile("data/日本語/表.txt", "12345");
    ToolResult result = Run({"build", "--data", Path("data"), "--product", "製品", "--key", "Software\\製品", "--value",
                             "Dir", "--info", "9"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    result = Run({"dump", Path("Updateinf.dat"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    ExpectJson(R"({
  "kind": "update",
  "product_name": "製品",
  "registry_key": "Software\\製品",
  "registry_value": "Dir",
  "entry_count": 3,
  "entries": [
    {"kind": "file", "path": "readme.txt", "amount": 3, "info": 9},
    {"kind": "directory", "path": "日本語\\", "amount": 0, "info": 9},
    {"kind": "file", "path": "日本語\\表.txt", "amount": 5, "info": 9}
  ]
})", result.strOut);
    UpdateHeader header;
    const std::vector<FileEntry> entries = LoadUpdate("Updateinf.dat", &header);
    EXPECT_STREQ("Software\\\x90\xbb\x95\x69", header.szRegistryKey);
    EXPECT_EQ((std::vector<std::string>{"readme.txt", "\x93\xfa\x96\x7b\x8c\xea\\",
                                        "\x93\xfa\x96\x7b\x8c\xea\\\x95\x5c.txt"}),
              PathsOf(entries));
}

// Updateinf.sig, built here field by field: "USG1", N, the manifest's hash,
// N × (size, hash), the signature.
std::string KnownCatalog() {
    std::string str = "USG1";
    str += std::string("\x02\0\0\0", 4);
    str += std::string(32, '\x11');
    str += std::string("\x05\0\0\0\0\0\0\0", 8) + std::string(32, '\xaa');
    str += std::string("\x05\x04\x03\x02\x01\0\0\0", 8) + std::string(32, '\xbb');
    for (int i = 1; i <= 64; ++i) str += static_cast<char>(i);
    return str;
}

const char kSignatureHex[] =
    "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
    "2122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40";

TEST_F(ToolDumpTest, ACatalogAsTextAndJson) {
    MakeFile("Updateinf.sig", KnownCatalog());
    ToolResult result = Run({"dump", Path("Updateinf.sig")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("kind: catalog (USG1)\n"
              "file count: 2\n"
              "manifest sha256: " + std::string(64, '1') + "\n"
              "file 0: size 5, sha256 " + std::string(64, 'a') + "\n"
              "file 1: size 4328719365, sha256 " + std::string(64, 'b') + "\n"
              "signature: " + kSignatureHex + "\n",
              result.strOut);

    result = Run({"dump", Path("Updateinf.sig"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    nlohmann::ordered_json expected = {
        {"kind", "catalog"},
        {"form", "USG1"},
        {"file_count", 2},
        {"manifest_sha256", std::string(64, '1')},
        {"files", {{{"size", 5}, {"sha256", std::string(64, 'a')}}, {{"size", 4328719365u}, {"sha256", std::string(64, 'b')}}}},
        {"signature", kSignatureHex}};
    ExpectJson(expected.dump().c_str(), result.strOut);
}

// The second form, built here field by field: the release's fields between
// the manifest's hash and the files, the removals after them.
TEST_F(ToolDumpTest, AReleaseCatalogAsTextAndJson) {
    std::string str = "USG2";
    str += std::string("\x01\0\0\0", 4);
    str += std::string(32, '\x11');
    str += std::string("\x02\0\0\0\x01\0\0\0", 8);  // release 0x100000002
    str += std::string("\0\0\0\0\x01\0\0\0", 8);    // applies from 0x100000000
    str += std::string("\0\0\0\0\x02\0\0\0", 8);    // no flags, 2 removals
    str += "1.1.0" + std::string(59, '\0');
    str += std::string("\x05\0\0\0\0\0\0\0", 8) + std::string(32, '\xaa');
    str += std::string("\x07\0old.dll", 9) + std::string("\x09\0\x93\xfa\x96\x7b\x8c\xea\\a\\", 11);
    for (int i = 1; i <= 64; ++i) str += static_cast<char>(i);
    MakeFile("Updateinf.sig", str);
    ToolResult result = Run({"dump", Path("Updateinf.sig")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("kind: catalog (USG2)\n"
              "file count: 1\n"
              "manifest sha256: " + std::string(64, '1') + "\n"
              "release: 1.1.0 (release 4294967298)\n"
              "applies from: 1.0.0 (release 4294967296)\n"
              "file 0: size 5, sha256 " + std::string(64, 'a') + "\n"
              "removal 0: 'old.dll'\n"
              "removal 1: '日本語\\a\\'\n"
              "signature: " + kSignatureHex + "\n",
              result.strOut);
    result = Run({"dump", Path("Updateinf.sig"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    nlohmann::ordered_json expected = {
        {"kind", "catalog"},
        {"form", "USG2"},
        {"file_count", 1},
        {"manifest_sha256", std::string(64, '1')},
        {"release", 4294967298u},
        {"label", "1.1.0"},
        {"applies_from", 4294967296u},
        {"applies_from_text", "1.0.0 (release 4294967296)"},
        {"files", {{{"size", 5}, {"sha256", std::string(64, 'a')}}}},
        {"removals", {"old.dll", "日本語\\a\\"}},
        {"signature", kSignatureHex}};
    ExpectJson(expected.dump().c_str(), result.strOut);
}

// A release catalog with patch records (flag bit 0, their count and records
// after the removals), built field by field; each patch's file is named by
// its path where the Updateinf.dat beside the catalog is the one it lists.
TEST_F(ToolDumpTest, AReleaseCatalogWithPatchRecordsAsTextAndJson) {
    const std::string strManifest = UpdateManifestBytes(
        "P", "Software\\P", "Dir", {MakeEntry("a.txt"), MakeEntry("bin\\"), MakeEntry("bin\\app.exe"),
                                    MakeEntry("\x93\xfa\x96\x7b\x8c\xea.dll")});  // 日本語.dll
    MakeFile("bundle/Updateinf.dat", strManifest);
    Sha256Digest manifestHash;
    ASSERT_TRUE(Sha256Of(strManifest.data(), strManifest.size(), manifestHash));
    std::string str = "USG2";
    str += std::string("\x03\0\0\0", 4);
    str += std::string(manifestHash.begin(), manifestHash.end());
    str += std::string("\x02\0\0\0\0\0\0\0", 8);  // release 2
    str += std::string(8, '\0');                      // applies from any
    str += std::string("\x01\0\0\0\0\0\0\0", 8);  // flag bit 0, no removals
    str += "1.1" + std::string(61, '\0');
    for (int i = 0; i < 3; ++i) str += std::string("\x05\0\0\0\0\0\0\0", 8) + std::string(32, '\xaa');
    str += std::string("\x02\0\0\0", 4);  // 2 patches
    str += std::string("\x01\0\0\0\0\0\0\0", 8);  // file 1, 0
    str += std::string("\x03\0\0\0\0\0\0\0", 8) + std::string(32, '\xcc');  // base: 3 bytes
    str += std::string("\x2a\0\0\0\0\0\0\0", 8) + std::string(32, '\xdd');  // patch: 42 bytes
    str += std::string("\x02\0\0\0\0\0\0\0", 8);  // file 2
    str += std::string("\x00\x01\0\0\0\0\0\0", 8) + std::string(32, '\xee');  // base: 256 bytes
    str += std::string("\x07\0\0\0\0\0\0\0", 8) + std::string(32, '\xff');  // patch: 7 bytes
    for (int i = 1; i <= 64; ++i) str += static_cast<char>(i);
    MakeFile("bundle/Updateinf.sig", str);

    ToolResult result = Run({"dump", Path("bundle/Updateinf.sig")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    std::string strManifestHex;
    for (const uint8_t b : manifestHash) {
        strManifestHex += "0123456789abcdef"[b >> 4];
        strManifestHex += "0123456789abcdef"[b & 15];
    }
    std::string strHead = "kind: catalog (USG2)\nfile count: 3\nmanifest sha256: " + strManifestHex +
                          "\nrelease: 1.1 (release 2)\napplies from: any release\n";
    for (const char* pszFile : {"0", "1", "2"}) {
        strHead += "file " + std::string(pszFile) + ": size 5, sha256 " + std::string(64, 'a') + "\n";
    }
    strHead += "patch count: 2\n";
    EXPECT_EQ(strHead +
                  "patch 0: file 1 'bin\\app.exe', base size 3, base sha256 " + std::string(64, 'c') +
                  ", patch 'patches\\00000001.vcdiff' size 42, sha256 " + std::string(64, 'd') + "\n"
                  "patch 1: file 2 '日本語.dll', base size 256, base sha256 " + std::string(64, 'e') +
                  ", patch 'patches\\00000002.vcdiff' size 7, sha256 " + std::string(64, 'f') + "\n"
                  "signature: " + kSignatureHex + "\n",
              result.strOut);
    result = Run({"dump", Path("bundle/Updateinf.sig"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const nlohmann::ordered_json patches = nlohmann::ordered_json::parse(result.strOut)["patches"];
    EXPECT_EQ(nlohmann::ordered_json::parse(R"([
        {"file": 1, "path": "bin\\app.exe", "base_size": 3, "base_sha256": ")" + std::string(64, 'c') + R"(",
         "patch": "patches\\00000001.vcdiff", "patch_size": 42, "patch_sha256": ")" + std::string(64, 'd') + R"("},
        {"file": 2, "path": "日本語.dll", "base_size": 256, "base_sha256": ")" + std::string(64, 'e') + R"(",
         "patch": "patches\\00000002.vcdiff", "patch_size": 7, "patch_sha256": ")" + std::string(64, 'f') + R"("}])"),
              patches);

    // Beside another Updateinf.dat (here another product's, of the same
    // entries) the paths are not known, and not shown.
    MakeFile("bundle/Updateinf.dat", UpdateManifestBytes("Q", "Software\\P", "Dir",
                                                         {MakeEntry("a.txt"), MakeEntry("bin\\"),
                                                          MakeEntry("bin\\app.exe"), MakeEntry("x.dll")}));
    result = Run({"dump", Path("bundle/Updateinf.sig")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("patch 0: file 1, base size 3, ")) << result.strOut;
    result = Run({"dump", Path("bundle/Updateinf.sig"), "--json"});
    EXPECT_FALSE(nlohmann::ordered_json::parse(result.strOut)["patches"][0].contains("path")) << result.strOut;
}

// Updaterelease.dat: what record-release writes, dumped back; a damaged one refused.
TEST_F(ToolDumpTest, AReleaseRecordAsWrittenByRecordRelease) {
    ToolResult result = Run({"record-release", "--release", "0x100010000", "--label", "1.1.0 冬", "--out",
                             Path("Updaterelease.dat")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("wrote " + Path("Updaterelease.dat") + ": release 1.1.0 冬 (release 4295032832)\n", result.strOut);
    const std::string strBytes = Read("Updaterelease.dat");
    EXPECT_EQ(std::string("USR1\0\0\x01\0\x01\0\0\0", 12) + "1.1.0 冬" + std::string(64 - 9, '\0') +
                  std::string(32, '\0'),
              strBytes);
    result = Run({"dump", Path("Updaterelease.dat")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("kind: release\nrelease: 1.1.0 冬 (release 4295032832)\ncatalog sha256: none (written by an installer)\n",
              result.strOut);
    result = Run({"dump", Path("Updaterelease.dat"), "--json"});
    ExpectJson(R"({"kind": "release", "release": 4295032832, "label": "1.1.0 冬", "catalog_sha256": null})",
               result.strOut);
    MakeFile("copy.bin", strBytes.substr(0, 100));
    result = Run({"dump", "--kind", "release", Path("copy.bin")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("is no well-formed release record: 100 bytes")) << result.strErr;
    // A label that cannot be stored writes nothing.
    for (const char* pszLabel : {"", "a\tb", "01234567890123456789012345678901234567890123456789012345678901234"}) {
        result = Run({"record-release", "--release", "1", "--label", pszLabel, "--out", Path("other.dat")});
        EXPECT_EQ(1, result.nExit) << pszLabel;
        EXPECT_NE(std::string::npos, result.strErr.find("--label: the label")) << result.strErr;
        EXPECT_FALSE(Exists("other.dat"));
    }
}

std::string Repeated(const std::string& str, int n) {
    std::string strOut;
    for (int i = 0; i < n; ++i) strOut += str;
    return strOut;
}

TEST_F(ToolDumpTest, AKeyFileWithTheIdsOfItsKeys) {
    MakeFile("Updatekey.dat", "\x04" + std::string(64, '\x01') + "\x04" + std::string(64, '\x02'));
    const std::string strHex1 = "04" + Repeated("01", 64);
    const std::string strHex2 = "04" + Repeated("02", 64);
    ToolResult result = Run({"dump", Path("Updatekey.dat")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    // Each id: the first 8 bytes of the SHA-256 of the key's 65 bytes.
    EXPECT_EQ("kind: keys\n"
              "key count: 2\n"
              "key 1: id b5a3eade23affe3f, " + strHex1 + "\n"
              "key 2: id f5db5629352b0eb2, " + strHex2 + "\n",
              result.strOut);
    result = Run({"dump", Path("Updatekey.dat"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const nlohmann::ordered_json expected = {
        {"kind", "keys"},
        {"key_count", 2},
        {"keys", {{{"id", "b5a3eade23affe3f"}, {"key", strHex1}}, {{"id", "f5db5629352b0eb2"}, {"key", strHex2}}}}};
    ExpectJson(expected.dump().c_str(), result.strOut);
}

TEST_F(ToolDumpTest, CatalogsAndKeyFilesByNameOrKindAndRefusedWhole) {
    MakeFile("release.sig", KnownCatalog());
    MakeFile("keys.bin", "\x04" + std::string(64, '\x01'));
    EXPECT_EQ(0, Run({"dump", Path("release.sig"), "--kind", "catalog"}).nExit);
    EXPECT_EQ(0, Run({"dump", Path("keys.bin"), "--kind", "keys"}).nExit);
    EXPECT_EQ(2, Run({"dump", Path("release.sig")}).nExit);

    const std::string strCatalog = KnownCatalog();
    struct Case {
        const char* pszFile;
        std::string strBytes;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"Updateinf.sig", strCatalog.substr(0, strCatalog.size() - 1),
         "is no well-formed catalog: 183 bytes, where a catalog of the 2 files it states has 184"},
        {"Updateinf.sig", "USG3" + strCatalog.substr(4), "is no well-formed catalog: it starts with neither USG1 nor USG2"},
        {"UPDATEKEY.DAT", std::string(66, '\x04'), "is no well-formed key file: 66 bytes, where a key file holds 1 to 8"},
        {"Updatekey.dat", "\x02" + std::string(64, '\x01'), "is no well-formed key file: key 1 is no uncompressed point"},
        {"Updatekey.dat", std::string(9 * 65, '\x04'), "is 585 bytes, more than any key file the tool takes (520)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszMessage);
        ExpectRefused(c.pszFile, c.strBytes, std::string(" ") + c.pszMessage);
    }
}

}  // namespace
