// updtool check: whether a bundle folder (Updateinf.dat, data/, Update.exe,
// Updateinf.sig, patches/) would install, judged as the program reads and
// installs it; with --old, what each patch makes from the old release.
#include <cstring>

#include "bundle_check.h"
#include "bundle_patches.h"
#include "commands.h"
#include "manifest_format.h"
#include "file_names.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "key_text.h"
#include "options.h"
#include "patch_decoding.h"
#include "program_image.h"
#include "program_signing.h"
#include "release_label.h"
#include "texts.h"
#include "tool.h"
#include "tree.h"
#include "update_judgement.h"
#include "update_keys.h"
#include "usage.h"

namespace {

// szPath may fill its array with no terminator; strnlen stays within the array.
std::string PathOf(const FileEntry& entry) {
    return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
}

// Updateinf.sig held against the bundle as it is now. Whether the program
// would accept it is the program's own judgement (update_judgement.h); what
// it matches as it copies, each file's content, is matched here beforehand,
// since any difference fails the update. Each problem is an error.
class CatalogCheck {
public:
    // The report is held by reference, so it must outlive the check.
    CatalogCheck(const CommandReport& report, const std::string& strBundle) : m_report(report), m_strBundle(strBundle) {}

    size_t ErrorCount() const { return m_nErrors; }
    // The catalog's patch records, once judged.
    size_t PatchCount() const { return m_nPatches; }

    // What the verdict says of the catalog; empty when there is none. With
    // strOld, each patch is decoded against its file there, and lines gets
    // what each made.
    std::string Check(const std::vector<FileEntry>& entries, const std::string& strKeyFile, const std::string& strOld,
                      std::vector<std::string>& lines) {
        std::vector<std::string> keyPaths;
        std::string strError;
        // With no key file, keyPaths stays empty and JudgeUpdate does not check the signature;
        // nSigner is then 0.
        if (!strKeyFile.empty()) {
            std::string strFull;
            std::string strForm;
            // The key file is named to JudgeUpdate by its full path in its code page 932 system
            // form; a path with no such form cannot be given, and that is an error.
            if (!FullHostPath(strKeyFile, strFull) || !SystemFormOfPath(strFull, strForm)) {
                Error("the program cannot name '" + ShowUtf8(strKeyFile) + "' (no code page 932 form)");
                return std::string();
            }
            keyPaths.push_back(strForm);
        }
        UpdateVerification verification;
        if (!JudgeUpdate(m_strBundle, keyPaths, verification, strError)) {
            Error(strError);
            return std::string();
        }
        // A refused update is an error. TRUST_NONE means there is no catalog, which gives an empty
        // verdict with no error.
        if (verification.trust == TRUST_REFUSED) {
            Error("the program refuses the update: " + verification.strResult);
            return std::string();
        }
        if (verification.trust == TRUST_NONE) return std::string();
        // Only errors from the file and patch checks below suppress the verdict; errors reported
        // earlier have already returned.
        const size_t nErrorsBefore = m_nErrors;
        CheckFiles(entries, verification.files, verification.fullCopies);
        // The patch count is set before the patches are checked, so PatchCount reflects the
        // records even when a patch fails.
        m_nPatches = verification.release.patches.size();
        CheckPatches(entries, verification, strOld, lines);
        if (m_nErrors > nErrorsBefore) return std::string();
        const std::string strRelease = ReleaseText(verification);
        const std::string strMatches = "; Updateinf.sig matches every file" + PatchesText(verification);
        // nSigner counts keys from 1, and 0 means not checked. nSigner 2 names keys[1], the second
        // key of the file.
        if (verification.nSigner == 0) {
            return strMatches + ", its signature not checked (give --public)" + strRelease;
        }
        return strMatches + ", signed with key " + std::to_string(verification.nSigner) + " of '" +
               ShowUtf8(strKeyFile) + "' (" + KeyId(verification.keys[verification.nSigner - 1]) + ")" + strRelease;
    }

private:
    // The release the catalog names, if any.
    static std::string ReleaseText(const UpdateVerification& verification) {
        if (!verification.bRelease) return "; it names no release";
        const CatalogRelease& release = verification.release;
        return "; release " + DescribeRelease(release.strLabel, release.nRelease) + ", applies from " +
               DescribeAppliesFrom(release.nAppliesFrom) + ", " + Counted(release.removals.size(), "removal", "removals");
    }

