// Update.exe signed with Authenticode through the tool (osslsigncode), with a
// certificate authority and a code-signing certificate the test makes: the
// signature verifies with osslsigncode and check, a byte changed afterwards
// shows, and the flow from two releases to a zip signs the program on the
// way. The programs signed are small Windows programs that the test build
// makes with MinGW-w64 (32- and 64-bit), always, and the built Windows
// images of Update.exe, the programs that ship, where their builds exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_image.h"
#include "support/program_images.h"
#include "support/shell_posix.h"
#include "support/tool_fixture.h"

namespace {

// The small programs first, then the built Update.exe images of this checkout.
// The tool checks only that a program is a Windows one, so either kind serves.
std::vector<std::string> WindowsPrograms() {
    std::vector<std::string> programs = {UPDATE_SMALL_WINDOWS_PROGRAMS};
    for (const char* pszPreset : {"windows", "windows64"}) {
        const std::string strPath = std::string(UPDATE_SOURCE_DIR) + "/build/" + pszPreset + "/flow/Update.exe";
        std::string strOut;
        if (Succeeds("test -f " + Quoted(strPath), strOut)) programs.push_back(strPath);
    }
    return programs;
}

class ProgramSigningTest : public ToolTest {
protected:
    void SetUp() override {
        m_programs = WindowsPrograms();
        for (const char* pszCa : {"ca", "other-ca"}) {
            Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -utf8 -days 30 -subj "
                  "'/CN=Test " + std::string(pszCa) + "' -addext basicConstraints=critical,CA:TRUE -addext "
                  "keyUsage=critical,keyCertSign -keyout " + Quoted(Path(std::string(pszCa) + ".key")) + " -out " +
                  Quoted(Path(std::string(pszCa) + ".pem")));
        }
        Shell("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -utf8 "
              "-subj '/CN=サンプル工房/O=Sample Vendor' -keyout " + Quoted(Path("signer.key")) + " -out " +
              Quoted(Path("signer.csr")));
        MakeFile("ext.cnf", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                            "extendedKeyUsage=codeSigning\n");
        Shell("openssl x509 -req -in " + Quoted(Path("signer.csr")) + " -CA " + Quoted(Path("ca.pem")) + " -CAkey " +
              Quoted(Path("ca.key")) + " -CAcreateserial -days 30 -extfile " + Quoted(Path("ext.cnf")) + " -out " +
              Quoted(Path("signer.pem")));
        MakeFile("p12-password.txt", "secret words\n");
        Shell("openssl pkcs12 -export -in " + Quoted(Path("signer.pem")) + " -inkey " + Quoted(Path("signer.key")) +
              " -passout file:" + Quoted(Path("p12-password.txt")) + " -out " + Quoted(Path("signer.p12")));
    }

    void Shell(const std::string& strCommand) {
        std::string strOut;
        ASSERT_TRUE(Succeeds(strCommand + " 2>&1", strOut)) << strCommand << "\n" << strOut;
    }

    // A bundle of one data file with strProgram as its program.
    void MakeBundle(const std::string& strProgram, const std::string& strName = "Update.exe") {
        Remove("bundle");
        MakeFile("bundle/data/a.txt", "alpha");
        const ToolResult result = Run({"build", "--data", Path("bundle/data"), "--product", "サンプル製品", "--key",
                                       "Software\\P", "--value", "Dir"});
        ASSERT_EQ(0, result.nExit) << result.strErr;
        Shell("cp " + Quoted(strProgram) + " " + Quoted(Path("bundle/" + strName)));
    }

    std::vector<std::string> Certificate() const { return {"--cert", Path("signer.pem"), "--key", Path("signer.key")}; }

    ToolResult SignProgram(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"sign-program", Path("bundle")};
        args.insert(args.end(), options.begin(), options.end());
        return Run(args);
    }

    // What osslsigncode itself says of the program, verified against ca.pem.
    bool OsslsigncodeVerifies(const std::string& strProgram, std::string& strSaid) {
        return Succeeds("osslsigncode verify -CAfile " + Quoted(Path("ca.pem")) + " -in " + Quoted(strProgram) + " 2>&1",
                        strSaid);
    }

    std::vector<std::string> m_programs;
};

