/*
 * Builds, signs and writes a bundle's catalog. LoadSigningKey reads the PEM private key and fills
 * its public half. CatalogReleaseOf turns the command line's release words into the stored
 * release. MakeBundleCatalog hashes the manifest, each data file and each patch. SignBundle joins
 * them: it signs the catalog's digest, verifies that signature with the public half, then writes
 * the bytes to a file beside the target and renames it over the target only after reading it back
 * byte for byte. SignBundle needs a key from LoadSigningKey, and it refuses patches unless a
 * release is given.
 */
#include "bundle_signing.h"

#include <cstring>

#include "cp932_text.h"
#include "host_contents.h"
#include "host_files.h"
#include "release_label.h"
#include "signing_key.h"
#include "texts.h"
#include "tree.h"
#include "update_catalog.h"
#include "validate.h"
#include "file_names.h"
#include "folder_walk.h"

namespace {

// A PEM key is a few hundred bytes; far more is no key file.
const uint64_t kMaxKeyFileBytes = 64 * 1024;

// szPath is a fixed array that may be full with no terminator, so strnlen is bounded by the
// array's size and a full path is still taken whole.
std::string PathOf(const FileEntry& entry) {
    return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
}

}  // namespace

bool LoadSigningKey(const std::string& strPath, SigningKey& key, std::string& strError) {
    const std::string strShown = "'" + ShowUtf8(strPath) + "'";
    uint64_t nSize = 0;
    if (!ReadHostFile(strPath, kMaxKeyFileBytes, key.strPem, nSize, strError)) {
        strError = "cannot read the key " + strShown + ": " + strError;
        return false;
    }
    // nSize is compared with the limit separately from the read, so a file larger than the limit
    // fails here instead of being parsed from its first 64 KiB.
    if (nSize > kMaxKeyFileBytes) {
        strError = "the key " + strShown + " is " + std::to_string(nSize) + " bytes, far more than a key in PEM";
        return false;
    }
    // Parsing also fills key.publicKey, which SignBundle uses to verify each signature it makes.
    if (!ReadSigningKey(key.strPem, key.publicKey, strError)) {
        strError = "cannot sign with the key " + strShown + ": " + strError;
        return false;
    }
    return true;
}

bool MakeBundleCatalog(const std::string& strBundle, const std::vector<FileEntry>& entries,
                       const std::vector<PatchedFileRecord>& patched, UpdateCatalog& catalog, std::string& strError) {
    uint64_t nSize = 0;
    // The manifest's hash covers the whole of Updateinf.dat; its size is not kept.
    if (!HashHostFile(JoinHostPath(strBundle, UPDATE_MANIFEST_NAME), catalog.manifestHash, nSize, strError)) return false;
    const std::string strData = JoinHostPath(strBundle, DATA_FOLDER_NAME);
    catalog.files.clear();
    catalog.release.patches.clear();
    // nNextPatch is a cursor into patched, which must be in increasing file order: a file takes a
    // record only when that record's nFile equals the file's own index.
    size_t nNextPatch = 0;
    for (const FileEntry& entry : entries) {
        if (IsDirectoryEntry(entry)) continue;
        // nFile counts file entries only, because directories are skipped, so it indexes
        // catalog.files and not entries: with entries [dir, a, dir, b], a is file 0 and b is file
        // 1.
        const uint32_t nFile = static_cast<uint32_t>(catalog.files.size());
        const PatchedFileRecord* pPatched =
            nNextPatch < patched.size() && patched[nNextPatch].patch.nFile == nFile ? &patched[nNextPatch++] : nullptr;
        const std::string strPath = PathOf(entry);
        const std::string strCopy = HostPathOfEntry(strData, strPath);
        CatalogFile file;
        if (pPatched != nullptr && KindOfPath(strCopy) == ITEM_MISSING) {
            file = pPatched->made;
        } else if (!HashHostFile(strCopy, file.hash, file.nSize, strError)) {
            return false;
        } else if (pPatched != nullptr && (file.nSize != pPatched->made.nSize || file.hash != pPatched->made.hash)) {
            strError = "'data\\" + ShowCp932(strPath) + "' is not the file its patch makes";
            return false;
        }
        catalog.files.push_back(file);
        if (pPatched == nullptr) continue;
        CatalogPatch patch = pPatched->patch;
        if (!HashHostFile(PatchHostPath(strBundle, nFile), patch.patchHash, patch.nPatchSize, strError)) return false;
        catalog.release.patches.push_back(patch);
    }
    // A record left unused had an nFile that matched no file in order. With patched nFiles [2, 1],
    // file 1 does not match 2, file 2 does, and the record for 1 is never reached.
    if (nNextPatch != patched.size()) {
        strError = "a patch is for no file of Updateinf.dat, or out of order";
        return false;
    }
    catalog.release.bPatchRecords = !catalog.release.patches.empty();
    // The signature stays zero here; SignBundle fills it.
    catalog.signature.fill(0);
    return true;
}

