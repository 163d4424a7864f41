// A bundle's Windows program signed with the vendor's code-signing
// certificate (Authenticode, SHA-256), and what a program's signature says:
// both through osslsigncode, which the native build runs.
#pragma once

#include <string>

// The vendor's certificate and key: a PEM certificate and its key, or a
// PKCS#12 file with the file that holds its password.
struct ProgramSigningOptions {
    std::string strCert;
    std::string strKey;
    std::string strChain;      // further certificates up to the CA (PEM), optional
    std::string strPkcs12;
    std::string strPassFile;
    std::string strTimestamp;  // a timestamping server's URL, optional
    bool bReplace = false;     // sign a program that is signed already anew

    bool Given() const { return !strCert.empty() || !strKey.empty() || !strPkcs12.empty(); }
};

// Why the options cannot sign (a certificate without its key, both forms at
// once, a PKCS#12 file without its password file), or empty.
std::string ProgramSigningProblem(const ProgramSigningOptions& options);

// Signs the Windows program strProgram where it is, described as
// strDescription (UTF-8): the signed copy is made in a folder of its own
// beside it, checked (still the same kind of program, signed, its digest
// the signature's), then renamed over it. A program that is no Windows one,
// or one signed already without bReplace, is refused. strSigner gets the
// certificate's subject. False with a message; the program is then as it was.
bool SignProgramFile(const std::string& strProgram, const ProgramSigningOptions& options,
                     const std::string& strDescription, std::string& strSigner, std::string& strError);

struct ProgramSignature {
    bool bSigned = false;         // the program has a certificate table
    bool bDigestMatches = false;  // the program is what was signed
    bool bVerified = false;       // the signature and its chain verify with the CA file given
    std::string strSubject;       // the signer's certificate's subject, UTF-8
    std::string strWhy;           // what osslsigncode said where it did not verify
};

// Reads strProgram's Authenticode signature, and verifies it against the
// CA certificates in strCaFile when it is given. False with a message when
// the program cannot be read or the signature not examined (this build runs
// no osslsigncode).
bool ReadProgramSignature(const std::string& strProgram, const std::string& strCaFile, ProgramSignature& signature,
                          std::string& strError);