// Signed by sign-program: osslsigncode verifies it against the CA, it is the
// same kind of program, the product's name describes the signature, and check
// and dump name the signer; one byte changed afterwards fails all of them.
TEST_F(ProgramSigningTest, ASignedProgramVerifiesAndAChangedOneDoesNot) {
    for (const std::string& strProgram : m_programs) {
        SCOPED_TRACE(strProgram);
        MakeBundle(strProgram);
        const std::string strUnsigned = Read("bundle/Update.exe");
        ToolResult result = Run({"check", Path("bundle")});
        EXPECT_EQ(0, result.nExit) << result.strErr;
        EXPECT_NE(std::string::npos, result.strOut.find("program: Update.exe, a Windows program (PE32")) << result.strOut;
        EXPECT_NE(std::string::npos, result.strOut.find(", not Authenticode-signed\n")) << result.strOut;
        result = Run({"check", Path("bundle"), "--ca", Path("ca.pem")});
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find("the program is not Authenticode-signed")) << result.strErr;

        result = SignProgram(Certificate());
        ASSERT_EQ(0, result.nExit) << result.strErr;
        EXPECT_EQ("signed " + Path("bundle/Update.exe") + " (Authenticode, SHA-256): /CN=サンプル工房/O=Sample Vendor, "
                  "without a timestamp\n",
                  result.strOut);
        const std::string strSigned = Read("bundle/Update.exe");
        const ProgramImage before = ReadProgramImage(strUnsigned);
        const ProgramImage after = ReadProgramImage(strSigned);
        EXPECT_EQ(before.strKind, after.strKind);
        EXPECT_EQ(0u, before.nSignatureBytes);
        EXPECT_NE(0u, after.nSignatureBytes);
        EXPECT_EQ(strUnsigned.substr(0, 0x80), strSigned.substr(0, 0x80));
        std::string strSaid;
        EXPECT_TRUE(OsslsigncodeVerifies(Path("bundle/Update.exe"), strSaid)) << strSaid;
        EXPECT_NE(std::string::npos, strSaid.find("Signature verification: ok")) << strSaid;
        EXPECT_NE(std::string::npos, strSaid.find("Text description: サンプル製品")) << strSaid;
        EXPECT_EQ(std::string::npos, strSaid.find("Timestamp: ")) << strSaid;
        result = Run({"check", Path("bundle"), "--ca", Path("ca.pem")});
        EXPECT_EQ(0, result.nExit) << result.strErr;
        EXPECT_NE(std::string::npos,
                  result.strOut.find(", Authenticode-signed by /CN=サンプル工房/O=Sample Vendor, its digest matches, "
                                     "verifies with '" + Path("ca.pem") + "'\n"))
            << result.strOut;
        result = Run({"check", Path("bundle"), "--ca", Path("other-ca.pem")});
        EXPECT_EQ(1, result.nExit) << result.strOut;
        EXPECT_NE(std::string::npos, result.strErr.find("the program's signature does not verify with")) << result.strErr;
        result = Run({"dump", Path("bundle/Update.exe")});
        EXPECT_EQ(0, result.nExit) << result.strErr;
        EXPECT_NE(std::string::npos,
                  result.strOut.find("signature: Authenticode, by /CN=サンプル工房/O=Sample Vendor, its digest matches"))
            << result.strOut;

        // One byte of the code changed after signing.
        std::string strChanged = strSigned;
        ASSERT_GT(strChanged.size(), 0x1000u);
        strChanged[0x1000] ^= 1;
        MakeFile("bundle/Update.exe", strChanged);
        EXPECT_FALSE(OsslsigncodeVerifies(Path("bundle/Update.exe"), strSaid)) << strSaid;
        result = Run({"check", Path("bundle")});
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find("error: the program was changed after it was signed"))
            << result.strErr;
        result = Run({"dump", Path("bundle/Update.exe"), "--json"});
        EXPECT_NE(std::string::npos, result.strOut.find("\"digest_matches\": false")) << result.strOut;
    }
}

