/*
 * Decides for each patch record of an update catalog what produces the file. Either the installed
 * file is the patch's base (matched by size and SHA-256), or a full copy is used, or neither is
 * available. Patch indices count file entries only, so directory entries are dropped before
 * patch.nFile is looked up. byFile is set only for patches whose base was found.
 */
#include "patch_choice.h"

#include <cstring>
#include <memory>

#include "file.h"
#include "manifest_format.h"
#include "sha256.h"

bool IsPatchBase(const char* szPath, const CatalogPatch& patch) {
    const DWORD dwAttributes = GetFileAttributesA(szPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES ||
        (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    CFile file;
    // The length is compared before any hashing, so a file of the wrong size is never read.
    if (!file.Open(szPath, 0) || file.m_nLength != patch.nBaseSize) return false;
    Sha256Digest digest;
    return Sha256OfFile(file, digest) && digest == patch.baseHash;
}

PatchChoice ChoosePatches(const char* szInstallDir, const FileEntry* pEntries, uint32_t nEntries,
                          const std::vector<CatalogPatch>& patches, const std::vector<bool>& fullCopies) {
    PatchChoice choice;
    // The paths of the files, in the catalog's order.
    std::vector<const FileEntry*> files;
    for (uint32_t i = 0; i < nEntries; ++i) {
        if (!IsDirectoryEntry(pEntries[i])) files.push_back(&pEntries[i]);
    }
    choice.byFile.assign(files.size(), nullptr);
    const size_t nDir = std::strlen(szInstallDir);
    for (const CatalogPatch& patch : patches) {
        // A patch whose index lies beyond the file count is skipped and appears in neither list.
        if (patch.nFile >= files.size()) continue;
        const FileEntry& entry = *files[patch.nFile];
        const size_t nPath = strnlen(entry.szPath, sizeof entry.szPath);
        PatchedFile file = {patch.nFile, std::string(entry.szPath, nPath), PATCH_NO_BASE};
        char szDest[MAX_PATH];
        // A destination that would not fit MAX_PATH with its terminator is never checked, so the
        // file gets no installed base. Example: a 250-byte folder plus a 10-byte path makes 260,
        // which is refused.
        if (nDir + nPath < MAX_PATH) {
            std::memcpy(szDest, szInstallDir, nDir);
            std::memcpy(szDest + nDir, entry.szPath, nPath);
            szDest[nDir + nPath] = '\0';
            if (IsPatchBase(szDest, patch)) file.use = PATCH_FROM_INSTALLED;
        }
        if (file.use == PATCH_FROM_INSTALLED) {
            // byFile points into patches, so patches must outlive the returned choice.
            choice.byFile[patch.nFile] = &patch;
        } else if (patch.nFile < fullCopies.size() && fullCopies[patch.nFile]) {
            file.use = PATCH_FULL_COPY;
        }
        choice.files.push_back(file);
    }
    return choice;
}