    // The patches, and the files only they make.
    static std::string PatchesText(const UpdateVerification& verification) {
        const size_t nPatches = verification.release.patches.size();
        if (nPatches == 0) return std::string();
        size_t nLeftOut = 0;
        // A false entry in fullCopies marks a file whose copy is absent from data\, so only its
        // patch can make it.
        for (const bool bFull : verification.fullCopies) nLeftOut += bFull ? 0 : 1;
        return " and " + Counted(nPatches, "patch", "patches") +
               (nLeftOut == 0 ? std::string() : " (" + Counted(nLeftOut, "file", "files") + " only as a patch)");
    }

    void Error(const std::string& strText) {
        m_report.Message("error: " + strText);
        ++m_nErrors;
    }

    // Each data file against its record; a patched file's copy may be left out.
    void CheckFiles(const std::vector<FileEntry>& entries, const std::vector<CatalogFile>& files,
                    const std::vector<bool>& fullCopies) {
        const std::string strData = JoinHostPath(m_strBundle, DATA_FOLDER_NAME);
        size_t nFile = 0;
        // nFile advances only on file entries, in step with the catalog's files, and the loop
        // stops once the records run out.
        for (size_t i = 0; i < entries.size() && nFile < files.size(); ++i) {
            if (IsDirectoryEntry(entries[i])) continue;
            // Files past the end of fullCopies are treated as full copies and hashed.
            const bool bFull = nFile >= fullCopies.size() || fullCopies[nFile];
            const CatalogFile& listed = files[nFile++];
            if (!bFull) continue;
            const std::string strPath = PathOf(entries[i]);
            const std::string strSource = HostPathOfEntry(strData, strPath);
            const std::string strEntry = "entry " + std::to_string(i) + " '" + ShowCp932(strPath) + "'";
            CatalogFile found;
            std::string strError;
            if (!HashHostFile(strSource, found.hash, found.nSize, strError)) {
                Error(strEntry + ": cannot hash its source: " + strError);
                continue;
            }
            // MatchRecord separates a size mismatch from a same-size content mismatch, so each
            // gets its own message.
            const ContentMatch match = MatchRecord(found.nSize, found.hash, listed);
            if (match == CONTENT_OTHER_SIZE) {
                Error(strEntry + ": 'data\\" + ShowCp932(strPath) + "' has " + std::to_string(found.nSize) +
                      " bytes, Updateinf.sig lists " + std::to_string(listed.nSize));
            } else if (match == CONTENT_OTHER_BYTES) {
                Error(strEntry + ": 'data\\" + ShowCp932(strPath) +
                      "' is not the file Updateinf.sig lists (same size, other bytes)");
            }
        }
    }

