/*
 * Builds the list of what a bundle's zip would hold, with the warnings and problems that decide
 * whether it can be made. ListBundle sorts the top-level items into fixed slots by exact name and
 * adds the program through AddProgram. It then reads Updateinf.dat and, when there is one,
 * Updateinf.sig, whose patch records mark the file entries that need no data file. A DataWalker
 * built from the manifest's entries walks data/ recursively, marking each entry it meets, and
 * afterwards reports the file entries it never met. AddPatches runs last, so patches/ items follow
 * data/ in the list. All of them write into the one BundleListing they are given.
 */
#include "bundle_listing.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <set>

#include "bundle_patches.h"
#include "manifest_format.h"
#include "folder_walk.h"
#include "host_files.h"
#include "images.h"
#include "texts.h"
#include "tree.h"
#include "file_names.h"

namespace {

// One manifest entry as DataWalker's map holds it: its index in the entry vector, whether it is a
// directory entry, and whether Walk met a matching item on disk. bFound starts false and only Walk
// sets it.
struct Listed {
    size_t nIndex;
    bool bFolder;
    bool bFound;
};

// szPath is a fixed array that a path may fill without a terminator, so strnlen bounds the length
// by the array's size.
std::string PathOf(const FileEntry& entry) { return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)); }

// A directory entry's folder: its path without the separator at its end (a
// path ending in 表 has only the character's second byte there).
std::string FolderOf(const std::string& strPath) {
    return EndsWithSeparator(strPath) ? strPath.substr(0, strPath.size() - 1) : strPath;
}

