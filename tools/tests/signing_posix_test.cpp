// keygen and sign in the native build (libcrypto): a private key only its
// owner can read, never a file replaced, and catalogs that check --public and
// the openssl command accept, while any change to the bundle shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host_files.h"
#include "support/openssl_signature_posix.h"
#include "support/shell_posix.h"
#include "support/program_images.h"
#include "support/tool_fixture.h"
#include "update_catalog.h"
#include "update_keys.h"

namespace {

class ToolSigningTest : public ToolTest {
protected:
    // A bundle of two files in two folders, its Updateinf.dat made by build.
    void MakeBundle(const std::string& strProduct = "P") {
        Remove("bundle");
        MakeFile("bundle/data/a.txt", "alpha");
        MakeFile("bundle/data/d/b.txt", "beta");
        const ToolResult result = Run({"build", "--data", Path("bundle/data"), "--product", strProduct, "--key",
                                       "Software\\P", "--value", "Dir"});
        ASSERT_EQ(0, result.nExit) << result.strErr;
    }

    ToolResult Keygen(const std::string& strKey, const std::string& strPublic) {
        return Run({"keygen", "--key", Path(strKey), "--public", Path(strPublic)});
    }

    ToolResult Sign(const std::string& strKey) { return Run({"sign", Path("bundle"), "--key", Path(strKey)}); }

    ToolResult CheckWith(const std::string& strPublic) {
        return Run({"check", Path("bundle"), "--public", Path(strPublic)});
    }

    // A P-256 private key that openssl genpkey makes.
    void OpensslKey(const std::string& strKey) {
        std::string strOut;
        ASSERT_TRUE(Succeeds("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                                 Quoted(Path(strKey)) + " 2>&1",
                             strOut))
            << strOut;
    }

    // The 65 bytes of the public key that openssl finds in a private key file.
    std::string OpensslPublicKey(const std::string& strKey) {
        std::string strOut;
        EXPECT_TRUE(Succeeds("openssl pkey -in " + Quoted(Path(strKey)) + " -pubout -outform DER | tail -c 65", strOut))
            << strKey;
        return strOut;
    }

    mode_t Mode(const std::string& strRelative) {
        struct stat st = {};
        EXPECT_EQ(0, stat(Path(strRelative).c_str(), &st)) << strRelative;
        return st.st_mode & 07777;
    }
};

// Sets the umask for the test's span: a private key's mode must not come from it.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(umask(mask)) {}
    ~Umask() { umask(m_old); }

private:
    mode_t m_old;
};

TEST_F(ToolSigningTest, KeygenWritesAKeyOnlyItsOwnerReadsAndItsPublicHalfAsAKeyFile) {
    {
        const Umask open(0);
        const ToolResult result = Keygen("vendor.pem", "Updatekey.dat");
        ASSERT_EQ(0, result.nExit) << result.strErr;
        EXPECT_EQ("", result.strErr);
    }
    EXPECT_EQ(0600u, Mode("vendor.pem"));
    EXPECT_EQ((std::vector<std::string>{"Updatekey.dat", "vendor.pem"}), Names(""));
    const std::string strPem = Read("vendor.pem");
    EXPECT_EQ(0u, strPem.find("-----BEGIN PRIVATE KEY-----\n")) << strPem;

    // The public file is a key file by itself, and the very key openssl finds in the private one.
    const std::string strPublic = Read("Updatekey.dat");
    std::vector<P256PublicKey> keys;
    std::string strWhy;
    ASSERT_TRUE(ParseKeyFile(strPublic, keys, strWhy)) << strWhy;
    EXPECT_EQ(1u, keys.size());
    EXPECT_TRUE(OpensslPublicKey("vendor.pem") == strPublic);
    std::string strText;
    ASSERT_TRUE(Succeeds("openssl pkey -in " + Quoted(Path("vendor.pem")) + " -noout -text", strText));
    EXPECT_NE(std::string::npos, strText.find("NIST CURVE: P-256")) << strText;

    // Two runs, two keys.
    ASSERT_EQ(0, Keygen("second.pem", "second.dat").nExit);
    EXPECT_NE(strPublic, Read("second.dat"));
}

