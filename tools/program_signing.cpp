/*
 * Signs a Windows program and reads its Authenticode signature by running osslsigncode and parsing
 * what it prints. SignProgramFile checks the program's header and works in a folder made beside
 * it: an old signature is removed into unsigned.exe when replacing, and signing writes signed.exe.
 * The result is checked with ReadProgramSignature before it replaces the original, and the folder
 * is removed on every path once made. ReadProgramSignature reads the digest lines and the first
 * signer's subject through LineValue, AfterColon and Unescaped. Complaint condenses osslsigncode's
 * error lines into messages.
 */
#include "program_signing.h"

#include <cctype>
#include <vector>

#include "host_command.h"
#include "host_files.h"
#include "program_image.h"
#include "texts.h"

namespace {

// Prefixes the path to the reader's message so callers can pass it on as is.
bool ReadImage(const std::string& strProgram, ProgramImage& image, std::string& strError) {
    if (ReadProgramFile(strProgram, image, strError)) return true;
    strError = "cannot read '" + ShowUtf8(strProgram) + "': " + strError;
    return false;
}

// osslsigncode writes bytes above 0x7F of a name as \xNN: the bytes again.
std::string Unescaped(const std::string& strText) {
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText.compare(i, 2, "\\x") == 0 && i + 3 < strText.size() &&
            std::isxdigit(static_cast<unsigned char>(strText[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(strText[i + 3]))) {
            strOut.push_back(static_cast<char>(std::stoi(strText.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            strOut.push_back(strText[i]);
        }
    }
    return strOut;
}

// The value after "strKey" on the first line that has it, to the line's end.
std::string LineValue(const std::string& strSaid, const std::string& strKey) {
    // The key may match anywhere in a line, and only its first occurrence is used; a missing key
    // gives empty.
    const size_t nAt = strSaid.find(strKey);
    if (nAt == std::string::npos) return std::string();
    const size_t nBegin = nAt + strKey.size();
    const size_t nEnd = strSaid.find('\n', nBegin);
    std::string strValue = strSaid.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
    while (!strValue.empty() && (strValue.back() == ' ' || strValue.back() == '\r')) strValue.pop_back();
    return strValue;
}

// For "    : 3f9a" left after a digest key this gives "3f9a"; with no ": " it gives empty, which
// ReadProgramSignature treats as no digest found.
std::string AfterColon(const std::string& strValue) {
    const size_t n = strValue.find(": ");
    return n == std::string::npos ? std::string() : strValue.substr(n + 2);
}

// The first lines of what osslsigncode said that tell an error.
std::string Complaint(const std::string& strSaid) {
    std::string strOut;
    size_t nBegin = 0;
    while (nBegin < strSaid.size()) {
        size_t nEnd = strSaid.find('\n', nBegin);
        if (nEnd == std::string::npos) nEnd = strSaid.size();
        std::string strLine = strSaid.substr(nBegin, nEnd - nBegin);
        nBegin = nEnd + 1;
        while (!strLine.empty() && (strLine[0] == '\t' || strLine[0] == ' ')) strLine.erase(0, 1);
        // A bare "Failed" line is skipped as saying nothing of the cause.
        if (strLine.empty() || strLine == "Failed") continue;
        // The fragments match both capitals and lower case, such as Error and error or Cannot and
        // cannot.
        if (strLine.find("rror") != std::string::npos || strLine.find("MISMATCH") != std::string::npos ||
            strLine.find("ailed") != std::string::npos || strLine.find("annot") != std::string::npos) {
            if (!strOut.empty()) strOut += "; ";
            strOut += strLine;
            // The length is checked after appending, so the result can exceed 300 characters by
            // one line.
            if (strOut.size() > 300) break;
        }
    }
    return strOut.empty() ? "osslsigncode gave no reason" : strOut;
}

// Runs osslsigncode; false with its complaint when it fails.
bool Osslsigncode(const std::vector<std::string>& args, std::string& strSaid, std::string& strError) {
    std::vector<std::string> command = {"osslsigncode"};
    command.insert(command.end(), args.begin(), args.end());
    int nExit = 0;
    // When the command cannot be run at all, strError keeps RunHostCommand's own message.
    if (!RunHostCommand(command, strSaid, nExit, strError)) return false;
    if (nExit == 0) return true;
    // args[0] is the subcommand, so every caller passes at least one argument.
    strError = "osslsigncode " + args[0] + " failed: " + Complaint(strSaid);
    return false;
}

}  // namespace

// With nothing given at all this reports the missing certificate and key.
std::string ProgramSigningProblem(const ProgramSigningOptions& options) {
    if (!options.strPkcs12.empty()) {
        if (!options.strCert.empty() || !options.strKey.empty()) {
            return "give a certificate and key, or a PKCS#12 file, not both";
        }
        if (options.strPassFile.empty()) return "a PKCS#12 file needs the file that holds its password";
        return std::string();
    }
    if (options.strCert.empty() || options.strKey.empty()) return "a certificate needs its key, and a key its certificate";
    if (!options.strPassFile.empty()) return "a password file goes with a PKCS#12 file";
    return std::string();
}

bool SignProgramFile(const std::string& strProgram, const ProgramSigningOptions& options,
                     const std::string& strDescription, std::string& strSigner, std::string& strError) {
    const std::string strShown = "'" + ShowUtf8(strProgram) + "'";
    ProgramImage image;
    if (!ReadImage(strProgram, image, strError)) return false;
    if (image.platform != PROGRAM_WINDOWS) {
        strError = strShown + " is " + image.strKind + ": Authenticode signs Windows programs only";
        return false;
    }
    if (image.nSignatureBytes != 0 && !options.bReplace) {
        strError = strShown + " is signed already; give --replace to sign it anew";
        return false;
    }
    std::string strFolder;
    if (!MakeFolderBeside(strProgram, strFolder, strError)) {
        strError = "cannot make a folder beside " + strShown + ": " + strError;
        return false;
    }
    std::string strSaid;
    std::string strIn = strProgram;
    bool bDone = true;
    // With --replace the old signature is first removed into a copy, and that copy, not the
    // program, is what gets signed.
    if (image.nSignatureBytes != 0) {
        strIn = JoinHostPath(strFolder, "unsigned.exe");
        bDone = Osslsigncode({"remove-signature", "-in", strProgram, "-out", strIn}, strSaid, strError);
    }
    const std::string strSigned = JoinHostPath(strFolder, "signed.exe");
    // bDone gates every step after the folder exists, so one failure skips the rest but still
    // reaches RemoveHostTree.
    if (bDone) {
        std::vector<std::string> args = {"sign", "-h", "sha256", "-n", strDescription};
        if (!options.strPkcs12.empty()) {
            args.insert(args.end(), {"-pkcs12", options.strPkcs12, "-readpass", options.strPassFile});
        } else {
            args.insert(args.end(), {"-certs", options.strCert, "-key", options.strKey});
        }
        if (!options.strChain.empty()) args.insert(args.end(), {"-ac", options.strChain});
        if (!options.strTimestamp.empty()) args.insert(args.end(), {"-ts", options.strTimestamp});
        args.insert(args.end(), {"-in", strIn, "-out", strSigned});
        bDone = Osslsigncode(args, strSaid, strError);
    }
    // What is put in place must be a signed Windows program whose digest is the signature's.
    ProgramSignature signature;
    ProgramImage signedImage;
    // Passing no CA file means only that a signature is present and its digests match is checked
    // here, not its chain.
    if (bDone) bDone = ReadImage(strSigned, signedImage, strError) && ReadProgramSignature(strSigned, "", signature, strError);
    if (bDone && (signedImage.platform != PROGRAM_WINDOWS || !signature.bSigned || !signature.bDigestMatches)) {
        // strWhy is empty when ReadProgramSignature found no signature, for a non-Windows file or
        // one without a table, so the image's kind explains instead.
        strError = "the signed program does not check: " + (signature.strWhy.empty() ? signedImage.strKind : signature.strWhy);
        bDone = false;
    }
    // The mode is set on signed.exe before it replaces the program, so the program in place
    // carries it.
    if (bDone) bDone = SetHostPermissions(strSigned, 0755, strError) && ReplaceHostFile(strSigned, strProgram, strError);
    RemoveHostTree(strFolder);
    if (!bDone) return false;
    strSigner = signature.strSubject;
    return true;
}

bool ReadProgramSignature(const std::string& strProgram, const std::string& strCaFile, ProgramSignature& signature,
                          std::string& strError) {
    // Resetting first means no field from an earlier use survives an early return.
    signature = ProgramSignature();
    ProgramImage image;
    if (!ReadImage(strProgram, image, strError)) return false;
    // A non-Windows program or one without a certificate table is no error: true with bSigned
    // false.
    if (image.platform != PROGRAM_WINDOWS || image.nSignatureBytes == 0) return true;
    signature.bSigned = true;
    std::vector<std::string> command = {"osslsigncode", "verify", "-in", strProgram};
    if (!strCaFile.empty()) command.insert(command.end(), {"-CAfile", strCaFile});
    std::string strSaid;
    int nExit = 0;
    // The exit code only feeds bVerified below; the digests are read whatever it is.
    if (!RunHostCommand(command, strSaid, nExit, strError)) return false;
    // "Current message digest    : <hex>", "Calculated message digest : <hex>", the
    // latter followed by "MISMATCH!!!" when the program changed after signing.
    const std::string strCurrent = AfterColon(LineValue(strSaid, "Current message digest"));
    const std::string strCalculated = AfterColon(LineValue(strSaid, "Calculated message digest"));
    if (strCurrent.empty() || strCalculated.empty()) {
        strError = "osslsigncode found no signature it can read in '" + ShowUtf8(strProgram) + "': " + Complaint(strSaid);
        return false;
    }
    signature.bDigestMatches = strCurrent == strCalculated;
    // Searching from "Signer #0:" takes the first signer's subject rather than an earlier Subject
    // line; without that marker the whole output is searched.
    const size_t nSigner = strSaid.find("Signer #0:");
    signature.strSubject = Unescaped(LineValue(nSigner == std::string::npos ? strSaid : strSaid.substr(nSigner), "Subject: "));
    // Without a CA file bVerified stays false, so strWhy is then always filled.
    signature.bVerified = !strCaFile.empty() && nExit == 0 && signature.bDigestMatches &&
                          strSaid.find("Signature verification: ok") != std::string::npos;
    if (!signature.bVerified) signature.strWhy = Complaint(strSaid);
    return true;
}