class DataWalker {
public:
    // Keys each entry by its case-folded path, with a directory entry's trailing separator
    // removed, because Walk looks folders up without one. emplace keeps the first of two entries
    // that fold to the same key; a later one is not in the map, so it is neither marked found nor
    // reported missing.
    DataWalker(const std::vector<FileEntry>& entries, bool bAllowExtra, BundleListing& listing)
        : m_bAllowExtra(bAllowExtra), m_listing(listing) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string strPath = PathOf(entries[i]);
            const bool bFolder = IsDirectoryEntry(entries[i]);
            m_listed.emplace(FoldCp932Case(bFolder ? FolderOf(strPath) : strPath), Listed{i, bFolder, false});
        }
    }

    // What Walk found below a folder: anything stored, anything an entry lists.
    struct Found {
        bool bStored;
        bool bListed;
    };

    // strRelative: the code page 932 path of the folder with its separator, or empty for data itself.
    Found Walk(const std::string& strHostFolder, const std::string& strRelative, const std::string& strUtf8Prefix,
               const std::string& strCp932Prefix, std::vector<BundleItem>& items) {
        // Starts as nothing stored and nothing listed. A folder that cannot be read returns this,
        // so its caller keeps it only if it is listed itself or extra items are allowed.
        Found found = {false, false};
        std::vector<FolderItem> list;
        std::string strError;
        if (!ListFolder(strHostFolder, list, strError)) {
            Problem("cannot read '" + ShowUtf8(strHostFolder) + "': " + strError);
            return found;
        }
        for (const FolderItem& item : list) {
            const std::string strHost = JoinHostPath(strHostFolder, item.strUtf8Name);
            const bool bFolder = item.kind == ITEM_FOLDER;
            // A name with no code page 932 form cannot become an entry path, so it is reported and
            // skipped before any path is built from strName.
            if (!item.bInCodePage) {
                Problem(Shown(strRelative, ShowUtf8(item.strUtf8Name)) +
                        ": the name has characters with no code page 932 form: " +
                        CharactersOutsideCp932(item.strUtf8Name));
                continue;
            }
            // The path as the manifest would list it, with backslashes and a trailing one for a
            // folder; it becomes strRelative when recursing. For example, strRelative "a\" and
            // folder "b" give "a\b\".
            const std::string strEntry = strRelative + item.strName + (bFolder ? "\\" : "");
            const std::string strShown = "'data\\" + ShowCp932(strEntry) + "'";
            if (item.bLink) {
                Problem(Shown(strRelative, ShowCp932(item.strName)) +
                        " is a link; a bundle holds the file or folder itself, never a link to it");
                continue;
            }
            if (item.kind != ITEM_FILE && !bFolder) {
                Problem(strShown + " is neither a file nor a folder");
                continue;
            }
            const std::string strProblem = EntryPathProblem(strEntry, item.strName);
            if (!strProblem.empty()) {
                Problem(strShown + ": " + strProblem);
                continue;
            }
            // The key has no trailing separator, as the constructor stores folders. A folder "Sub"
            // under "A\" looks up the folded "A\Sub", which matches a directory entry "a\sub\"
            // whenever folding treats the two cases alike.
            const auto listed = m_listed.find(FoldCp932Case(strRelative + item.strName));
            const bool bListed = listed != m_listed.end() && listed->second.bFolder == bFolder;
            // A name match of the wrong kind is refused without marking the entry found, so a file
            // entry matched this way is also reported by Missing.
            if (listed != m_listed.end() && !bListed) {
                Problem("entry " + std::to_string(listed->second.nIndex) + " is a " +
                        (listed->second.bFolder ? "directory" : "file") + " entry, but " + strShown + " is a " +
                        (bFolder ? "folder" : "file"));
                continue;
            }
            if (bListed) listed->second.bFound = true;
            // Archive names use '/' and end a folder with one, built from the prefixes passed
            // down; the host path keeps the UTF-8 name.
            BundleItem stored = {strHost, strUtf8Prefix + item.strUtf8Name + (bFolder ? "/" : ""),
                                 strCp932Prefix + item.strName + (bFolder ? "/" : ""), bFolder, false,
                                 item.nPermissions, item.nSize};
            if (bFolder) {
                std::vector<BundleItem> inside;
                // The contents go into their own vector first, because whether this folder is
                // stored depends on what was found below it. Pushing the folder and then its
                // contents keeps each folder before its contents in items.
                const Found below = Walk(strHost, strEntry, stored.strUtf8Name, stored.strCp932Name, inside);
                // A folder an entry makes, or that holds what entries list, is part of the bundle.
                if (!bListed && !below.bListed && !Extra(strShown)) continue;
                items.push_back(stored);
                items.insert(items.end(), inside.begin(), inside.end());
                found.bStored = true;
                found.bListed = found.bListed || bListed || below.bListed;
                continue;
            }
            // An unlisted file is stored only when Extra allows it; otherwise Extra has already
            // recorded the problem.
            if (!bListed && !Extra(strShown)) continue;
            items.push_back(stored);
            found.bStored = true;
            found.bListed = found.bListed || bListed;
        }
        return found;
    }

    // Each file entry whose file the walk did not find, but those that a
    // patch makes (patched: their indexes).
    void Missing(const std::vector<FileEntry>& entries, const std::set<size_t>& patched) {
        // Only file entries that were neither found nor made by a patch are reported; directory
        // entries never are. The map is ordered by folded path, so the reports follow that order,
        // not the entry indexes.
        for (const auto& listed : m_listed) {
            if (listed.second.bFolder || listed.second.bFound || patched.count(listed.second.nIndex) != 0) continue;
            const std::string strPath = PathOf(entries[listed.second.nIndex]);
            Problem("entry " + std::to_string(listed.second.nIndex) + " '" + ShowCp932(strPath) + "': its file 'data\\" +
                    ShowCp932(strPath) + "' is missing");
        }
    }

private:
    // Used for items rejected before strEntry exists, so the item's own name is shown as UTF-8
    // after the code page 932 relative path.
    static std::string Shown(const std::string& strRelative, const std::string& strUtf8Name) {
        return "'data\\" + ShowCp932(strRelative) + strUtf8Name + "'";
    }

    // An item no entry lists: stored with a warning under --allow-extra, else a problem.
    bool Extra(const std::string& strShown) {
        if (m_bAllowExtra) {
            m_listing.warnings.push_back(strShown + " is listed by no entry; stored all the same (--allow-extra)");
            return true;
        }
        Problem(strShown + " is listed by no entry (give --allow-extra to ship it all the same)");
        return false;
    }

    void Problem(const std::string& strText) { m_listing.problems.push_back(strText); }

    bool m_bAllowExtra;
    BundleListing& m_listing;
    std::map<std::string, Listed> m_listed;  // case folded as Windows matches names; folders without their separator
};