    // Each patch against its record; with strOld, what it makes from the
    // file there against the record of the file it must make.
    void CheckPatches(const std::vector<FileEntry>& entries, const UpdateVerification& verification,
                      const std::string& strOld, std::vector<std::string>& lines) {
        // fileEntries turns a patch's file number into the index of its entry, which gives the
        // path and the entry number shown in messages.
        const std::vector<size_t> fileEntries = FileEntryIndexes(entries);
        for (const CatalogPatch& patch : verification.release.patches) {
            const size_t i = fileEntries[patch.nFile];
            const std::string strPath = PathOf(entries[i]);
            const std::string strEntry = "entry " + std::to_string(i) + " '" + ShowCp932(strPath) + "'";
            // A patch whose own file fails its record is not decoded.
            const std::string strProblem = PatchFileProblem(m_strBundle, patch);
            if (!strProblem.empty()) {
                Error(strEntry + ": its patch " + strProblem);
                continue;
            }
            // Without --old, a patch is checked only against its record.
            if (strOld.empty()) continue;
            const std::string strBase = HostPathOfEntry(strOld, strPath);
            const std::string strBaseShown = "'" + ShowUtf8(strBase) + "'";
            CatalogFile base;
            std::string strError;
            if (!HashHostFile(strBase, base.hash, base.nSize, strError)) {
                Error(strEntry + ": the file its patch applies to cannot be read: " + ShowUtf8(strError));
                continue;
            }
            const CatalogFile applies = {patch.nBaseSize, patch.baseHash};
            // The old file must be the one the patch was made from, so a wrong old file is
            // reported as that and not as a failed decode.
            if (MatchRecord(base.nSize, base.hash, applies) != CONTENT_LISTED) {
                Error(strEntry + ": " + strBaseShown + " is not the file its patch applies to (" +
                      SizesText(base, applies) + ")");
                continue;
            }
            const CatalogFile& listed = verification.files[patch.nFile];
            CatalogFile made;
            // The patch is decoded against the old file and its output is hashed, for comparison
            // with the catalog's record of the new file.
            if (!DecodedDigest(PatchHostPath(m_strBundle, patch.nFile), strBase, listed.nSize, made.hash, made.nSize,
                               strError)) {
                Error(strEntry + ": its patch cannot be applied to " + strBaseShown + ": " + ShowUtf8(strError));
            } else if (MatchRecord(made.nSize, made.hash, listed) != CONTENT_LISTED) {
                Error(strEntry + ": its patch makes another file from " + strBaseShown + " than Updateinf.sig lists (" +
                      SizesText(made, listed) + ")");
            } else {
                // Success lines go to lines, which RunCheck prints after the program line.
                lines.push_back(strEntry + ": its patch makes from " + strBaseShown +
                                " the file Updateinf.sig lists (" + Counted(made.nSize, "byte", "bytes") + ")");
            }
        }
    }

    // How a file found differs from the one listed (MatchRecord).
    static std::string SizesText(const CatalogFile& found, const CatalogFile& listed) {
        // Sizes are shown only when they differ; equal sizes mean the bytes differ.
        if (MatchRecord(found.nSize, found.hash, listed) == CONTENT_OTHER_BYTES) return "same size, other bytes";
        return std::to_string(found.nSize) + " bytes, Updateinf.sig lists " + std::to_string(listed.nSize);
    }

