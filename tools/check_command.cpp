// updtool check: whether a bundle folder (Updateinf.dat, data/, Update.exe,
// Updateinf.sig) would install, judged as the program reads and installs it.
#include <cstring>

#include "bundle_check.h"
#include "commands.h"
#include "copier.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "key_text.h"
#include "options.h"
#include "texts.h"
#include "tool.h"
#include "tree.h"
#include "update_catalog.h"
#include "update_keys.h"
#include "usage.h"

namespace {

// Room for a catalog that states more files than the manifest has, so that its
// own count can be named.
const uint64_t kCatalogSlack = 64 * 1024;

std::string PathOf(const FileEntry& entry) {
    return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
}

// Updateinf.sig held against the bundle as it is now, every byte of it: the
// program matches the sizes before it starts and each file's hash as it
// copies it, so any difference fails the update. Each one is an error.
class CatalogCheck {
public:
    CatalogCheck(const CommandReport& report, const std::string& strBundle) : m_report(report), m_strBundle(strBundle) {}

    size_t ErrorCount() const { return m_nErrors; }

    // What the verdict says of the catalog; empty when there is none.
    std::string Check(const std::vector<FileEntry>& entries, const std::vector<P256PublicKey>& keys,
                      const std::string& strKeyFile) {
        const std::string strPath = JoinHostPath(m_strBundle, "Updateinf.sig");
        const ItemKind kind = KindOfPath(strPath);
        if (kind == ITEM_MISSING) {
            if (!strKeyFile.empty()) {
                Error("--public was given, but the bundle has no Updateinf.sig; an install with a key file refuses "
                      "an update without one");
            }
            return std::string();
        }
        size_t nFiles = 0;
        for (const FileEntry& entry : entries) nFiles += IsDirectoryEntry(entry) ? 0 : 1;
        std::string strBytes;
        uint64_t nSize = 0;
        std::string strError;
        if (!ReadHostFile(strPath, CatalogSize(nFiles) + kCatalogSlack, strBytes, nSize, strError)) {
            Error("cannot read Updateinf.sig: " + strError);
            return std::string();
        }
        UpdateCatalog catalog;
        if (nSize != strBytes.size()) {
            Error("Updateinf.sig is " + std::to_string(nSize) + " bytes, where the catalog of this update's " +
                  Counted(nFiles, "file", "files") + " has " + std::to_string(CatalogSize(nFiles)));
            return std::string();
        }
        if (!ParseCatalog(strBytes, catalog, strError)) {
            Error("Updateinf.sig is malformed: " + strError);
            return std::string();
        }
        const size_t nErrorsBefore = m_nErrors;
        std::string strSigner = CheckSignature(catalog, keys, strKeyFile);
        Sha256Digest manifestHash;
        if (!HashHostFile(JoinHostPath(m_strBundle, "Updateinf.dat"), manifestHash, nSize, strError)) {
            Error("cannot hash Updateinf.dat: " + strError);
        } else if (manifestHash != catalog.manifestHash) {
            Error("Updateinf.sig lists another Updateinf.dat (its SHA-256 differs)");
        }
        if (catalog.files.size() != nFiles) {
            Error("Updateinf.sig lists " + Counted(catalog.files.size(), "file", "files") + ", Updateinf.dat has " +
                  Counted(nFiles, "file entry", "file entries"));
        } else {
            CheckFiles(entries, catalog);
        }
        if (m_nErrors > nErrorsBefore) return std::string();
        return "; Updateinf.sig matches every file, " + strSigner;
    }

private:
    void Error(const std::string& strText) {
        m_report.Message("error: " + strText);
        ++m_nErrors;
    }

    // Who signed it, in words; an error when none of the keys did.
    std::string CheckSignature(const UpdateCatalog& catalog, const std::vector<P256PublicKey>& keys,
                               const std::string& strKeyFile) {
        if (keys.empty()) return "its signature not checked (give --public)";
        const std::string strShownFile = "'" + ShowUtf8(strKeyFile) + "'";
        Sha256Digest digest;
        if (!CatalogDigest(catalog, digest)) {
            Error("the system cannot hash (SHA-256), so the signature cannot be checked");
            return std::string();
        }
        size_t nSigner = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            switch (CheckP256Signature(keys[i], digest, catalog.signature)) {
                case SIGNATURE_VALID:
                    if (nSigner == 0) nSigner = i + 1;
                    break;
                case SIGNATURE_INVALID: break;
                case SIGNATURE_BAD_KEY:
                    Error("key " + std::to_string(i + 1) + " of " + strShownFile + " is no point of the P-256 curve");
                    break;
                case SIGNATURE_UNAVAILABLE:
                    Error("the system offers no ECDSA P-256, so the signature cannot be checked");
                    return std::string();
            }
        }
        if (nSigner == 0) {
            std::string strIds;
            for (const P256PublicKey& key : keys) strIds += (strIds.empty() ? "" : ", ") + KeyId(key);
            Error("Updateinf.sig is signed with none of the " + Counted(keys.size(), "key", "keys") + " of " +
                  strShownFile + " (" + strIds + ")");
            return std::string();
        }
        return "signed with key " + std::to_string(nSigner) + " of " + strShownFile + " (" +
               KeyId(keys[nSigner - 1]) + ")";
    }