TEST_F(ToolSigningTest, KeygenNeverReplacesAFileAndLeavesNothingWhenItFails) {
    struct Case {
        const char* pszName;
        std::function<void()> arrange;
        const char* pszKey;
        const char* pszPublic;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"the private key exists", [this] { MakeFile("key.pem", "old key"); }, "key.pem", "key.dat",
         "key.pem' already exists; keygen never replaces a file"},
        {"the public key exists", [this] { MakeFile("key.dat", "old keys"); }, "key.pem", "key.dat",
         "key.dat' already exists; keygen never replaces a file"},
        {"a link stands where the key goes",
         [this] { ASSERT_EQ(0, symlink(Path("elsewhere.pem").c_str(), Path("key.pem").c_str())); }, "key.pem",
         "key.dat", "key.pem' already exists"},
        {"the public key's folder is missing", [] {}, "key.pem", "missing/key.dat", "cannot write '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (const std::string& strName : Names("")) Remove(strName);
        c.arrange();
        const std::vector<std::string> before = Names("");
        // What stands at either name, a file's bytes, read again afterwards.
        std::string strOld[2];
        std::string strError;
        uint64_t nSize = 0;
        ReadHostFile(Path(c.pszKey), 1024, strOld[0], nSize, strError);
        ReadHostFile(Path(c.pszPublic), 1024, strOld[1], nSize, strError);
        const ToolResult result = Keygen(c.pszKey, c.pszPublic);
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(std::string("updtool: keygen: ")));
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("; nothing written")) << result.strErr;
        EXPECT_EQ("", result.strOut);
        EXPECT_EQ(before, Names(""));
        EXPECT_FALSE(Exists("elsewhere.pem"));
        std::string strNow[2];
        ReadHostFile(Path(c.pszKey), 1024, strNow[0], nSize, strError);
        ReadHostFile(Path(c.pszPublic), 1024, strNow[1], nSize, strError);
        EXPECT_EQ(strOld[0], strNow[0]);
        EXPECT_EQ(strOld[1], strNow[1]);
    }
}

TEST_F(ToolSigningTest, SignThenCheckSeesEveryChangeAndEveryOtherKey) {
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    ASSERT_EQ(0, Keygen("other.pem", "other.dat").nExit);
    struct Case {
        const char* pszName;
        std::function<void()> change;
        const char* pszPublic;
        int nExit;
        const char* pszMessage;  // in the verdict on success, in the errors on failure
    };
    const Case cases[] = {
        {"as signed", [] {}, "vendor.dat", 0, ", signed with key 1 of '"},
        {"a data file changed at the same size", [this] { MakeFile("bundle/data/d/b.txt", "Beta"); }, "vendor.dat", 1,
         "'data\\d\\b.txt' is not the file Updateinf.sig lists (same size, other bytes)"},
        {"Updateinf.dat made again for another product",
         [this] {
             const std::string strCatalog = Read("bundle/Updateinf.sig");
             MakeBundle("Q");
             MakeFile("bundle/Updateinf.sig", strCatalog);
         },
         "vendor.dat", 1,
         "error: the program refuses the update: Updateinf.dat is not the one the catalog lists"},
        {"checked with another key", [] {}, "other.dat", 1, "error: the program refuses the update: the catalog is not signed with an installed key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        MakeBundle();
        const ToolResult signing = Sign("vendor.pem");
        ASSERT_EQ(0, signing.nExit) << signing.strErr;
        // The key's id ends the line: 16 hex digits.
        EXPECT_EQ("wrote " + Path("bundle/Updateinf.sig") + ": 2 data files, signed with key ",
                  signing.strOut.substr(0, signing.strOut.size() - 17));
        EXPECT_EQ(CatalogSize(2), Read("bundle/Updateinf.sig").size());
        c.change();
        const ToolResult result = CheckWith(c.pszPublic);
        EXPECT_EQ(c.nExit, result.nExit) << result.strErr;
        EXPECT_NE(std::string::npos, (c.nExit == 0 ? result.strOut : result.strErr).find(c.pszMessage))
            << result.strOut << result.strErr;
    }
    // Signed again after the change, the bundle passes once more.
    MakeFile("bundle/data/d/b.txt", "Beta");
    ASSERT_EQ(0, Sign("vendor.pem").nExit);
    EXPECT_EQ(0, CheckWith("vendor.dat").nExit);
}

TEST_F(ToolSigningTest, SignRefusesKeysThatCannotSignAndWritesNothing) {
    MakeBundle();
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    const std::string strMake = "openssl genpkey -out ";
    struct Case {
        const char* pszKey;
        const char* pszMake;  // shell command after "openssl genpkey -out KEY"; null: written by the test
        std::string strBytes;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"p384.pem", " -algorithm EC -pkeyopt ec_paramgen_curve:P-384", "", "it is an EC key on the curve 'secp384r1'"},
        {"ed25519.pem", " -algorithm ED25519", "", "it is a key of type ED25519; updates are signed with EC P-256"},
        {"encrypted.pem", " -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes-128-cbc -pass pass:secret", "",
         "the key is encrypted; give it without a passphrase"},
        {"vendor.dat", nullptr, "", "it holds no private key in PEM"},
        {"public.pem", nullptr, "", "it holds a public key; signing takes the private key"},
        {"empty.pem", nullptr, "", "it holds no private key in PEM"},
        {"missing.pem", nullptr, "", "cannot read the key '"},
    };
    std::string strOut;
    ASSERT_TRUE(Succeeds("openssl pkey -in " + Quoted(Path("vendor.pem")) + " -pubout -out " + Quoted(Path("public.pem")),
                        strOut));
    MakeFile("empty.pem", "");
    MakeFile("bundle/Updateinf.sig", "the catalog before");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszKey);
        if (c.pszMake != nullptr) {
            ASSERT_TRUE(Succeeds(strMake + Quoted(Path(c.pszKey)) + c.pszMake + " 2>&1", strOut)) << strOut;
        }
        const ToolResult result = Sign(c.pszKey);
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("; nothing written\n")) << result.strErr;
        EXPECT_EQ("the catalog before", Read("bundle/Updateinf.sig"));
        EXPECT_EQ((std::vector<std::string>{"Updateinf.dat", "Updateinf.sig", "data"}), Names("bundle"));
    }
}

