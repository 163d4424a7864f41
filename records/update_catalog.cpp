/*
 * Turns a catalog image into an UpdateCatalog and back again, in the little-endian layout that
 * update_catalog.h describes. ParseCatalog checks the image's length and takes the manifest hash
 * that both forms keep at offset 8. It then chooses the form by the magic. The first form must be
 * exactly CatalogSize long. The second is walked field by field by ParseRelease, which reads the
 * file records, the removals and the patch records in turn, and requires the walk to end exactly
 * where the signature begins. CatalogSignedBytes writes the parsed fields back in the same order,
 * and CatalogBytes and CatalogDigest build on it, so the digest is taken over bytes rebuilt from
 * the struct.
 */
#include "update_catalog.h"

#include <cstdio>
#include <cstring>

#include "release_label.h"
#include "validate.h"

namespace {

// Little-endian: the loop starts at the last byte. For the bytes 01 02 00 00 with nBytes 4, n goes
// 0, 0, 0x02, then 0x0201, which is 513.
uint32_t ReadUint(const char* p, int nBytes) {
    uint64_t n = 0;
    for (int i = nBytes - 1; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(p[i]);
    return static_cast<uint32_t>(n);
}

// The same as ReadUint for eight bytes, kept in 64 bits throughout.
uint64_t ReadUint64(const char* p) {
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(p[i]);
    return n;
}

// Writes the low nBytes bytes of n, least significant first, which is the inverse of ReadUint; any
// higher bytes of n are dropped.
void AppendUint(std::string& strOut, uint64_t n, int nBytes) {
    for (int i = 0; i < nBytes; ++i) strOut.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

template <size_t N>
void AppendBytes(std::string& strOut, const std::array<uint8_t, N>& bytes) {
    strOut.append(reinterpret_cast<const char*>(bytes.data()), N);
}

template <size_t N>
void TakeBytes(std::array<uint8_t, N>& bytes, const char* p) {
    std::memcpy(bytes.data(), p, N);
}

// The nFiles records at p, which the image holds whole.
void ReadFiles(const char* p, uint32_t nFiles, UpdateCatalog& catalog) {
    // Each record is 40 bytes, with the size at 0 and the SHA-256 at 8. The caller has already
    // checked that all nFiles records fit before the signature.
    catalog.files.resize(nFiles);
    for (CatalogFile& file : catalog.files) {
        file.nSize = ReadUint64(p);
        TakeBytes(file.hash, p + 8);
        p += CATALOG_FILE_SIZE;
    }
}

// The patch records from nAt on, up to nEnd; nAt is left after them.
bool ReadPatches(const char* pBegin, uint64_t& nAt, uint64_t nEnd, uint32_t nFiles, UpdateCatalog& catalog,
                 std::string& strWhy) {
    // nEnd is where the signature starts, so the four-byte count and every record are bounded
    // against it and nothing past it is read as a field.
    if (nEnd - nAt < 4) {
        strWhy = "its count of patches runs into the signature";
        return false;
    }
    const uint32_t nPatches = ReadUint(pBegin + nAt, 4);
    nAt += 4;
    if (nPatches > nFiles) {
        strWhy = "it states " + std::to_string(nPatches) + " patches for " + std::to_string(nFiles) + " files";
        return false;
    }
    // Dividing the room that is left, rather than multiplying the count, keeps the comparison
    // exact. With 200 bytes left, two 88-byte records fit, so a count of 3 is refused.
    if ((nEnd - nAt) / CATALOG_PATCH_SIZE < nPatches) {
        strWhy = "its " + std::to_string(nPatches) + " patches run into the signature";
        return false;
    }
    std::vector<CatalogPatch>& patches = catalog.release.patches;
    patches.resize(nPatches);
    for (uint32_t i = 0; i < nPatches; ++i) {
        const char* p = pBegin + nAt;
        CatalogPatch& patch = patches[i];
        patch.nFile = ReadUint(p, 4);
        // File numbers must rise strictly, which gives increasing order and at most one patch per
        // file. The reserved field at offset 4 must be 0, the value that CatalogSignedBytes writes
        // back.
        if (patch.nFile >= nFiles || (i > 0 && patch.nFile <= patches[i - 1].nFile) || ReadUint(p + 4, 4) != 0) {
            strWhy = "patch " + std::to_string(i + 1) + " is for file " + std::to_string(patch.nFile) +
                     (ReadUint(p + 4, 4) != 0 ? ", with a reserved field not 0"
                                              : ", not one of the files after the previous patch's");
            return false;
        }
        // Record layout: the base size at 8, its hash from 16 to 48, the patch size at 48, and its
        // hash from 56 to 88.
        patch.nBaseSize = ReadUint64(p + 8);
        TakeBytes(patch.baseHash, p + 16);
        patch.nPatchSize = ReadUint64(p + 48);
        TakeBytes(patch.patchHash, p + 56);
        nAt += CATALOG_PATCH_SIZE;
    }
    return true;
}

// The second form after its magic; strBytes is at least a header and a
// signature long.
bool ParseRelease(const std::string& strBytes, UpdateCatalog& catalog, std::string& strWhy) {
    const char* pBegin = strBytes.data();
    // Header fields sit at fixed offsets: N at 4, the release at 40, applies-from at 48, the flags
    // at 56, R at 60, and the 64-byte label at 64.
    const uint32_t nFiles = ReadUint(pBegin + 4, 4);
    catalog.release.nRelease = ReadUint64(pBegin + 40);
    catalog.release.nAppliesFrom = ReadUint64(pBegin + 48);
    const uint32_t nFlags = ReadUint(pBegin + 56, 4);
    const uint32_t nRemovals = ReadUint(pBegin + 60, 4);
    // Any bit other than bit 0 refuses the catalog: flags 3 is refused, while flags 0 and 1 are
    // read.
    if ((nFlags & ~CATALOG_FLAG_PATCHES) != 0) {
        strWhy = "its flags are " + std::to_string(nFlags) + ", where only bit 0 is known";
        return false;
    }
    if (nRemovals > MAX_CATALOG_REMOVALS) {
        strWhy = "it states " + std::to_string(nRemovals) + " removals, more than " +
                 std::to_string(MAX_CATALOG_REMOVALS);
        return false;
    }
    std::string strLabelWhy;
    if (!ReadReleaseLabel(pBegin + 64, catalog.release.strLabel, strLabelWhy)) {
        strWhy = strLabelWhy;
        return false;
    }
    // This cannot wrap, because ParseCatalog has checked that the image holds at least the
    // 128-byte header and the 64-byte signature.
    const uint64_t nEnd = strBytes.size() - CATALOG_SIGNATURE_SIZE;
    // Computed in 64 bits so that a large N cannot overflow. With N 2, the removals start at 128 +
    // 80 = 208.
    uint64_t nAt = RELEASE_CATALOG_HEADER_SIZE + CATALOG_FILE_SIZE * uint64_t(nFiles);
    if (nAt > nEnd) {
        strWhy = std::to_string(strBytes.size()) + " bytes, too short for the " + std::to_string(nFiles) +
                 " files it states";
        return false;
    }
    ReadFiles(pBegin + RELEASE_CATALOG_HEADER_SIZE, nFiles, catalog);
    // Cleared so that a struct used before holds only this image's removals.
    catalog.release.removals.clear();
    for (uint32_t i = 0; i < nRemovals; ++i) {
        if (nEnd - nAt < 2) {
            strWhy = "removal " + std::to_string(i + 1) + " runs into the signature";
            return false;
        }
        // Each removal is a 2-byte length L of 1 to 259, then L bytes. The length is checked
        // first, then the bytes are bounded against the signature, and only then does
        // RemovalPathProblem see them.
        const uint32_t nLength = ReadUint(pBegin + nAt, 2);
        if (nLength == 0 || nLength > MAX_REMOVAL_PATH) {
            strWhy = "removal " + std::to_string(i + 1) + " is " + std::to_string(nLength) + " bytes long, not 1 to " +
                     std::to_string(MAX_REMOVAL_PATH);
            return false;
        }
        nAt += 2;
        if (nEnd - nAt < nLength) {
            strWhy = "removal " + std::to_string(i + 1) + " runs into the signature";
            return false;
        }
        if (const char* pszProblem = RemovalPathProblem(pBegin + nAt, nLength)) {
            strWhy = "removal " + std::to_string(i + 1) + " " + pszProblem;
            return false;
        }
        catalog.release.removals.emplace_back(pBegin + nAt, nLength);
        nAt += nLength;
    }
    // Without flag bit 0, no patch count is read and patches stays empty. With the flag set, a
    // count of 0 is still read and kept as none.
    catalog.release.bPatchRecords = (nFlags & CATALOG_FLAG_PATCHES) != 0;
    catalog.release.patches.clear();
    if (catalog.release.bPatchRecords && !ReadPatches(pBegin, nAt, nEnd, nFiles, catalog, strWhy)) return false;
    // Bytes left between the last field and the signature refuse the catalog; for example, 3 such
    // bytes are reported as 3 more than its fields say.
    if (nAt != nEnd) {
        strWhy = std::to_string(strBytes.size()) + " bytes, " + std::to_string(nEnd - nAt) +
                 " more than its fields say";
        return false;
    }
    TakeBytes(catalog.signature, pBegin + nEnd);
    return true;
}

}  // namespace

bool ParseCatalog(const std::string& strBytes, UpdateCatalog& catalog, std::string& strWhy) {
    if (strBytes.size() < CATALOG_HEADER_SIZE + CATALOG_SIGNATURE_SIZE) {
        strWhy = std::to_string(strBytes.size()) + " bytes, shorter than any catalog";
        return false;
    }
    const char* pBegin = strBytes.data();
    // Both forms keep the manifest's hash at offset 8, so it is taken before the form is known.
    TakeBytes(catalog.manifestHash, pBegin + 8);
    if (std::memcmp(pBegin, RELEASE_CATALOG_MAGIC, sizeof RELEASE_CATALOG_MAGIC) == 0) {
        catalog.bRelease = true;
        // The second form's header is 128 bytes rather than 40, so an image can pass the first
        // length check and still be too short here.
        if (strBytes.size() < RELEASE_CATALOG_HEADER_SIZE + CATALOG_SIGNATURE_SIZE) {
            strWhy = std::to_string(strBytes.size()) + " bytes, shorter than any USG2 catalog";
            return false;
        }
        return ParseRelease(strBytes, catalog, strWhy);
    }
    catalog.bRelease = false;
    // Reset so that a first-form catalog carries no release fields left from an earlier use of the
    // struct.
    catalog.release = CatalogRelease();
    if (std::memcmp(pBegin, CATALOG_MAGIC, sizeof CATALOG_MAGIC) != 0) {
        strWhy = "it starts with neither USG1 nor USG2";
        return false;
    }
    const uint32_t nFiles = ReadUint(pBegin + 4, 4);
    // The first form has no variable fields, so its length follows from N alone. With N 2 it is 40
    // + 80 + 64 = 184 bytes, and any other length is refused.
    if (strBytes.size() != CatalogSize(nFiles)) {
        strWhy = std::to_string(strBytes.size()) + " bytes, where a catalog of the " + std::to_string(nFiles) +
                 " files it states has " + std::to_string(CatalogSize(nFiles));
        return false;
    }
    ReadFiles(pBegin + CATALOG_HEADER_SIZE, nFiles, catalog);
    TakeBytes(catalog.signature, pBegin + CATALOG_HEADER_SIZE + CATALOG_FILE_SIZE * size_t(nFiles));
    return true;
}

const char* RemovalPathProblem(const char* p, size_t n) {
    // A NUL byte anywhere in the n bytes refuses the path before its shape is checked.
    if (std::memchr(p, '\0', n) != nullptr) return "holds a NUL byte";
    switch (CheckRelativePath(p, n, MAX_REMOVAL_PATH)) {
        case PATH_OK:
            // Only a path of acceptable shape reaches the name checks: the program's own files
            // first, then ListedNameProblem, whose answer (nullptr or a reason) is returned as it
            // stands.
            if (NamesProgramsOwnFile(p, n)) return "names a file the updater keeps for itself";
            return ListedNameProblem(p, n);
        case PATH_ABSOLUTE: return "is absolute";
        case PATH_COLON: return "holds a colon (a drive or stream name)";
        case PATH_PARENT: return "has a '..' component";
        // Every other result of CheckRelativePath lands here.
        default: return "is empty or too long";
    }
}

ContentMatch MatchRecord(uint64_t nSize, const Sha256Digest& digest, const CatalogFile& listed) {
    // The size is compared first, so a file of another size is CONTENT_OTHER_SIZE whatever its
    // digest.
    if (nSize != listed.nSize) return CONTENT_OTHER_SIZE;
    return digest == listed.hash ? CONTENT_LISTED : CONTENT_OTHER_BYTES;
}

std::string PatchFileName(uint32_t nFile) {
    char szName[24];
    // Eight zero-padded lowercase hex digits, so file 26 gives "0000001a.vcdiff".
    std::snprintf(szName, sizeof szName, "%08x.vcdiff", static_cast<unsigned>(nFile));
    return szName;
}

std::string CatalogSignedBytes(const UpdateCatalog& catalog) {
    std::string strOut;
    // The reservation covers only the header and the file records; removals and patch records grow
    // the string beyond it.
    strOut.reserve(RELEASE_CATALOG_HEADER_SIZE + CATALOG_FILE_SIZE * catalog.files.size());
    // Both magics are four bytes long, so sizeof CATALOG_MAGIC fits either one.
    strOut.append(catalog.bRelease ? RELEASE_CATALOG_MAGIC : CATALOG_MAGIC, sizeof CATALOG_MAGIC);
    AppendUint(strOut, catalog.files.size(), 4);
    AppendBytes(strOut, catalog.manifestHash);
    if (catalog.bRelease) {
        AppendUint(strOut, catalog.release.nRelease, 8);
        AppendUint(strOut, catalog.release.nAppliesFrom, 8);
        // Only flag bit 0 is ever written, matching the one bit that ParseRelease accepts.
        AppendUint(strOut, catalog.release.bPatchRecords ? CATALOG_FLAG_PATCHES : 0, 4);
        AppendUint(strOut, catalog.release.removals.size(), 4);
        AppendReleaseLabel(strOut, catalog.release.strLabel);
    }
    for (const CatalogFile& file : catalog.files) {
        AppendUint(strOut, file.nSize, 8);
        AppendBytes(strOut, file.hash);
    }
    if (catalog.bRelease) {
        for (const std::string& strPath : catalog.release.removals) {
            AppendUint(strOut, strPath.size(), 2);
            strOut += strPath;
        }
        if (catalog.release.bPatchRecords) {
            // The patch count is written only when the flag is set, just as ParseRelease reads it
            // only then.
            AppendUint(strOut, catalog.release.patches.size(), 4);
            for (const CatalogPatch& patch : catalog.release.patches) {
                AppendUint(strOut, patch.nFile, 4);
                // The reserved field, written as the 0 that ParseRelease requires.
                AppendUint(strOut, 0, 4);
                AppendUint(strOut, patch.nBaseSize, 8);
                AppendBytes(strOut, patch.baseHash);
                AppendUint(strOut, patch.nPatchSize, 8);
                AppendBytes(strOut, patch.patchHash);
            }
        }
    }
    return strOut;
}

std::string CatalogBytes(const UpdateCatalog& catalog) {
    std::string strOut = CatalogSignedBytes(catalog);
    // The 64 signature bytes follow everything they cover.
    AppendBytes(strOut, catalog.signature);
    return strOut;
}

bool CatalogDigest(const UpdateCatalog& catalog, Sha256Digest& digest) {
    const std::string strSigned = CatalogSignedBytes(catalog);
    // Hashes the rebuilt bytes rather than any image that was read, so the digest depends only on
    // the struct's fields.
    return Sha256Of(strSigned.data(), strSigned.size(), digest);
}
