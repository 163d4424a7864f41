// The commands of updtool, each a function over its parsed options and two
// streams (results to out, messages to err), so that tests can call them.
// The command line itself is parsed in tool.cpp.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "program_signing.h"
#include "tree.h"

struct BuildOptions {
    std::string strData;
    std::string strProduct;
    std::string strKey;
    std::string strValue;
    AmountMode amount = AMOUNT_BYTES;
    uint32_t dwInfo = 0;
    std::string strOut;  // empty: Updateinf.dat beside strData
};

struct CheckOptions {
    std::string strBundle;
    std::string strPublic;  // a key file (Updatekey.dat's form) to check the signature with; empty: not checked
    std::string strCa;      // CA certificates to verify the program's Authenticode signature with; empty: not verified
    std::string strOld;     // the release the patches apply to, to decode each against; empty: not decoded
};

struct DumpOptions {
    std::string strFile;
    std::string strKind;  // "update", "uninstall", "catalog", "keys", or empty to tell by the file's name
    bool bJson = false;
};

struct KeygenOptions {
    std::string strKey;     // the private key to write (PEM, 0600)
    std::string strPublic;  // the public key to write, a key file of one key
};

// The release a signed catalog names (--release and what goes with it);
// without --release the catalog names none.
struct ReleaseOptions {
    bool bGiven = false;
    uint64_t nRelease = 0;
    std::string strLabel;                // UTF-8
    uint64_t nAppliesFrom = 0;
    std::vector<std::string> removals;   // UTF-8 paths relative to the install folder (sign only)
};

struct SignOptions {
    std::string strBundle;
    std::string strKey;  // the private key
    ReleaseOptions release;
};

struct RecordReleaseOptions {
    uint64_t nRelease = 0;
    std::string strLabel;  // UTF-8
    std::string strOut;
};

struct UninstallManifestOptions {
    std::string strTree;
    AmountMode amount = AMOUNT_BYTES;
    std::string strOut;  // empty: Uninstallinf.dat inside strTree
};

struct DiffOptions {
    std::string strOld;
    std::string strNew;
    std::string strOut;
    std::string strProduct;
    std::string strKey;
    std::string strValue;
    std::string strExe;  // empty: the program this build made
    std::string strSignKey;  // a private key to sign the bundle with; empty: not signed
    ReleaseOptions release;  // with --release, the old release's files the new one lacks are removed
    bool bDelta = false;     // a changed file goes as a patch against the old release's where that is small
    bool bKeepFull = false;  // a patched file's full copy goes into data too
    ProgramSigningOptions program;  // given: the program is signed (Authenticode) before the catalog is made
    AmountMode amount = AMOUNT_BYTES;
    uint32_t dwInfo = 0;
    bool bProgress = false;  // show files and bytes compared while it works
};

struct PreviewOptions {
    std::string strBundle;
    std::string strInstall;
    std::string strUninstall;  // empty: Uninstallinf.dat in strInstall
    bool bJson = false;
};

enum ZipNames {
    ZIP_NAMES_BY_PLATFORM,  // code page 932 for a Windows program, UTF-8 for a native one
    ZIP_NAMES_CP932,
    ZIP_NAMES_UTF8,
};

struct ZipOptions {
    std::string strBundle;
    std::string strOut;  // empty: <bundle>.zip beside the bundle
    ZipNames names = ZIP_NAMES_BY_PLATFORM;
    bool bAllowExtra = false;  // data files no entry lists are stored too, with a warning
    bool bProgress = false;    // show a progress bar while it writes
    ProgramSigningOptions program;  // given: the bundle's program is signed (Authenticode) before it is zipped
};

struct RegisterOptions {
    std::string strKey;    // UTF-8, under HKEY_CURRENT_USER
    std::string strValue;  // UTF-8
    std::string strDir;         // the install folder, a host path
    std::string strWindowsDir;  // or the folder as Windows names it (an install under Wine), UTF-8
    std::string strFile;        // the registry file; empty: the one the program reads here
};

struct SignProgramOptions {
    std::string strBundle;
    ProgramSigningOptions signing;
};

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);
int RunDump(const DumpOptions& options, std::ostream& out, std::ostream& err);
int RunUninstallManifest(const UninstallManifestOptions& options, std::ostream& out, std::ostream& err);
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err);
int RunPreview(const PreviewOptions& options, std::ostream& out, std::ostream& err);
int RunZip(const ZipOptions& options, std::ostream& out, std::ostream& err);
int RunKeygen(const KeygenOptions& options, std::ostream& out, std::ostream& err);
int RunSign(const SignOptions& options, std::ostream& out, std::ostream& err);
int RunRegister(const RegisterOptions& options, std::ostream& out, std::ostream& err);
int RunSignProgram(const SignProgramOptions& options, std::ostream& out, std::ostream& err);
int RunRecordRelease(const RecordReleaseOptions& options, std::ostream& out, std::ostream& err);