// The program's item, or a problem: it must be its platform's program under its platform's name.
void AddProgram(const FolderItem& item, const std::string& strHost, BundleListing& listing) {
    // The program must read, be of a known platform and carry that platform's file name. Only then
    // are listing.platform set and the item added with bProgram true; any failure leaves platform
    // at PROGRAM_NONE and adds no item.
    ProgramImage image;
    std::string strError;
    if (!ReadProgramFile(strHost, image, strError)) {
        listing.problems.push_back("cannot read '" + item.strUtf8Name + "': " + strError);
        return;
    }
    if (image.platform == PROGRAM_NONE) {
        listing.problems.push_back("'" + item.strUtf8Name + "' is no program: " + image.strKind);
        return;
    }
    const char* pszExpected = ProgramFileName(image.platform);
    if (item.strUtf8Name != pszExpected) {
        listing.problems.push_back("'" + item.strUtf8Name + "' is " + image.strKind + "; the " +
                                   (image.platform == PROGRAM_NATIVE ? "native" : "Windows") +
                                   " program goes into a bundle as '" + pszExpected + "'");
        return;
    }
    // Debug information is only a warning, and the item is still added below.
    if (image.nDebugBytes > 0) {
        listing.warnings.push_back("'" + item.strUtf8Name + "' carries " + std::to_string(image.nDebugBytes) +
                                   " bytes of debug information (updtool diff strips it)");
    }
    listing.platform = image.platform;
    listing.items.push_back(BundleItem{strHost, item.strUtf8Name, item.strName, false, true, item.nPermissions, item.nSize});
}

// The patch files that the catalog's records name, from the patches folder
// (pFolder, null when there is none), after everything else; anything else
// there is extra, refused unless bAllowExtra.
void AddPatches(const std::string& strBundle, const FolderItem* pFolder, const std::vector<CatalogPatch>& patches,
                const std::vector<FileEntry>& entries, bool bAllowExtra, BundleListing& listing) {
    // Each record is keyed by the file name its number gives. Names matched in the loop are
    // erased, so the records left afterwards are the patches with no file.
    std::map<std::string, const CatalogPatch*> named;
    for (const CatalogPatch& patch : patches) named[PatchFileName(patch.nFile)] = &patch;
    std::vector<FolderItem> items;
    std::string strError;
    const std::string strHost = JoinHostPath(strBundle, PATCH_FOLDER_NAME);
    // Without a patches folder, items stays empty and the loop is skipped, so every record is
    // reported missing at the end.
    if (pFolder != nullptr && !ListFolder(strHost, items, strError)) {
        listing.problems.push_back("cannot read '" + ShowUtf8(strHost) + "': " + strError);
        return;
    }
    const std::string strFolder = std::string(PATCH_FOLDER_NAME) + "/";
    if (pFolder != nullptr) {
        // The folder is pushed before its files, with a size of 0 as for data/.
        listing.items.push_back(BundleItem{strHost, strFolder, strFolder, true, false, pFolder->nPermissions, 0});
    }
    for (const FolderItem& item : items) {
        const std::string strShown = "'" + std::string(PATCH_FOLDER_NAME) + "\\" + ShowUtf8(item.strUtf8Name) + "'";
        const auto found = named.find(item.strUtf8Name);
        if (item.bLink) {
            listing.problems.push_back(strShown + " is a link; a bundle holds the patch itself, never a link to it");
        } else if (found == named.end()) {
            // An unlisted item is stored only under --allow-extra, and only when it is a plain
            // file whose name has a code page 932 form. For anything that is not a file, the hint
            // is left out.
            if (!bAllowExtra || item.kind != ITEM_FILE || !item.bInCodePage) {
                const char* pszHint = item.kind == ITEM_FILE ? " (give --allow-extra to ship it all the same)" : "";
                listing.problems.push_back(strShown + " is listed by no patch record of Updateinf.sig" + pszHint);
                continue;
            }
            listing.warnings.push_back(strShown + " is listed by no patch record of Updateinf.sig; stored all the same "
                                                  "(--allow-extra)");
        } else if (item.kind != ITEM_FILE) {
            listing.problems.push_back(strShown + " is not a file");
        } else if (item.nSize != found->second->nPatchSize) {
            listing.problems.push_back(strShown + " has " + std::to_string(item.nSize) +
                                       " bytes, Updateinf.sig lists " + std::to_string(found->second->nPatchSize));
        }
        // A listed file of the wrong size is still stored and erased from named, so it is not also
        // reported missing. A link or non-file is not erased, so its record is also reported
        // missing below.
        if (item.bLink || item.kind != ITEM_FILE) continue;
        if (found != named.end()) named.erase(found);
        listing.items.push_back(BundleItem{JoinHostPath(strHost, item.strUtf8Name), strFolder + item.strUtf8Name,
                                           strFolder + item.strName, false, false, item.nPermissions, item.nSize});
    }
    const std::vector<size_t> fileEntries = FileEntryIndexes(entries);
    for (const auto& left : named) {
        const uint32_t nFile = left.second->nFile;
        // A record whose number lies beyond the file entries gets no entry hint. For example,
        // nFile 5 with three file entries shows only the patch's name.
        const std::string strEntry =
            nFile < fileEntries.size() ? " (the patch of entry " + std::to_string(fileEntries[nFile]) + " '" +
                                             ShowCp932(PathOf(entries[fileEntries[nFile]])) + "')"
                                       : std::string();
        listing.problems.push_back("'" + PatchShownName(nFile) + "'" + strEntry + " is missing");
    }
}

}  // namespace