    void CheckFiles(const std::vector<FileEntry>& entries, const UpdateCatalog& catalog) {
        const std::string strData = JoinHostPath(m_strBundle, "data");
        size_t nFile = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (IsDirectoryEntry(entries[i])) continue;
            const CatalogFile& listed = catalog.files[nFile++];
            const std::string strPath = PathOf(entries[i]);
            const std::string strSource = HostPathOfEntry(strData, strPath);
            // A source that is missing or no file is an error of the bundle already.
            if (KindOfPath(strSource) != ITEM_FILE) continue;
            const std::string strEntry = "entry " + std::to_string(i) + " '" + ShowCp932(strPath) + "'";
            CatalogFile found;
            std::string strError;
            if (!HashHostFile(strSource, found.hash, found.nSize, strError)) {
                Error(strEntry + ": cannot hash its source: " + strError);
            } else if (found.nSize != listed.nSize) {
                Error(strEntry + ": 'data\\" + ShowCp932(strPath) + "' has " + std::to_string(found.nSize) +
                      " bytes, Updateinf.sig lists " + std::to_string(listed.nSize));
            } else if (found.hash != listed.hash) {
                Error(strEntry + ": 'data\\" + ShowCp932(strPath) +
                      "' is not the file Updateinf.sig lists (same size, other bytes)");
            }
        }
    }

    const CommandReport& m_report;
    std::string m_strBundle;
    size_t m_nErrors = 0;
};

// The key file given with --public, in Updatekey.dat's form.
bool ReadKeys(const std::string& strPath, std::vector<P256PublicKey>& keys, std::string& strError) {
    std::string strBytes;
    uint64_t nSize = 0;
    if (!ReadHostFile(strPath, UPDATE_KEY_SIZE * MAX_UPDATE_KEYS + 1, strBytes, nSize, strError)) {
        strError = "cannot read '" + ShowUtf8(strPath) + "': " + strError;
        return false;
    }
    if (!ParseKeyFile(strBytes, keys, strError)) {
        strError = "'" + ShowUtf8(strPath) + "' is no key file: " +
                   (nSize != strBytes.size() ? std::to_string(nSize) + " bytes, more than " +
                                                   std::to_string(MAX_UPDATE_KEYS) + " keys take"
                                             : strError);
        return false;
    }
    return true;
}

}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("check", kCheckUsage, err);
    const std::string& strBundle = options.strBundle;
    const std::string strShownBundle = ShowUtf8(strBundle);
    if (KindOfPath(strBundle) != ITEM_FOLDER) return report.Fail("'" + strShownBundle + "' is not a folder");
    std::vector<P256PublicKey> keys;
    std::string strError;
    if (!options.strPublic.empty() && !ReadKeys(options.strPublic, keys, strError)) return report.Fail(strError);

    const BundleJudgement judgement = JudgeBundle(strBundle, report);
    size_t nErrors = judgement.nErrors;
    std::string strCatalog;
    if (judgement.bManifest) {
        CatalogCheck catalog(report, strBundle);
        strCatalog = catalog.Check(judgement.image.entries, keys, options.strPublic);
        nErrors += catalog.ErrorCount();
    }

    const std::string strWarnings = Counted(judgement.nWarnings, "warning", "warnings");
    if (nErrors > 0) {
        out << "'" << strShownBundle << "': would not install: " << Counted(nErrors, "error", "errors") << ", "
            << strWarnings << "\n";
        return TOOL_FAILED;
    }
    const size_t nEntries = judgement.image.entries.size();
    out << "'" << strShownBundle << "': would install: " << Counted(nEntries, "entry", "entries") << " ("
        << Counted(judgement.nFolders, "directory", "directories") << ", "
        << Counted(nEntries - judgement.nFolders, "file", "files") << "), " << strWarnings << strCatalog << "\n";
    return TOOL_OK;
}
