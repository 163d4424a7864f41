// updtool diff --delta (native build, with Debian's xdelta3): each changed
// file as a patch or whole by the size rule, patches that xdelta3 itself
// decodes to the new files, a catalog whose signature openssl verifies over
// the patch records, and nothing written when it cannot be done.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "host_files.h"
#include "manifest_format.h"
#include "support/delta_fixture_posix.h"
#include "support/openssl_signature_posix.h"
#include "support/shell_posix.h"
#include "texts.h"
#include "update_catalog.h"

namespace {

enum Shipped {
    SHIPPED_AS_PATCH,  // patches\ only, its copy in data\ left out
    SHIPPED_WHOLE,     // data\ only
    LEFT_OUT,          // unchanged: neither
};

struct ChangedFile {
    const char* pszName;
    std::string strPath;  // UTF-8, '/' between folders
    bool bInOld;
    std::string strOld;
    std::string strNew;
    Shipped shipped;
};

class ToolDeltaDiffTest : public DeltaFixture {
protected:
    // Each file entry's path as shown (UTF-8, backslashes), by its number among the files.
    std::map<std::string, uint32_t> FileNumbers() {
        std::map<std::string, uint32_t> numbers;
        uint32_t nFile = 0;
        for (const FileEntry& entry : LoadUpdate("bundle/Updateinf.dat")) {
            if (!IsDirectoryEntry(entry)) numbers[ShowCp932(entry.szPath)] = nFile++;
        }
        return numbers;
    }

    static std::string Shown(const std::string& strPath) {
        std::string str = strPath;
        for (char& c : str) {
            if (c == '/') c = '\\';
        }
        return str;
    }