bool CatalogReleaseOf(const ReleaseOptions& options, CatalogRelease& release, std::string& strError) {
    if (const char* pszProblem = ReleaseLabelProblem(options.strLabel)) {
        strError = std::string("--label: ") + pszProblem;
        return false;
    }
    // Equal values are allowed. With applies-from 5 and release 4, the release is refused.
    if (options.nAppliesFrom > options.nRelease) {
        strError = "--applies-from " + std::to_string(options.nAppliesFrom) + " is after --release " +
                   std::to_string(options.nRelease) + ": no install could take the update";
        return false;
    }
    release.nRelease = options.nRelease;
    release.nAppliesFrom = options.nAppliesFrom;
    release.strLabel = options.strLabel;
    release.removals.clear();
    for (const std::string& strGiven : options.removals) {
        std::string strPath;
        const std::string strShown = "--remove '" + ShowUtf8(strGiven) + "'";
        if (!Utf8ToCp932(strGiven, strPath)) {
            strError = strShown + ": not every character has a code page 932 form";
            return false;
        }
        // Stepping by whole characters means that only single-byte '/' characters are replaced,
        // never a byte inside a double-byte character.
        for (size_t i = 0; i < strPath.size(); i += Cp932CharLength(strPath, i)) {
            if (strPath[i] == '/') strPath[i] = '\\';
        }
        // Empty or oversized paths are rejected before CheckRelativePath is asked about the rest.
        if (strPath.empty() || strPath.size() > MAX_REMOVAL_PATH ||
            CheckRelativePath(strPath.data(), strPath.size(), MAX_REMOVAL_PATH) != PATH_OK) {
            strError = strShown + ": not a path relative to the install folder of 1 to " +
                       std::to_string(MAX_REMOVAL_PATH) + " bytes without a drive, a stream or '..'";
            return false;
        }
        if (const char* pszProblem = RemovalPathProblem(strPath.data(), strPath.size())) {
            strError = strShown + ": its path " + pszProblem;
            return false;
        }
        release.removals.push_back(strPath);
    }
    // The count is checked only after every path has been converted, so a bad path is reported
    // even when there are too many.
    if (release.removals.size() > MAX_CATALOG_REMOVALS) {
        strError = "more than " + std::to_string(MAX_CATALOG_REMOVALS) + " removals";
        return false;
    }
    return true;
}

bool SignBundle(const std::string& strBundle, const std::vector<FileEntry>& entries, const SigningKey& key,
                const CatalogRelease* pRelease, const std::vector<PatchedFileRecord>& patched, UpdateCatalog& catalog,
                std::string& strError) {
    if (pRelease == nullptr && !patched.empty()) {
        strError = "patches are listed only by a catalog that names a release (give --release and --label)";
        return false;
    }
    // Resetting the catalog means no field from an earlier use survives into the one being signed.
    catalog = UpdateCatalog();
    catalog.bRelease = pRelease != nullptr;
    if (pRelease != nullptr) catalog.release = *pRelease;
    if (!MakeBundleCatalog(strBundle, entries, patched, catalog, strError)) return false;
    Sha256Digest digest;
    if (!CatalogDigest(catalog, digest)) {
        strError = "the system cannot hash (SHA-256)";
        return false;
    }
    if (!SignDigest(key.strPem, digest, catalog.signature, strError)) return false;
    // What the program will check, checked now with the program's own code.
    if (CheckP256Signature(key.publicKey, digest, catalog.signature) != SIGNATURE_VALID) {
        strError = "the signature made does not verify with the key's public half";
        return false;
    }
    const std::string strBytes = CatalogBytes(catalog);
    const std::string strOut = JoinHostPath(strBundle, CATALOG_NAME);
    std::string strTemp;
    // The catalog is written to strTemp beside strOut; strOut is untouched until the rename.
    if (!WriteFileBeside(strOut, strBytes, strTemp, strError)) return false;
    std::string strReadBack;
    uint64_t nSize = 0;
    // A limit one byte past the expected size means a longer file reads an extra byte and compares
    // unequal.
    bool bOk = ReadHostFile(strTemp, strBytes.size() + 1, strReadBack, nSize, strError);
    if (bOk && strReadBack != strBytes) {
        strError = "the written file reads back differently";
        bOk = false;
    }
    if (bOk) bOk = ReplaceHostFile(strTemp, strOut, strError);
    // On any failure after the write, the temporary file is removed and an existing Updateinf.sig
    // stays as it was.
    if (!bOk) RemoveHostFile(strTemp);
    return bOk;
}