TEST_F(ToolSigningTest, SignRefusesABundleThatWouldNotInstall) {
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    MakeBundle();
    Remove("bundle/data/d/b.txt");
    ToolResult result = Sign("vendor.pem");
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos,
              result.strErr.find("updtool: sign: error: entry 2 'd\\b.txt': its source 'data\\d\\b.txt' is missing"))
        << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("would not install (1 error); nothing written")) << result.strErr;
    EXPECT_FALSE(Exists("bundle/Updateinf.sig"));

    result = Run({"sign", Path("nowhere"), "--key", Path("vendor.pem")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("is not a folder")) << result.strErr;
}

// The other side of the file format: openssl makes the key, updtool signs,
// openssl verifies the signature over the catalog's signed bytes.
TEST_F(ToolSigningTest, OpensslVerifiesWhatSignWritesWithAKeyOpensslMade) {
    MakeBundle();
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(OpensslKey("openssl.pem"));
    const ToolResult result = Sign("openssl.pem");
    ASSERT_EQ(0, result.nExit) << result.strErr;

    const std::string strCatalog = Read("bundle/Updateinf.sig");
    ASSERT_EQ(CatalogSize(2), strCatalog.size());
    const size_t nSigned = CATALOG_HEADER_SIZE + 2 * CATALOG_FILE_SIZE;
    MakeFile("signed.bin", strCatalog.substr(0, nSigned));
    MakeFile("signature.der", DerSignature(strCatalog.substr(nSigned)));
    ASSERT_TRUE(Succeeds("openssl pkey -in " + Quoted(Path("openssl.pem")) + " -pubout -out " +
                            Quoted(Path("openssl.pub")),
                        strOut));
    const std::string strVerify = "openssl dgst -sha256 -verify " + Quoted(Path("openssl.pub")) + " -signature " +
                                  Quoted(Path("signature.der")) + " " + Quoted(Path("signed.bin")) + " 2>&1";
    EXPECT_TRUE(Succeeds(strVerify, strOut)) << strOut;
    EXPECT_EQ("Verified OK\n", strOut);
    // A signed byte changed: openssl refuses it, so the check above can fail.
    std::string strChanged = strCatalog.substr(0, nSigned);
    strChanged[8] ^= 1;
    MakeFile("signed.bin", strChanged);
    EXPECT_FALSE(Succeeds(strVerify, strOut)) << strOut;

    // The key id sign reports is that of the public key openssl finds in the file.
    const std::string strPublic = OpensslPublicKey("openssl.pem");
    ASSERT_EQ(65u, strPublic.size());
    MakeFile("openssl.dat", strPublic);
    ASSERT_TRUE(Succeeds("openssl dgst -sha256 -r " + Quoted(Path("openssl.dat")) + " | cut -c1-16", strOut));
    EXPECT_EQ("wrote " + Path("bundle/Updateinf.sig") + ": 2 data files, signed with key " + strOut, result.strOut);
    // And that key file is one check takes.
    EXPECT_EQ(0, CheckWith("openssl.dat").nExit);
}