// Lists the top level first, then adds the program, the manifest, the catalog, data/ and patches/,
// in that order. Only a top level that cannot be read, or a manifest that cannot be read or
// parsed, ends the listing early.
BundleListing ListBundle(const std::string& strBundle, bool bAllowExtra) {
    BundleListing listing;
    std::vector<FolderItem> top;
    std::string strError;
    if (!ListFolder(strBundle, top, strError)) {
        listing.problems.push_back("cannot read '" + ShowUtf8(strBundle) + "': " + strError);
        return listing;
    }
    // Index 0 holds Update.exe (Windows) and index 1 holds the native Update.
    const FolderItem* pPrograms[2] = {nullptr, nullptr};
    const FolderItem* pManifest = nullptr;
    const FolderItem* pSignature = nullptr;
    const FolderItem* pData = nullptr;
    const FolderItem* pPatches = nullptr;
    for (const FolderItem& item : top) {
        const std::string& strName = item.strUtf8Name;
        // Names are compared exactly against the fixed names, case included; anything else is only
        // warned about and left out.
        const FolderItem** ppSlot = strName == PROGRAM_NAME_WINDOWS ? &pPrograms[0]
                                    : strName == PROGRAM_NAME_NATIVE ? &pPrograms[1]
                                    : strName == UPDATE_MANIFEST_NAME  ? &pManifest
                                    : strName == CATALOG_NAME ? &pSignature
                                    : strName == DATA_FOLDER_NAME ? &pData
                                    : strName == PATCH_FOLDER_NAME ? &pPatches
                                                            : nullptr;
        if (ppSlot == nullptr) {
            listing.warnings.push_back("'" + ShowUtf8(strName) + "' is no part of a bundle; left out");
            continue;
        }
        // data and patches must be folders, and every other part must be a file. A link or the
        // wrong kind leaves the slot null, so later steps treat that part as absent.
        const ItemKind wanted = ppSlot == &pData || ppSlot == &pPatches ? ITEM_FOLDER : ITEM_FILE;
        if (item.bLink) {
            listing.problems.push_back("'" + strName + "' is a link; a bundle holds the " +
                                       (wanted == ITEM_FOLDER ? "folder" : "file") + " itself, never a link to it");
        } else if (item.kind != wanted) {
            listing.problems.push_back("'" + strName + "' is not a " + (wanted == ITEM_FOLDER ? "folder" : "file"));
        } else {
            *ppSlot = &item;
        }
    }

    // With both programs present, neither is read or added, and listing.platform stays
    // PROGRAM_NONE.
    if (pPrograms[0] != nullptr && pPrograms[1] != nullptr) {
        listing.problems.push_back("'" + ShowUtf8(strBundle) +
                                   "' holds both Update.exe and Update; a bundle has one program, for one platform");
    } else if (pPrograms[0] == nullptr && pPrograms[1] == nullptr) {
        listing.warnings.push_back("'" + ShowUtf8(strBundle) +
                                   "' holds no Update.exe; the zip will have no program to run (nor Update, the "
                                   "native one)");
    } else {
        const FolderItem& program = *(pPrograms[0] != nullptr ? pPrograms[0] : pPrograms[1]);
        AddProgram(program, JoinHostPath(strBundle, program.strUtf8Name), listing);
    }

    // Stays empty without a manifest, so the walker has no entries and every item under data/
    // counts as extra.
    UpdateImage image;
    if (pManifest != nullptr) {
        const std::string strHost = JoinHostPath(strBundle, UPDATE_MANIFEST_NAME);
        std::string strBytes;
        uint64_t nFileSize = 0;
        // A failure to read or parse the manifest returns at once, before the catalog, data/ or
        // patches/ are examined, because without its entries nothing there can be judged.
        if (!ReadManifestFile(strHost, UPDATE_HEADER_SIZE, offsetof(UpdateHeader, dwEntryCount), strBytes, nFileSize,
                              strError)) {
            listing.problems.push_back("cannot read Updateinf.dat: " + strError);
            return listing;
        }
        const std::vector<std::string> problems = ParseUpdateImage(strBytes, nFileSize, image);
        for (const std::string& strProblem : problems) listing.problems.push_back("Updateinf.dat: " + strProblem);
        if (!problems.empty()) return listing;
        listing.items.push_back(BundleItem{strHost, UPDATE_MANIFEST_NAME, UPDATE_MANIFEST_NAME, false, false, pManifest->nPermissions,
                                           pManifest->nSize});
    }
    // The catalog's patch records name the patch files and the files that
    // may be left out of data/.
    UpdateCatalog catalog;
    std::set<size_t> patched;
    if (pSignature != nullptr) {
        listing.items.push_back(BundleItem{JoinHostPath(strBundle, CATALOG_NAME), CATALOG_NAME, CATALOG_NAME, false, false,
                                           pSignature->nPermissions, pSignature->nSize});
        // A catalog that cannot be used is replaced by an empty one, so it marks no patched
        // entries. It is a problem only when patches/ exists; the catalog file itself stays in the
        // items.
        if (ReadCatalogFile(JoinHostPath(strBundle, CATALOG_NAME), catalog, strError) != CATALOG_READ) {
            if (pPatches != nullptr) {
                listing.problems.push_back(strError + ", so the files in 'patches' cannot be told from stray ones");
            }
            catalog = UpdateCatalog();
        }
        // Patch numbers count file entries only. With entries [folder, fileA, fileB], fileEntries
        // is {1, 2}, and the patch numbered 1 marks entry 2.
        const std::vector<size_t> fileEntries = FileEntryIndexes(image.entries);
        for (const CatalogPatch& patch : catalog.release.patches) {
            if (patch.nFile < fileEntries.size()) patched.insert(fileEntries[patch.nFile]);
        }
    }
    // Built even without data/, so Missing still reports every file entry that no patch makes.
    DataWalker walker(image.entries, bAllowExtra, listing);
    if (pData != nullptr) {
        const std::string strHost = JoinHostPath(strBundle, DATA_FOLDER_NAME);
        listing.items.push_back(BundleItem{strHost, "data/", "data/", true, false, pData->nPermissions, 0});
        walker.Walk(strHost, std::string(), "data/", "data/", listing.items);
    }
    walker.Missing(image.entries, patched);
    // Runs when either the folder or any record exists, so records without a folder are reported
    // missing and a folder without records has its files reported as extra.
    if (pPatches != nullptr || !catalog.release.patches.empty()) {
        AddPatches(strBundle, pPatches, catalog.release.patches, image.entries, bAllowExtra, listing);
    }
    return listing;
}