    const CommandReport& m_report;
    std::string m_strBundle;
    size_t m_nErrors = 0;
    size_t m_nPatches = 0;
};

// The key file given with --public, in Updatekey.dat's form.
bool ReadKeys(const std::string& strPath, std::vector<P256PublicKey>& keys, std::string& strError) {
    std::string strBytes;
    uint64_t nSize = 0;
    // The limit is one byte past the largest key file, so a larger file leaves nSize unequal to
    // the bytes read.
    if (!ReadHostFile(strPath, UPDATE_KEY_SIZE * MAX_UPDATE_KEYS + 1, strBytes, nSize, strError)) {
        strError = "cannot read '" + ShowUtf8(strPath) + "': " + strError;
        return false;
    }
    if (!ParseKeyFile(strBytes, keys, strError)) {
        // When the file was cut short by the limit, the message gives its size instead of the
        // parse error.
        strError = "'" + ShowUtf8(strPath) + "' is no key file: " +
                   (nSize != strBytes.size() ? std::to_string(nSize) + " bytes, more than " +
                                                   std::to_string(MAX_UPDATE_KEYS) + " keys take"
                                             : strError);
        return false;
    }
    return true;
}

// The bundle's program and its Authenticode signature, for a line of its
// own; a program changed after it was signed, or a signature that the CA
// file given does not verify, is an error.
std::string ProgramText(const std::string& strBundle, const std::string& strCa, const CommandReport& report,
                        size_t& nErrors) {
    // The Windows program's name is tried first, and the native name only when no such file
    // exists.
    std::string strName = ProgramFileName(PROGRAM_WINDOWS);
    if (KindOfPath(JoinHostPath(strBundle, strName)) != ITEM_FILE) strName = ProgramFileName(PROGRAM_NATIVE);
    const std::string strProgram = JoinHostPath(strBundle, strName);
    // A bundle with no program, or one that cannot be read, gets no program line and no error.
    if (KindOfPath(strProgram) != ITEM_FILE) return std::string();
    ProgramImage image;
    std::string strError;
    if (!ReadProgramFile(strProgram, image, strError)) return std::string();
    std::string strText = "program: " + strName + ", " + image.strKind;
    // Only a Windows program is looked at for an Authenticode signature.
    if (image.platform != PROGRAM_WINDOWS) return strText;
    ProgramSignature signature;
    // An unsigned program is an error only when --ca asks for its signature.
    if (image.nSignatureBytes == 0) {
        if (!strCa.empty()) {
            report.Message("error: the program is not Authenticode-signed, and --ca asks for its signature");
            ++nErrors;
        }
        return strText + ", not Authenticode-signed";
    }
    // A signature that cannot be read is described in the line but not counted as an error.
    if (!ReadProgramSignature(strProgram, strCa, signature, strError)) {
        return strText + ", Authenticode-signed (its signature is not read: " + strError + ")";
    }
    strText += ", Authenticode-signed by " + signature.strSubject;
    // A digest mismatch is an error whether or not --ca is given.
    if (!signature.bDigestMatches) {
        report.Message("error: the program was changed after it was signed: its digest is not the signature's");
        ++nErrors;
        return strText + ", changed after signing";
    }
    strText += ", its digest matches";
    // Without --ca, the chain is not verified, so bVerified is not consulted.
    if (strCa.empty()) return strText;
    if (!signature.bVerified) {
        report.Message("error: the program's signature does not verify with '" + ShowUtf8(strCa) +
                       "': " + signature.strWhy);
        ++nErrors;
        return strText;
    }
    return strText + ", verifies with '" + ShowUtf8(strCa) + "'";
}

}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("check", kCheckUsage, err);
    const std::string& strBundle = options.strBundle;
    const std::string strShownBundle = ShowUtf8(strBundle);
    // The bundle must be a folder before anything else is read.
    if (KindOfPath(strBundle) != ITEM_FOLDER) return report.Fail("'" + strShownBundle + "' is not a folder");
    std::vector<P256PublicKey> keys;
    std::string strError;
    // The --public file is parsed here, so a bad key file fails the command before any bundle
    // check; Check passes only its path on to JudgeUpdate.
    if (!options.strPublic.empty() && !ReadKeys(options.strPublic, keys, strError)) return report.Fail(strError);
    if (!options.strOld.empty() && KindOfPath(options.strOld) != ITEM_FOLDER) {
        return report.Fail("--old '" + ShowUtf8(options.strOld) + "' is not a folder");
    }

    // JudgeBundle reports its own problems through report; its error count starts the total.
    const BundleJudgement judgement = JudgeBundle(strBundle, report);
    size_t nErrors = judgement.nErrors;
    std::string strCatalog;
    std::vector<std::string> decoded;
    // The catalog is checked only when the manifest could be read, since its entries are needed.
    if (judgement.bManifest) {
        CatalogCheck catalog(report, strBundle);
        strCatalog = catalog.Check(judgement.image.entries, options.strPublic, options.strOld, decoded);
        nErrors += catalog.ErrorCount();
        // --old with no patches adds a note instead of failing.
        if (!options.strOld.empty() && catalog.PatchCount() == 0) {
            decoded.push_back("--old: the bundle has no patches to decode");
        }
    }

    // ProgramText runs before the verdict because it can add errors.
    const std::string strProgram = ProgramText(strBundle, options.strCa, report, nErrors);
    if (!strProgram.empty()) out << strProgram << "\n";
    for (const std::string& strLine : decoded) out << strLine << "\n";
    const std::string strWarnings = Counted(judgement.nWarnings, "warning", "warnings");
    if (nErrors > 0) {
        out << "'" << strShownBundle << "': would not install: " << Counted(nErrors, "error", "errors") << ", "
            << strWarnings << "\n";
        return TOOL_FAILED;
    }
    // Folders are subtracted from all entries to count files: 10 entries with 3 directories gives
    // 7 files.
    const size_t nEntries = judgement.image.entries.size();
    out << "'" << strShownBundle << "': would install: " << Counted(nEntries, "entry", "entries") << " ("
        << Counted(judgement.nFolders, "directory", "directories") << ", "
        << Counted(nEntries - judgement.nFolders, "file", "files") << "), " << strWarnings << strCatalog << "\n";
    return TOOL_OK;
}