    // The catalog as the program parses it.
    UpdateCatalog Catalog() {
        UpdateCatalog catalog;
        std::string strWhy;
        EXPECT_TRUE(ParseCatalog(Read("bundle/Updateinf.sig"), catalog, strWhy)) << strWhy;
        return catalog;
    }
};

TEST_F(ToolDeltaDiffTest, EachChangedFileGoesAsAPatchWhereItIsAtMostHalfTheFileElseWhole) {
    const std::string strApp = RandomBytes(64 * 1024, 1);
    const std::string strLibrary = RandomBytes(20 * 1024, 4);
    const std::string strGrowing = RandomBytes(10 * 1024, 5);
    const std::string strConfig = RandomBytes(4 * 1024, 6);
    const ChangedFile cases[] = {
        {"a small edit", "bin/app.exe", true, strApp, Edited(strApp, 30000, "version 1.1"), SHIPPED_AS_PATCH},
        {"an edit in a file with a Japanese name", "日本語/表示.dll", true, strLibrary, Edited(strLibrary, 100, "x"),
         SHIPPED_AS_PATCH},
        {"grown by a short tail", "lib/grow.dll", true, strGrowing, strGrowing + "tail", SHIPPED_AS_PATCH},
        {"one byte other at the same size", "config.bin", true, strConfig, Edited(strConfig, 4000, "!"),
         SHIPPED_AS_PATCH},
        {"rewritten with other random bytes", "data.pak", true, RandomBytes(8 * 1024, 2), RandomBytes(8 * 1024, 3),
         SHIPPED_WHOLE},
        {"emptied: no patch is at most half of nothing", "empty.txt", true, "was here", "", SHIPPED_WHOLE},
        {"new in --new", "fresh.txt", false, "", "fresh", SHIPPED_WHOLE},
        {"unchanged", "same.txt", true, "the same", "the same", LEFT_OUT},
    };
    for (const ChangedFile& c : cases) {
        if (c.bInOld) MakeFile("old/" + c.strPath, c.strOld);
        MakeFile("new/" + c.strPath, c.strNew);
    }
    const ToolResult result = DiffDelta();
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("", result.strErr);
    EXPECT_NE(std::string::npos, result.strOut.find("; release 1.1 (release 2), 0 removals; 4 patches\n"))
        << result.strOut;

    std::map<std::string, uint32_t> numbers = FileNumbers();
    const UpdateCatalog catalog = Catalog();
    std::map<uint32_t, CatalogPatch> records;
    for (const CatalogPatch& patch : catalog.release.patches) records[patch.nFile] = patch;
    std::vector<std::string> patchNames;
    uint64_t nShipped = 0;
    uint64_t nWhole = 0;
    for (const ChangedFile& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strShown = Shown(c.strPath);
        const bool bListed = numbers.count(strShown) != 0;
        EXPECT_EQ(c.shipped != LEFT_OUT, bListed);
        if (!bListed) {
            EXPECT_FALSE(Exists("bundle/data/" + c.strPath));
            continue;
        }
        const uint32_t nFile = numbers[strShown];
        const std::string strPatch = "bundle/patches/" + PatchFileName(nFile);
        const std::string strLine = "changed '" + strShown + "': ";
        EXPECT_EQ(c.shipped == SHIPPED_AS_PATCH, Exists(strPatch));
        EXPECT_EQ(c.shipped == SHIPPED_AS_PATCH, records.count(nFile) != 0);
        EXPECT_EQ(c.shipped == SHIPPED_WHOLE, Exists("bundle/data/" + c.strPath));
        // The file's own record is the file as installed, whichever way it goes.
        Sha256Digest digest;
        ASSERT_TRUE(Sha256Of(c.strNew.data(), c.strNew.size(), digest));
        EXPECT_EQ(c.strNew.size(), catalog.files[nFile].nSize);
        EXPECT_TRUE(digest == catalog.files[nFile].hash);
        if (c.shipped == SHIPPED_WHOLE) {
            EXPECT_EQ(c.strNew, Read("bundle/data/" + c.strPath));
            EXPECT_EQ(c.bInOld, result.strOut.find(strLine + "full (its patch would be ") != std::string::npos)
                << result.strOut;
            if (c.bInOld) nShipped += c.strNew.size();
            if (c.bInOld) nWhole += c.strNew.size();
            continue;
        }
        const std::string strPatchBytes = Read(strPatch);
        patchNames.push_back(PatchFileName(nFile));
        EXPECT_LE(strPatchBytes.size() * 2, c.strNew.size());
        // "patch N bytes (x % of M)", on a line of its own.
        const size_t nAt = result.strOut.find(strLine + "patch " + std::to_string(strPatchBytes.size()) + " bytes (");
        ASSERT_NE(std::string::npos, nAt) << result.strOut;
        const std::string strShare = result.strOut.substr(nAt, result.strOut.find('\n', nAt) - nAt);
        const size_t nOf = strShare.rfind(" % of ");
        ASSERT_NE(std::string::npos, nOf) << strShare;
        EXPECT_EQ(" % of " + std::to_string(c.strNew.size()) + ")", strShare.substr(nOf));
        // Its record: the old file it applies to, and the patch as it lies in the bundle.
        const CatalogPatch& patch = records[nFile];
        ASSERT_TRUE(Sha256Of(c.strOld.data(), c.strOld.size(), digest));
        EXPECT_EQ(c.strOld.size(), patch.nBaseSize);
        EXPECT_TRUE(digest == patch.baseHash);
        ASSERT_TRUE(Sha256Of(strPatchBytes.data(), strPatchBytes.size(), digest));
        EXPECT_EQ(strPatchBytes.size(), patch.nPatchSize);
        EXPECT_TRUE(digest == patch.patchHash);
        nShipped += strPatchBytes.size();
        nWhole += c.strNew.size();
    }
    std::sort(patchNames.begin(), patchNames.end());
    EXPECT_EQ(patchNames, Names("bundle/patches"));
    EXPECT_EQ(4u, catalog.release.patches.size());
    EXPECT_TRUE(catalog.release.bPatchRecords);
    EXPECT_EQ('\x01', Read("bundle/Updateinf.sig")[56]);  // flag bit 0
    EXPECT_NE(std::string::npos, result.strOut.find("changed files: " + std::to_string(nShipped) +
                                                    " bytes shipped with patches, " + std::to_string(nWhole) +
                                                    " bytes whole ("))
        << result.strOut;

    // The program's judgement takes it, and each patch makes its file from the old release.
    const ToolResult check = Run({"check", Path("bundle"), "--public", Path("vendor.dat"), "--old", Path("old")});
    EXPECT_EQ(0, check.nExit) << check.strErr;
    EXPECT_NE(std::string::npos, check.strOut.find("Updateinf.sig matches every file and 4 patches (4 files only as a "
                                                   "patch), signed with key 1 of '"))
        << check.strOut;
}

// Another tool reads what diff writes: xdelta3 decodes each patch against
// the old release's file to the new release's, byte for byte.
TEST_F(ToolDeltaDiffTest, Xdelta3DecodesEachPatchToTheNewFile) {
    MakeReleases();
    const std::string strLibrary = RandomBytes(30 * 1024, 7);
    MakeFile("old/lib/x.dll", strLibrary);
    MakeFile("new/lib/x.dll", Edited(strLibrary, 12345, "patched"));
    const ToolResult result = DiffDelta();
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const std::map<std::string, uint32_t> numbers = FileNumbers();
    size_t nDecoded = 0;
    for (const char* pszPath : {"bin/app.exe", "lib/x.dll"}) {
        SCOPED_TRACE(pszPath);
        const std::string strPatch = "bundle/patches/" + PatchFileName(numbers.at(Shown(pszPath)));
        ASSERT_TRUE(Exists(strPatch));
        Remove("decoded");
        std::string strSaid;
        ASSERT_TRUE(Succeeds("xdelta3 -d -s " + Quoted(Path(std::string("old/") + pszPath)) + " " +
                                 Quoted(Path(strPatch)) + " " + Quoted(Path("decoded")) + " 2>&1",
                             strSaid))
            << strSaid;
        EXPECT_TRUE(Read(std::string("new/") + pszPath) == Read("decoded"));
        ++nDecoded;
    }
    EXPECT_EQ(2u, nDecoded);
}

// The signature covers the patch records: openssl verifies it over every
// byte before it, and not once a byte of a record changes.
TEST_F(ToolDeltaDiffTest, OpensslVerifiesTheSignatureOverThePatchRecords) {
    MakeReleases();
    const ToolResult result = DiffDelta();
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const std::string strCatalog = Read("bundle/Updateinf.sig");
    const size_t nSigned = strCatalog.size() - CATALOG_SIGNATURE_SIZE;
    // The records are the last thing signed: one patch, after its count.
    ASSERT_EQ(RELEASE_CATALOG_HEADER_SIZE + 3 * CATALOG_FILE_SIZE + 4 + CATALOG_PATCH_SIZE, nSigned);
    std::string strOut;
    ASSERT_TRUE(Succeeds("openssl pkey -in " + Quoted(Path("vendor.pem")) + " -pubout -out " + Quoted(Path("vendor.pub")),
                         strOut));
    MakeFile("signature.der", DerSignature(strCatalog.substr(nSigned)));
    const std::string strVerify = "openssl dgst -sha256 -verify " + Quoted(Path("vendor.pub")) + " -signature " +
                                  Quoted(Path("signature.der")) + " " + Quoted(Path("signed.bin")) + " 2>&1";
    MakeFile("signed.bin", strCatalog.substr(0, nSigned));
    EXPECT_TRUE(Succeeds(strVerify, strOut)) << strOut;
    EXPECT_EQ("Verified OK\n", strOut);
    for (const size_t nAt : {nSigned - CATALOG_PATCH_SIZE, nSigned - 1}) {  // the file's number, the patch's hash
        std::string strChanged = strCatalog.substr(0, nSigned);
        strChanged[nAt] ^= 1;
        MakeFile("signed.bin", strChanged);
        EXPECT_FALSE(Succeeds(strVerify, strOut)) << nAt << ": " << strOut;
    }
}

// With --keep-full a patched file goes whole into data\ too, for installs
// that do not hold the file its patch applies to.
TEST_F(ToolDeltaDiffTest, KeepFullShipsThePatchAndTheWholeFile) {
    MakeReleases();
    const ToolResult result = DiffDelta({"--keep-full"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const std::string strPatch = "bundle/patches/" + PatchFileName(FileNumbers().at("bin\\app.exe"));
    ASSERT_TRUE(Exists(strPatch));
    EXPECT_TRUE(m_strNewApp == Read("bundle/data/bin/app.exe"));
    const uint64_t nShipped = Read(strPatch).size() + m_strNewApp.size() + 8 * 1024;
    EXPECT_NE(std::string::npos, result.strOut.find("changed files: " + std::to_string(nShipped) +
                                                    " bytes shipped with patches and full copies, " +
                                                    std::to_string(m_strNewApp.size() + 8 * 1024) + " bytes whole ("))
        << result.strOut;
    const ToolResult check = Run({"check", Path("bundle"), "--public", Path("vendor.dat"), "--old", Path("old")});
    EXPECT_EQ(0, check.nExit) << check.strErr;
    // Every file has its copy: none is only a patch.
    EXPECT_NE(std::string::npos, check.strOut.find("Updateinf.sig matches every file and 1 patch, signed with key 1"))
        << check.strOut;
}

// Where no patch is worth keeping, the catalog is the one diff makes
// without --delta, byte for byte up to its signature, and there is no patches\.
TEST_F(ToolDeltaDiffTest, WithoutAPatchWorthKeepingTheBundleIsTheOneWithoutDelta) {
    MakeFile("old/data.pak", RandomBytes(8 * 1024, 2));
    MakeFile("new/data.pak", RandomBytes(8 * 1024, 3));
    MakeFile("new/brand-new.txt", "new");
    ToolResult result = DiffDelta();
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("changed 'data.pak': full (its patch would be ")) << result.strOut;
    EXPECT_NE(std::string::npos, result.strOut.find("; 0 patches\n")) << result.strOut;
    EXPECT_EQ((std::vector<std::string>{"Update", "Updateinf.dat", "Updateinf.sig", "data"}), Names("bundle"));
    const std::string strWithDelta = Read("bundle/Updateinf.sig");
    EXPECT_EQ('\0', strWithDelta[56]);  // no flag
    Remove("bundle");
    result = Run({"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"), "--product", "P", "--key",
                  "Software\\P", "--value", "Dir", "--exe", Path("Update"), "--sign-key", Path("vendor.pem"),
                  "--release", "2", "--label", "1.1"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const std::string strWithout = Read("bundle/Updateinf.sig");
    ASSERT_EQ(strWithout.size(), strWithDelta.size());
    EXPECT_EQ(strWithout.substr(0, strWithout.size() - CATALOG_SIGNATURE_SIZE),
              strWithDelta.substr(0, strWithDelta.size() - CATALOG_SIGNATURE_SIZE));
}

TEST_F(ToolDeltaDiffTest, DeltaWithoutASignedReleaseIsAUsageErrorAndNothingIsWritten) {
    MakeReleases();
    const std::vector<std::string> base = {"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"),
                                           "--product", "P", "--key", "Software\\P", "--value", "Dir", "--exe",
                                           Path("Update")};
    const struct {
        const char* pszName;
        std::vector<std::string> extra;
        const char* pszMessage;
    } cases[] = {
        {"no key, no release", {"--delta"}, "--delta needs --sign-key and --release"},
        {"a key but no release", {"--sign-key", Path("vendor.pem"), "--delta"}, "--delta needs --sign-key and --release"},
        {"--keep-full alone",
         {"--sign-key", Path("vendor.pem"), "--release", "2", "--label", "1.1", "--keep-full"},
         "--keep-full goes with --delta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(2, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("usage: updtool diff ")) << result.strErr;
        EXPECT_EQ("", result.strOut);
        EXPECT_FALSE(Exists("bundle"));
    }
}

TEST_F(ToolDeltaDiffTest, WithoutXdelta3ItSaysWhichPackageToInstallAndWritesNothing) {
    MakeReleases();
    MakeFolder("no-programs");
    const std::vector<std::string> before = Names("");
    ToolResult result;
    {
        const EnvironmentVariable path("PATH", Path("no-programs"));
        result = DiffDelta();
    }
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("updtool: diff: --delta makes patches with xdelta3, which cannot "
                                                    "be run: cannot run xdelta3: "))
        << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("install Debian's package xdelta3")) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("; nothing written")) << result.strErr;
    EXPECT_EQ("", result.strOut);
    EXPECT_EQ(before, Names(""));
    // The same with xdelta3 found: the bundle is made.
    EXPECT_EQ(0, DiffDelta().nExit);
}