// The format from the other side too: a catalog signed by openssl alone, with
// a key and a key file openssl made, is what check and the program's own
// judgement (preview) accept; the same with one signed byte changed is not.
TEST_F(ToolSigningTest, ACatalogThatOpensslSignedIsAccepted) {
    MakeBundle();
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(OpensslKey("openssl.pem"));
    MakeFile("openssl.dat", OpensslPublicKey("openssl.pem"));
    // The signed part from sign (sizes and hashes); its signature made anew by openssl.
    ASSERT_EQ(0, Sign("openssl.pem").nExit);
    const size_t nSigned = CATALOG_HEADER_SIZE + 2 * CATALOG_FILE_SIZE;
    const std::string strSigned = Read("bundle/Updateinf.sig").substr(0, nSigned);
    MakeFile("signed.bin", strSigned);
    ASSERT_TRUE(Succeeds("openssl dgst -sha256 -sign " + Quoted(Path("openssl.pem")) + " -out " +
                             Quoted(Path("signature.der")) + " " + Quoted(Path("signed.bin")) + " 2>&1",
                         strOut))
        << strOut;
    MakeFile("bundle/Updateinf.sig", strSigned + RsSignature(Read("signature.der")));
    MakeFile("inst/readme.txt", "installed");
    ASSERT_EQ(0, Run({"uninstall-manifest", "--tree", Path("inst")}).nExit);
    MakeFile("inst/Updatekey.dat", Read("openssl.dat"));

    EXPECT_EQ(0, CheckWith("openssl.dat").nExit);
    ToolResult preview = Run({"preview", Path("bundle"), "--install", Path("inst")});
    EXPECT_EQ(0, preview.nExit) << preview.strErr;
    EXPECT_NE(std::string::npos, preview.strOut.find("would accept: signed with key 1")) << preview.strOut;

    std::string strChanged = Read("bundle/Updateinf.sig");
    strChanged[nSigned + 63] ^= 1;
    MakeFile("bundle/Updateinf.sig", strChanged);
    EXPECT_EQ(1, CheckWith("openssl.dat").nExit);
    preview = Run({"preview", Path("bundle"), "--install", Path("inst")});
    EXPECT_EQ(1, preview.nExit);
    EXPECT_NE(std::string::npos, (preview.strOut + preview.strErr).find("would refuse: the catalog is not signed"))
        << preview.strOut << preview.strErr;
}

TEST_F(ToolSigningTest, DiffSignsTheBundleItMakes) {
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    MakeFile("old/a.txt", "1");
    MakeFile("new/a.txt", "2");
    MakeFile("new/docs/b.txt", "b");
    MakeFile("Update", LinuxProgramBytes(false));
    const std::vector<std::string> args = {"diff", "--old", Path("old"), "--new", Path("new"), "--out",
                                           Path("bundle"), "--product", "P", "--key", "Software\\P", "--value",
                                           "Dir", "--exe", Path("Update"), "--sign-key"};
    std::vector<std::string> refused = args;
    refused.push_back(Path("vendor.dat"));
    ToolResult result = Run(refused);
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("updtool: diff: cannot sign with the key '")) << result.strErr;
    EXPECT_FALSE(Exists("bundle"));
    EXPECT_EQ((std::vector<std::string>{"Update", "new", "old", "vendor.dat", "vendor.pem"}), Names(""));

    std::vector<std::string> signing = args;
    signing.push_back(Path("vendor.pem"));
    result = Run(signing);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("; 0 warnings; signed with key ")) << result.strOut;
    EXPECT_EQ((std::vector<std::string>{"Update", "Updateinf.dat", "Updateinf.sig", "data"}), Names("bundle"));
    result = CheckWith("vendor.dat");
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("2 files), 0 warnings; Updateinf.sig matches every file, signed "
                                                    "with key 1 of '"))
        << result.strOut;
}

