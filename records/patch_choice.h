// What makes each file of an update that carries patches (update_catalog.h):
// the patch, where the installed file is the one it applies to; else the full
// copy in data\, where the bundle has one. Decided before anything is asked
// or changed, from the installed files as they stand then; whatever is
// written is still checked against the catalog's record of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update_catalog.h"

struct FileEntry;

enum PatchUse {
    PATCH_FROM_INSTALLED,  // the installed file is the patch's base
    PATCH_FULL_COPY,       // it is not, and data\ holds the file whole
    PATCH_NO_BASE,         // it is not, and there is no full copy: the update cannot go on
};

struct PatchedFile {
    uint32_t nFile;          // among the catalog's files
    std::string strPath;     // the entry's path, code page 932
    PatchUse use;
};

struct PatchChoice {
    // Per file of the catalog, the patch that makes it, or null for data\.
    std::vector<const CatalogPatch*> byFile;
    // Every file that has a patch record, in order, with what makes it.
    std::vector<PatchedFile> files;
    // The first file that nothing can make, or null.
    const PatchedFile* NoBase() const {
        for (const PatchedFile& file : files) {
            if (file.use == PATCH_NO_BASE) return &file;
        }
        return nullptr;
    }
};

// Whether the file at szPath is a patch's base: a regular file (a link is
// none), of its size and SHA-256, read whole through one open.
bool IsPatchBase(const char* szPath, const CatalogPatch& patch);

// Decides for each of catalog.patches of the update whose nEntries entries
// are pEntries, installed under szInstallDir (ending with a backslash);
// fullCopies tells per file of the catalog whether data\ holds it.
PatchChoice ChoosePatches(const char* szInstallDir, const FileEntry* pEntries, uint32_t nEntries,
                          const std::vector<CatalogPatch>& patches, const std::vector<bool>& fullCopies);