// A fault of the encoder is caught: a patch that does not make the file is
// not kept (the file goes whole, with a warning), and an encoder that fails
// refuses the whole command. The encoder here is a script that stands in
// for xdelta3 on PATH.
TEST_F(ToolDeltaDiffTest, AFaultyEncoderIsCaught) {
    MakeReleases();
    const struct {
        const char* pszName;
        const char* pszEncode;  // what the script does to encode; its last argument is the patch
        int nExit;
        const char* pszMessage;
    } cases[] = {
        {"a patch that makes nothing",
         "for a; do p=$a; done; printf '\\326\\303\\304\\000\\000' > \"$p\"", 0,
         "warning: the patch of 'bin\\app.exe' does not make it (it makes 0 bytes, the file has 65536); it is "
         "shipped whole"},
        {"an encoder that fails", "echo 'out of memory' >&2; exit 1", 1,
         "cannot make the patch of 'data.pak': xdelta3 failed: out of memory; nothing written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Remove("bundle");
        MakeFile("fake/xdelta3", std::string("#!/bin/sh\nif [ \"$1\" = -V ]; then exit 0; fi\n") + c.pszEncode + "\n");
        std::string strSaid;
        ASSERT_TRUE(Succeeds("chmod +x " + Quoted(Path("fake/xdelta3")), strSaid));
        ToolResult result;
        {
            const EnvironmentVariable path("PATH", Path("fake") + ":/usr/bin:/bin");
            result = DiffDelta();
        }
        EXPECT_EQ(c.nExit, result.nExit) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        if (c.nExit != 0) {
            EXPECT_FALSE(Exists("bundle"));
            continue;
        }
        EXPECT_NE(std::string::npos, result.strOut.find("changed 'bin\\app.exe': full (its patch does not make it: "))
            << result.strOut;
        EXPECT_TRUE(m_strNewApp == Read("bundle/data/bin/app.exe"));
        EXPECT_FALSE(Exists("bundle/patches"));
        EXPECT_EQ('\0', Read("bundle/Updateinf.sig")[56]);
    }
}

}  // namespace
