/*
 * Decides how far an update may be trusted before anything is copied. VerifyUpdate gathers the
 * keys from every key file that exists, then reads the catalog within the largest size it could
 * have for this manifest's file count. It then checks, in order, the file count, the signature,
 * the manifest's hash, and each data file's and patch's size, refusing at the first mismatch.
 * Content hashes are not checked here; the catalog's records are handed on in the result, to be
 * checked as files are copied or decoded.
 */
#include "update_verification.h"

#include <cstring>
#include <memory>

#include "file.h"
#include "manifest.h"
#include "run_log.h"
#include "small_file.h"
#include "update_keys.h"

namespace {

// Clears files and fullCopies so that a refused result holds no records a caller could act on;
// keys and strKeys stay for the log.
UpdateVerification Refused(UpdateVerification result, const std::string& strWhy) {
    result.trust = TRUST_REFUSED;
    result.strResult = strWhy;
    result.files.clear();
    result.fullCopies.clear();
    return result;
}

std::string Plural(size_t n, const char* pszWhat) {
    return std::to_string(n) + " " + pszWhat + (n == 1 ? "" : "s");
}

}  // namespace

UpdateVerification VerifyUpdate(const std::string& strManifest, const FileEntry* pEntries, uint32_t nEntries,
                                const char* szCatalogPath, const std::vector<std::string>& keyPaths,
                                const char* szDataDir, const char* szPatchDir) {
    UpdateVerification result;
    std::vector<P256PublicKey>& keys = result.keys;
    std::string strBytes;
    std::string strWhy;
    uint64_t nLength = 0;
    DWORD dwError = ERROR_SUCCESS;
    size_t nKeyFiles = 0;
    for (const std::string& strPath : keyPaths) {
        const std::string strShown = CRunLog::QuotePath(strPath.c_str());
        // The limit is 8 keys of 65 bytes, or 520 bytes, so anything longer is READ_TOO_LARGE
        // before it is parsed.
        switch (ReadSmallFile(strPath.c_str(), UPDATE_KEY_SIZE * MAX_UPDATE_KEYS, strBytes, nLength, dwError)) {
            case READ_ABSENT:
                // A missing key file is skipped; only a file that exists and fails to read or
                // parse refuses the update.
                continue;
            case READ_FAILED:
                result.strKeys = "a key file that cannot be read";
                return Refused(result, "the key file " + strShown + " cannot be read as a file: " +
                                           CRunLog::Error(dwError));
            case READ_TOO_LARGE:
                result.strKeys = "a malformed key file";
                return Refused(result, "the key file " + strShown + " is malformed: " + std::to_string(nLength) +
                                           " bytes, more than " + Plural(MAX_UPDATE_KEYS, "key") + " take");
            case READ_WHOLE: {
                std::vector<P256PublicKey> found;
                if (!ParseKeyFile(strBytes, found, strWhy)) {
                    result.strKeys = "a malformed key file";
                    return Refused(result, "the key file " + strShown + " is malformed: " + strWhy);
                }
                // The keys from all files are joined in path order, so the key numbers in messages
                // count across files.
                keys.insert(keys.end(), found.begin(), found.end());
                ++nKeyFiles;
                break;
            }
        }
    }
    // For example, two key files holding three keys in all give "3 keys in 2 key files".
    result.strKeys = nKeyFiles == 0   ? "no key file"
                     : nKeyFiles == 1 ? Plural(keys.size(), "key")
                                      : Plural(keys.size(), "key") + " in " + Plural(nKeyFiles, "key file");

    uint32_t nFiles = 0;
    // Folders are not counted, matching N in the catalog.
    for (uint32_t i = 0; i < nEntries; ++i) {
        if (!IsDirectoryEntry(pEntries[i])) ++nFiles;
    }
    const uint64_t nLimit = MaxCatalogSize(nFiles);
    UpdateCatalog catalog;
    switch (ReadSmallFile(szCatalogPath, nLimit, strBytes, nLength, dwError)) {
        case READ_ABSENT:
            // With no key, an update that has no catalog passes unchecked; with any key, the
            // catalog is required.
            if (keys.empty()) {
                result.strResult = "no catalog, nothing checked";
                return result;
            }
            return Refused(result, "the update has no catalog (Updateinf.sig)");
        case READ_FAILED:
            return Refused(result, "the catalog cannot be read: " + CRunLog::Error(dwError));
        case READ_TOO_LARGE:
            return Refused(result, "the catalog is malformed: " + std::to_string(nLength) +
                                       " bytes, more than any catalog of this update's " + Plural(nFiles, "file") +
                                       " has");
        case READ_WHOLE:
            if (!ParseCatalog(strBytes, catalog, strWhy)) return Refused(result, "the catalog is malformed: " + strWhy);
            break;
    }
    // The catalog must have one record per file entry, because records and entries are paired by
    // their order below.
    if (catalog.files.size() != nFiles) {
        return Refused(result, "the catalog lists " + Plural(catalog.files.size(), "file") + ", the update has " +
                                   std::to_string(nFiles));
    }

    // The signature first: until it holds, nothing in the catalog is the vendor's.
    size_t nSignedWith = 0;
    if (!keys.empty()) {
        Sha256Digest digest;
        if (!CatalogDigest(catalog, digest)) return Refused(result, "the system offers no SHA-256");
        // Every key is tried even after one verifies, so a key that is no point of the curve
        // refuses the update wherever it stands. nSignedWith keeps the first valid key, counted
        // from 1.
        for (size_t i = 0; i < keys.size(); ++i) {
            const SignatureCheck check = CheckP256Signature(keys[i], digest, catalog.signature);
            if (check == SIGNATURE_UNAVAILABLE) return Refused(result, "the system offers no ECDSA P-256");
            if (check == SIGNATURE_BAD_KEY) {
                return Refused(result, "a key file is malformed: key " + std::to_string(i + 1) +
                                           " is no point of the P-256 curve");
            }
            if (check == SIGNATURE_VALID && nSignedWith == 0) nSignedWith = i + 1;
        }
        if (nSignedWith == 0) return Refused(result, "the catalog is not signed with an installed key");
    }

    Sha256Digest manifestHash;
    if (!Sha256Of(strManifest.data(), strManifest.size(), manifestHash)) {
        return Refused(result, "the system offers no SHA-256");
    }
    // The whole manifest text must match the hash the catalog holds, which ties each record to its
    // entry.
    if (manifestHash != catalog.manifestHash) {
        return Refused(result, "Updateinf.dat is not the one the catalog lists");
    }

    // Each data file's size now, and each patch's; their content as it is
    // copied or decoded. A patched file's full copy may be left out.
    const std::vector<CatalogPatch>& patches = catalog.release.patches;
    size_t nNextPatch = 0;
    const size_t nDataDir = std::strlen(szDataDir);
    char szSource[MAX_PATH];
    CFile source;
    size_t nFile = 0;
    for (uint32_t i = 0; i < nEntries; ++i) {
        const FileEntry& entry = pEntries[i];
        if (IsDirectoryEntry(entry)) continue;
        const CatalogPatch* pPatch = nullptr;
        // ParseRelease has put the patches in strictly increasing file order, so a single cursor
        // that advances on each match pairs every patch with its file. nFile counts file entries
        // only, just as patch numbers do.
        if (nNextPatch < patches.size() && patches[nNextPatch].nFile == nFile) pPatch = &patches[nNextPatch++];
        if (pPatch != nullptr) {
            const std::string strPatch = std::string(szPatchDir) + PatchFileName(pPatch->nFile);
            if (strPatch.size() >= MAX_PATH) return Refused(result, "the path of its patches is too long");
            // Only the patch's size is checked here, against the catalog's record.
            if (!source.Open(strPatch, 0)) {
                return Refused(result, CRunLog::QuotePath(strPatch.c_str()) + " cannot be opened: " +
                                           CRunLog::Error(GetLastError()));
            }
            if (source.m_nLength != pPatch->nPatchSize) {
                return Refused(result, CRunLog::QuotePath(strPatch.c_str()) + " has " +
                                           std::to_string(source.m_nLength) + " bytes, the catalog lists " +
                                           std::to_string(pPatch->nPatchSize));
            }
        }
        const size_t nPath = strnlen(entry.szPath, sizeof entry.szPath);
        // Example: a data folder of 200 characters and a path of 60 make 260, which leaves no room
        // for the NUL within MAX_PATH.
        if (nDataDir + nPath >= MAX_PATH) {
            return Refused(result, "the path of data\\" + std::string(entry.szPath, nPath) + " is too long");
        }
        std::memcpy(szSource, szDataDir, nDataDir);
        std::memcpy(szSource + nDataDir, entry.szPath, nPath);
        szSource[nDataDir + nPath] = '\0';
        // The record is taken and the index advanced before the open, so a skipped file still
        // keeps records and entries in step.
        const uint64_t nSigned = catalog.files[nFile++].nSize;
        if (!source.Open(szSource, 0)) {
            const DWORD dwOpenError = GetLastError();
            const bool bLeftOut = dwOpenError == ERROR_FILE_NOT_FOUND || dwOpenError == ERROR_PATH_NOT_FOUND;
            // A missing full copy is allowed only where a patch can make the file; fullCopies gets
            // false, and that file's size is not checked.
            if (pPatch != nullptr && bLeftOut) {
                result.fullCopies.push_back(false);
                continue;
            }
            return Refused(result, CRunLog::QuotePath(szSource) + " cannot be opened: " + CRunLog::Error(dwOpenError));
        }
        if (source.m_nLength != nSigned) {
            return Refused(result, CRunLog::QuotePath(szSource) + " has " + std::to_string(source.m_nLength) +
                                       " bytes, the catalog lists " + std::to_string(nSigned));
        }
        // fullCopies ends with one value per file entry, true where a full copy is present with
        // the listed size.
        result.fullCopies.push_back(true);
    }
    source.Close();

    // strBytes still holds the catalog image as it was read, so this hash is of the file's own
    // bytes rather than the rebuilt ones.
    if (!Sha256Of(strBytes.data(), strBytes.size(), result.catalogHash)) {
        return Refused(result, "the system offers no SHA-256");
    }
    result.files = std::move(catalog.files);
    result.bRelease = catalog.bRelease;
    result.release = std::move(catalog.release);
    result.nSigner = nSignedWith;
    // With no key, the catalog's signature was never checked, and TRUST_CATALOG and the message
    // both say so.
    if (nSignedWith != 0) {
        result.trust = TRUST_SIGNED;
        result.strResult = "signed with key " + std::to_string(nSignedWith) + ", Updateinf.dat and " +
                           Plural(nFiles, "data file size") + " match";
    } else {
        result.trust = TRUST_CATALOG;
        result.strResult = "catalog matches Updateinf.dat and " + Plural(nFiles, "data file size") +
                           " (no key file: its signature is not checked)";
    }
    return result;
}