TEST_F(ToolSigningTest, TheZipCarriesTheSignatureThatStillChecks) {
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    MakeBundle();
    MakeFile("bundle/Update", LinuxProgramBytes(false));
    ASSERT_EQ(0, Sign("vendor.pem").nExit);
    const ToolResult result = Run({"zip", Path("bundle"), "--out", Path("bundle.zip")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    std::string strOut;
    ASSERT_TRUE(Succeeds("mkdir " + Quoted(Path("customer")) + " && unzip -q " + Quoted(Path("bundle.zip")) + " -d " +
                            Quoted(Path("customer")) + " 2>&1",
                        strOut))
        << strOut;
    EXPECT_EQ(Read("bundle/Updateinf.sig"), Read("customer/Updateinf.sig"));
    const ToolResult check = Run({"check", Path("customer"), "--public", Path("vendor.dat")});
    EXPECT_EQ(0, check.nExit) << check.strErr;
    EXPECT_NE(std::string::npos, check.strOut.find("signed with key 1 of '")) << check.strOut;
}

}  // namespace

namespace {

// A release catalog from both sides: openssl verifies the signature sign
// writes over the second form, and a catalog whose signature openssl made
// over sign's signed part is what the program's judgement accepts.
TEST_F(ToolSigningTest, OpensslAndReleaseCatalogsAgree) {
    MakeBundle();
    std::string strOut;
    ASSERT_NO_FATAL_FAILURE(OpensslKey("openssl.pem"));
    MakeFile("openssl.dat", OpensslPublicKey("openssl.pem"));
    ASSERT_TRUE(Succeeds("openssl pkey -in " + Quoted(Path("openssl.pem")) + " -pubout -out " +
                             Quoted(Path("openssl.pub")),
                         strOut));
    ToolResult result = Run({"sign", Path("bundle"), "--key", Path("openssl.pem"), "--release", "0x100010000",
                             "--label", "1.1.0", "--applies-from", "0x100000000", "--remove", "old.dll", "--remove",
                             "plug-ins/"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos,
              result.strOut.find(": 2 data files, release 1.1.0 (release 4295032832), applies from 1.0.0 (release "
                                 "4294967296), 2 removals, signed with key "))
        << result.strOut;
    const std::string strCatalog = Read("bundle/Updateinf.sig");
    const size_t nSigned = strCatalog.size() - CATALOG_SIGNATURE_SIZE;
    ASSERT_EQ(RELEASE_CATALOG_HEADER_SIZE + 2 * CATALOG_FILE_SIZE + (2 + 7) + (2 + 9), nSigned);
    EXPECT_EQ(std::string("\x07\0old.dll\x09\0plug-ins\\", 20), strCatalog.substr(nSigned - 20, 20));
    MakeFile("signed.bin", strCatalog.substr(0, nSigned));
    MakeFile("signature.der", DerSignature(strCatalog.substr(nSigned)));
    EXPECT_TRUE(Succeeds("openssl dgst -sha256 -verify " + Quoted(Path("openssl.pub")) + " -signature " +
                             Quoted(Path("signature.der")) + " " + Quoted(Path("signed.bin")) + " 2>&1",
                         strOut))
        << strOut;

    // Signed anew by openssl alone: the install of release 1.0.0 takes it.
    ASSERT_TRUE(Succeeds("openssl dgst -sha256 -sign " + Quoted(Path("openssl.pem")) + " -out " +
                             Quoted(Path("signature.der")) + " " + Quoted(Path("signed.bin")) + " 2>&1",
                         strOut))
        << strOut;
    MakeFile("bundle/Updateinf.sig", strCatalog.substr(0, nSigned) + RsSignature(Read("signature.der")));
    MakeFile("inst/old.dll", "old");
    MakeFile("inst/plug-ins/p.dll", "p");
    ASSERT_EQ(0, Run({"uninstall-manifest", "--tree", Path("inst")}).nExit);
    MakeFile("inst/Updatekey.dat", Read("openssl.dat"));
    ASSERT_EQ(0, Run({"record-release", "--release", "0x100000000", "--label", "1.0.0", "--out",
                      Path("inst/Updaterelease.dat")})
                     .nExit);
    ToolResult preview = Run({"preview", Path("bundle"), "--install", Path("inst")});
    EXPECT_EQ(0, preview.nExit) << preview.strErr;
    for (const char* pszLine : {"would accept: signed with key 1",
                                "release: 1.0.0 (release 4294967296) -> 1.1.0 (release 4295032832): 2 removals",
                                "removal 'old.dll': would remove", "removal 'plug-ins\\': folder not empty, kept",
                                "result: installed (3 entries, 2 removals, release 1.1.0 (release 4295032832) recorded)"}) {
        EXPECT_NE(std::string::npos, preview.strOut.find(pszLine)) << pszLine << "\n" << preview.strOut;
    }
    // An install of 0.9.0 is below the release the update applies from.
    Remove("inst/Updaterelease.dat");
    ASSERT_EQ(0, Run({"record-release", "--release", "0x90000", "--label", "0.9.0", "--out",
                      Path("inst/Updaterelease.dat")})
                     .nExit);
    preview = Run({"preview", Path("bundle"), "--install", Path("inst")});
    EXPECT_EQ(1, preview.nExit);
    EXPECT_NE(std::string::npos, preview.strOut.find("release: 0.9.0 (release 589824) -> 1.1.0 (release 4295032832): "
                                                     "it applies from 1.0.0 (release 4294967296) on\n"))
        << preview.strOut;
    std::string strChanged = Read("bundle/Updateinf.sig");
    strChanged[40] ^= 1;  // the release's number
    MakeFile("bundle/Updateinf.sig", strChanged);
    preview = Run({"preview", Path("bundle"), "--install", Path("inst")});
    EXPECT_EQ(1, preview.nExit);
    EXPECT_NE(std::string::npos, (preview.strOut + preview.strErr).find("would refuse: the catalog is not signed"))
        << preview.strOut << preview.strErr;
}

// diff with --release removes what only the old release has, files and
// folders; without it, each stays behind with a warning.
TEST_F(ToolSigningTest, DiffNamesTheReleaseAndRemovesWhatTheNewOneDrops) {
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    MakeFile("old/a.txt", "1");
    MakeFile("old/gone.txt", "g");
    MakeFile("old/plug/p.dll", "p");
    MakeFile("new/a.txt", "2");
    MakeFile("Update", LinuxProgramBytes(false));
    std::vector<std::string> args = {"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"),
                                     "--product", "P", "--key", "Software\\P", "--value", "Dir", "--exe",
                                     Path("Update"), "--sign-key", Path("vendor.pem")};
    ToolResult result = Run(args);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    for (const char* pszPath : {"'gone.txt'", "'plug\\'", "'plug\\p.dll'"}) {
        EXPECT_NE(std::string::npos, result.strErr.find("warning: " + std::string(pszPath) +
                                                        " is only in --old; the update cannot remove it (give "
                                                        "--release to remove it)"))
            << result.strErr;
    }
    Remove("bundle");
    for (const char* psz : {"--release", "2", "--label", "1.1.0", "--applies-from", "1"}) args.push_back(psz);
    result = Run(args);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ(std::string::npos, result.strErr.find("warning")) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("; release 1.1.0 (release 2), 3 removals")) << result.strOut;
    result = Run({"dump", Path("bundle/Updateinf.sig"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const nlohmann::json json = nlohmann::json::parse(result.strOut);
    EXPECT_EQ(2u, json["release"].get<uint64_t>());
    EXPECT_EQ(1u, json["applies_from"].get<uint64_t>());
    EXPECT_EQ((std::vector<std::string>{"gone.txt", "plug\\", "plug\\p.dll"}), json["removals"].get<std::vector<std::string>>());
    result = CheckWith("vendor.dat");
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos,
              result.strOut.find("; release 1.1.0 (release 2), applies from 0.0.1 (release 1), 3 removals"))
        << result.strOut;
}

// The name rule of every manifest holds for removals too: a file of --old
// that no manifest could list (一覧表 ends with 表's 0x5C) is left out with a
// warning that names it, where it used to go into the catalog; a folder of
// such a name is removed as any other, and sign --remove takes it.
TEST_F(ToolSigningTest, DiffAndSignRemoveNothingTheNameRuleRefuses) {
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    MakeFile("old/a.txt", "1");
    MakeFile("old/一覧表", "l");
    MakeFile("old/表/x.txt", "x");
    MakeFile("new/a.txt", "2");
    MakeFile("Update", LinuxProgramBytes(false));
    const std::vector<std::string> args = {"diff",      "--old",      Path("old"),  "--new",   Path("new"),
                                           "--out",     Path("bundle"), "--product", "P",       "--key",
                                           "Software\\P", "--value",  "Dir",       "--exe",   Path("Update"),
                                           "--sign-key", Path("vendor.pem"), "--release", "2",    "--label",
                                           "1.1.0"};
    ToolResult result = Run(args);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos,
              result.strErr.find("warning: '一覧表' is only in --old; the update cannot remove it: its path ends with a "
                                 "double-byte character whose second byte is 0x5C (a backslash byte); the program "
                                 "would take the file for a folder"))
        << result.strErr;
    result = Run({"dump", Path("bundle/Updateinf.sig"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ((std::vector<std::string>{"表\\", "表\\x.txt"}),
              nlohmann::json::parse(result.strOut)["removals"].get<std::vector<std::string>>());
    EXPECT_EQ(0, CheckWith("vendor.dat").nExit);

    result = Run({"sign", Path("bundle"), "--key", Path("vendor.pem"), "--release", "2", "--label", "1.1.0",
                  "--remove", "一覧表/", "--remove", "表/x.txt"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    result = Run({"dump", Path("bundle/Updateinf.sig"), "--json"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ((std::vector<std::string>{"一覧表\\", "表\\x.txt"}),
              nlohmann::json::parse(result.strOut)["removals"].get<std::vector<std::string>>());
}

// What cannot be named in a release catalog is refused before anything is written.
TEST_F(ToolSigningTest, SignRefusesAReleaseItCannotName) {
    MakeBundle();
    ASSERT_EQ(0, Keygen("vendor.pem", "vendor.dat").nExit);
    const struct {
        std::vector<std::string> options;
        int nExit;
        const char* pszMessage;
    } cases[] = {
        {{"--release", "2"}, 2, "--label"},
        {{"--label", "x"}, 2, "--release"},
        {{"--remove", "a.dll"}, 2, "--release"},
        {{"--release", "2", "--label", ""}, 1, "--label: the label is empty"},
        {{"--release", "2", "--label", "1.0\n"}, 1, "control byte"},
        {{"--release", "2", "--label", std::string(65, 'x')}, 1, "longer than 64 bytes"},
        {{"--release", "18446744073709551616", "--label", "x"}, 2, "2^64"},
        {{"--release", "2", "--label", "x", "--applies-from", "3"}, 1, "--applies-from 3 is after --release 2"},
        {{"--release", "2", "--label", "x", "--remove", "../a.dll"}, 1, "--remove '../a.dll': not a path"},
        {{"--release", "2", "--label", "x", "--remove", "/etc/passwd"}, 1, "not a path"},
        {{"--release", "2", "--label", "x", "--remove", "C:a.dll"}, 1, "not a path"},
        {{"--release", "2", "--label", "x", "--remove", std::string(260, 'a')}, 1, "not a path"},
        {{"--release", "2", "--label", "x", "--remove", "\xC3\xA9t\xC3\xA9"}, 1, "not every character has a code page 932 form"},
        // The name rule of every manifest: no file ends with 表's second byte, 0x5C.
        {{"--release", "2", "--label", "x", "--remove", "一覧表"},
         1,
         "--remove '一覧表': its path ends with a double-byte character whose second byte is 0x5C"},
        {{"--release", "2", "--label", "x", "--remove", "sub/表"}, 1, "--remove 'sub/表': its path ends with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszMessage);
        std::vector<std::string> args = {"sign", Path("bundle"), "--key", Path("vendor.pem")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(c.nExit, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        EXPECT_FALSE(Exists("bundle/Updateinf.sig"));
    }
}

}  // namespace