// A PKCS#12 file with its password, as a CA delivers a certificate, signs the same way.
TEST_F(ProgramSigningTest, APkcs12FileSigns) {
    MakeBundle(m_programs.back());
    const ToolResult result =
        SignProgram({"--pkcs12", Path("signer.p12"), "--pass-file", Path("p12-password.txt"), "--chain", Path("ca.pem")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    std::string strSaid;
    EXPECT_TRUE(OsslsigncodeVerifies(Path("bundle/Update.exe"), strSaid)) << strSaid;
}

// What cannot be signed is refused, and the program stays as it was with
// nothing left beside it.
TEST_F(ProgramSigningTest, WhatCannotBeSignedIsRefused) {
    MakeBundle(m_programs.back());
    ASSERT_EQ(0, SignProgram(Certificate()).nExit);
    const std::string strSigned = Read("bundle/Update.exe");
    const std::vector<std::string> names = Names("bundle");
    MakeFile("wrong.key", Read("other-ca.key"));
    const struct {
        const char* pszName;
        std::vector<std::string> options;
        int nExit;
        const char* pszMessage;
    } cases[] = {
        {"signed already", Certificate(), 1, "is signed already; give --replace to sign it anew"},
        {"a certificate without its key", {"--cert", Path("signer.pem")}, 2, "a certificate needs its key"},
        {"a PKCS#12 file without its password", {"--pkcs12", Path("signer.p12")}, 2, "needs the file that holds its password"},
        {"a key of another certificate", {"--cert", Path("signer.pem"), "--key", Path("wrong.key"), "--replace"}, 1,
         "osslsigncode sign failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const ToolResult result = SignProgram(c.options);
        EXPECT_EQ(c.nExit, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        EXPECT_EQ(strSigned, Read("bundle/Update.exe"));
        EXPECT_EQ(names, Names("bundle"));
    }
    // Signed anew on request: one signature, that verifies.
    std::vector<std::string> again = Certificate();
    again.push_back("--replace");
    ASSERT_EQ(0, SignProgram(again).nExit);
    std::string strSaid;
    EXPECT_TRUE(OsslsigncodeVerifies(Path("bundle/Update.exe"), strSaid)) << strSaid;
    EXPECT_NE(std::string::npos, strSaid.find("Number of verified signatures: 1")) << strSaid;

    // A native bundle has no Windows program to sign.
    Remove("bundle/Update.exe");
    MakeFile("bundle/Update", LinuxProgramBytes(false));
    const ToolResult result = SignProgram(Certificate());
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("the native Update, a Linux program: Authenticode signs Windows "
                                                    "programs only"))
        << result.strErr;
    EXPECT_EQ(LinuxProgramBytes(false), Read("bundle/Update"));
}

// diff signs the program before it writes the catalog; zip signs the bundle's
// program before it stores it.
TEST_F(ProgramSigningTest, DiffAndZipSignTheProgramOnTheWay) {
    ASSERT_EQ(0, Run({"keygen", "--key", Path("vendor.pem"), "--public", Path("vendor.dat")}).nExit);
    MakeFile("old/a.txt", "1");
    MakeFile("new/a.txt", "2");
    std::vector<std::string> args = {"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"),
                                     "--product", "サンプル製品", "--key", "Software\\P", "--value", "Dir", "--exe",
                                     m_programs.back(), "--sign-key", Path("vendor.pem"), "--program-cert",
                                     Path("signer.pem"), "--program-key", Path("signer.key")};
    ToolResult result = Run(args);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("; program signed by /CN=サンプル工房/O=Sample Vendor")) << result.strOut;
    result = Run({"check", Path("bundle"), "--public", Path("vendor.dat"), "--ca", Path("ca.pem")});
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("verifies with")) << result.strOut;

    // A native program cannot be signed: refused before anything is written.
    MakeFile("Update", LinuxProgramBytes(false));
    Remove("bundle");
    args[14] = Path("Update");
    result = Run(args);
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("Authenticode signs Windows programs only")) << result.strErr;
    EXPECT_FALSE(Exists("bundle"));

    MakeBundle(m_programs.front());
    result = Run({"zip", Path("bundle"), "--out", Path("bundle.zip"), "--program-cert", Path("signer.pem"),
                  "--program-key", Path("signer.key")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    std::string strSaid;
    EXPECT_TRUE(OsslsigncodeVerifies(Path("bundle/Update.exe"), strSaid)) << strSaid;
    std::string strZipped;
    ASSERT_TRUE(Succeeds("unzip -p " + Quoted(Path("bundle.zip")) + " Update.exe", strZipped));
    EXPECT_TRUE(strZipped == Read("bundle/Update.exe"));
}

}  // namespace
