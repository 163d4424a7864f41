/*
 * Reads a bundle's Updateinf.sig and holds its patch files against the catalog's records.
 * ReadCatalogFile has three outcomes, so callers can tell an absent catalog from one that cannot
 * be used. PatchFileProblem checks a patch file's presence, size and SHA-256 in that order, and
 * KeptPatches builds on both to decide which records a new signature keeps. FileEntryIndexes maps
 * a patch's number, which counts file entries only, to the entry's index in the manifest.
 */
#include "bundle_patches.h"

#include "file_names.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "texts.h"

CatalogRead ReadCatalogFile(const std::string& strPath, UpdateCatalog& catalog, std::string& strError) {
    // Absence is checked first, so an absent catalog comes back with no message.
    if (KindOfPath(strPath) == ITEM_MISSING) return CATALOG_ABSENT;
    const std::string strShown = "'" + ShowUtf8(strPath) + "'";
    std::string strBytes;
    uint64_t nSize = 0;
    // Asks for one byte past kMaxCatalogBytes; the size check below then refuses any file larger
    // than the limit.
    if (!ReadHostFile(strPath, kMaxCatalogBytes + 1, strBytes, nSize, strError)) {
        strError = "cannot read " + strShown + ": " + strError;
        return CATALOG_UNREADABLE;
    }
    if (nSize > kMaxCatalogBytes) {
        strError = strShown + " is " + std::to_string(nSize) + " bytes, more than any catalog the tool takes (" +
                   std::to_string(kMaxCatalogBytes) + ")";
        return CATALOG_UNREADABLE;
    }
    if (!ParseCatalog(strBytes, catalog, strError)) {
        strError = strShown + " is no well-formed catalog: " + strError;
        return CATALOG_UNREADABLE;
    }
    return CATALOG_READ;
}

std::string PatchHostPath(const std::string& strBundle, uint32_t nFile) {
    return JoinHostPath(JoinHostPath(strBundle, PATCH_FOLDER_NAME), PatchFileName(nFile));
}

std::string PatchShownName(uint32_t nFile) { return std::string(PATCH_FOLDER_NAME) + "\\" + PatchFileName(nFile); }

std::vector<size_t> FileEntryIndexes(const std::vector<FileEntry>& entries) {
    std::vector<size_t> indexes;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!IsDirectoryEntry(entries[i])) indexes.push_back(i);
    }
    return indexes;
}

std::string PatchFileProblem(const std::string& strBundle, const CatalogPatch& patch) {
    const std::string strShown = "'" + PatchShownName(patch.nFile) + "'";
    const std::string strPath = PatchHostPath(strBundle, patch.nFile);
    if (KindOfPath(strPath) == ITEM_MISSING) return strShown + " is missing";
    Sha256Digest digest;
    uint64_t nSize = 0;
    std::string strError;
    if (!HashHostFile(strPath, digest, nSize, strError)) return strShown + " cannot be read: " + strError;
    // Size is compared before the digest, so a size mismatch is reported with both sizes.
    if (nSize != patch.nPatchSize) {
        return strShown + " has " + std::to_string(nSize) + " bytes, Updateinf.sig lists " +
               std::to_string(patch.nPatchSize);
    }
    if (digest != patch.patchHash) return strShown + " is not the patch Updateinf.sig lists (same size, other bytes)";
    return std::string();
}

bool KeptPatches(const std::string& strBundle, const Sha256Digest& manifestHash, std::vector<PatchedFileRecord>& kept,
                 std::string& strError) {
    kept.clear();
    UpdateCatalog catalog;
    const CatalogRead read = ReadCatalogFile(JoinHostPath(strBundle, CATALOG_NAME), catalog, strError);
    // No catalog means nothing to keep, and that counts as success with kept empty.
    if (read == CATALOG_ABSENT) return true;
    if (read == CATALOG_UNREADABLE) {
        // Without its records, the patches folder's files could not be told apart.
        if (KindOfPath(JoinHostPath(strBundle, PATCH_FOLDER_NAME)) == ITEM_MISSING) return true;
        strError = "the bundle has a patches folder, and its records cannot be taken over: " + strError;
        return false;
    }
    if (catalog.release.patches.empty()) return true;
    // Records belong to the manifest the catalog was made for, so they are kept only when the
    // hashes agree.
    if (catalog.manifestHash != manifestHash) {
        strError = "Updateinf.sig lists another Updateinf.dat, so its " +
                   Counted(catalog.release.patches.size(), "patch", "patches") + " cannot be taken over";
        return false;
    }
    for (const CatalogPatch& patch : catalog.release.patches) {
        const std::string strProblem = PatchFileProblem(strBundle, patch);
        if (!strProblem.empty()) {
            strError = strProblem + ", so its record cannot be taken over";
            return false;
        }
        // On a failure above, kept still holds the records pushed before the failing patch.
        kept.push_back(PatchedFileRecord{patch, catalog.files[patch.nFile]});
    }
    return true;
}
