// Whether a bundle folder would install, judged as the program reads and
// installs it.
#include "bundle_check.h"

#include <cstring>
#include <map>
#include <set>

#include "bundle_patches.h"
#include "manifest_format.h"
#include "cp932_text.h"
#include "file_names.h"
#include "folder_walk.h"
#include "host_files.h"
#include "texts.h"
#include "validate.h"

namespace {

// Sources deeper than this cannot be joined to any data folder within MAX_PATH.
const size_t kMaxSourcePath = 259;

// One item found under data/, or found later by a lookup; bListed turns true once a file entry
// takes it as its source.
struct DataItem {
    std::string strPath;  // code page 932, relative to data/, as the file system spells it
    ItemKind kind;
    bool bListed;
};

// WalkData must run before CheckEntries, because CheckEntries resolves sources through m_data and,
// at its end, warns about every unlisted item there. Error and Warning count what they report, and
// the caller reads the totals afterwards.
class BundleCheck {
public:
    BundleCheck(const CommandReport& report) : m_report(report) {}

    void Error(const std::string& strText) {
        m_report.Message("error: " + strText);
        ++m_nErrors;
    }

    void Warning(const std::string& strText) {
        m_report.Message("warning: " + strText);
        ++m_nWarnings;
    }

    // Everything under data/, keyed by its path with ASCII case folded, as Windows matches names.
    void WalkData(const std::string& strHostFolder, const std::string& strRelative) {
        // Only the top-level call has an empty relative path, so only it records the data folder
        // root that Source later joins paths to.
        if (strRelative.empty()) m_strData = strHostFolder;
        std::vector<FolderItem> items;
        std::string strError;
        if (!ListFolder(strHostFolder, items, strError)) {
            Error("cannot read " + Shown("data\\" + strRelative) + ": " + strError);
            return;
        }
        for (const FolderItem& item : items) {
            // Such a name cannot be matched against any entry path, so it is warned about and left
            // out of m_data.
            if (!item.bInCodePage) {
                Warning(Shown("data\\" + strRelative) + " holds '" + ShowUtf8(item.strUtf8Name) +
                        "', whose name has no code page 932 form, so no entry can list it");
                continue;
            }
            const std::string strPath = strRelative + item.strName;
            // When two names fold to the same key, the first one found stays in m_data and the
            // second is neither stored nor walked into.
            const auto result = m_data.emplace(FoldCp932Case(strPath), DataItem{strPath, item.kind, false});
            if (!result.second) {
                Warning(Shown("data\\" + strPath) + " and " + Shown("data\\" + result.first->second.strPath) +
                        " differ only in case; Windows would see one of them");
                continue;
            }
            if (item.kind != ITEM_FOLDER) continue;
            if (item.bLink) {
                Warning(Shown("data\\" + strPath) +
                        " is a link to a folder; files in it that no entry lists are not reported");
                continue;
            }
            // The relative path plus its separator must fit within 259 bytes, so a folder path of
            // 259 bytes (260 with the separator) is not entered.
            if (strPath.size() + 1 > kMaxSourcePath) {
                Warning(Shown("data\\" + strPath) + " is too deep for any entry; its contents were not examined");
                continue;
            }
            // The relative path passed down ends in a backslash, so each child's name appends to
            // it directly.
            WalkData(JoinHostPath(strHostFolder, item.strUtf8Name), strPath + "\\");
        }
    }

    // strHostFolder: the bundle's patches folder; named: the names of the
    // files there that the catalog's records list.
    void WalkPatches(const std::string& strHostFolder, const std::set<std::string>& named) {
        std::vector<FolderItem> items;
        std::string strError;
        if (!ListFolder(strHostFolder, items, strError)) {
            Error("cannot read 'patches': " + strError);
            return;
        }
        for (const FolderItem& item : items) {
            const std::string strShown = "'" + std::string(PATCH_FOLDER_NAME) + "\\" + ShowUtf8(item.strUtf8Name) + "'";
            // Files are matched by their UTF-8 names. An unnamed file is only warned about, but a
            // named item that is not a plain file is an error.
            if (named.count(item.strUtf8Name) == 0) {
                Warning(strShown + " is listed by no patch record of Updateinf.sig");
            } else if (item.kind != ITEM_FILE || item.bLink) {
                Error(strShown + " is not a file; a bundle holds the patch itself");
            }
        }
    }

    // patched: the file entries that a patch makes, whose copy in data\ may be left out.
    void CheckEntries(const std::vector<FileEntry>& entries, bool bHaveData, const std::set<size_t>& patched) {
        // The first entry that creates each folder: a directory entry creates
        // every folder along its path.
        std::map<std::string, size_t> firstCreator;
        // Each folded path maps to the index where it first appears, so any later entry with the
        // same path is reported as repeating it.
        std::map<std::string, size_t> seen;
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string strPath = FoldCp932Case(PathOf(entries[i]));
            const auto result = seen.emplace(strPath, i);
            if (!result.second) {
                Warning(EntryName(i, entries[i]) + " repeats entry " + std::to_string(result.first->second));
            }
            if (!IsDirectoryEntry(entries[i])) continue;
            // The loop records each prefix of the folder that ends in a separator, longest first:
            // "a\b\" then "a\". Because emplace keeps an existing key, each folder keeps the
            // earliest directory entry that creates it.
            const std::string strCreated = FoldCp932Case(FolderOf(PathOf(entries[i]))) + "\\";
            for (size_t nEnd = strCreated.size(); nEnd > 0;) {
                firstCreator.emplace(strCreated.substr(0, nEnd), i);
                nEnd = AfterLastSeparator(strCreated, nEnd - 1);
            }
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            const FileEntry& entry = entries[i];
            const std::string strPath = PathOf(entry);
            // A directory entry creates its own folders, so only its source is checked and the
            // parent-folder test is skipped.
            if (IsDirectoryEntry(entry)) {
                CheckDirectorySource(i, entry, FolderOf(strPath));
                continue;
            }
            // Sources are checked only when the data folder exists; otherwise JudgeBundle has
            // already reported the missing sources as a whole.
            if (bHaveData) CheckFileSource(i, entry, strPath, patched.count(i) != 0);
            const size_t nParent = AfterLastSeparator(strPath, strPath.size());
            if (nParent == 0) continue;  // the install folder itself always exists
            const std::string strParent = strPath.substr(0, nParent);
            const auto creator = firstCreator.find(FoldCp932Case(strParent));
            if (creator == firstCreator.end()) {
                Error(EntryName(i, entry) + " needs the folder " + Shown(strParent) +
                      ", which no directory entry creates; the program creates no folders for files");
            } else if (creator->second > i) {
                Error(EntryName(i, entry) + " comes before entry " + std::to_string(creator->second) + " " +
                      Shown(PathOf(entries[creator->second])) + ", which creates its folder " + Shown(strParent));
            }
        }
        // This runs after every entry has marked its source, including items that Source added by
        // asking the file system.
        for (const auto& item : m_data) {
            if (item.second.kind != ITEM_FOLDER && !item.second.bListed) {
                Warning(Shown("data\\" + item.second.strPath) + " is listed by no entry");
            }
        }
    }

    size_t ErrorCount() const { return m_nErrors; }
    size_t WarningCount() const { return m_nWarnings; }

private:
    static std::string PathOf(const FileEntry& entry) {
        // szPath may fill its array with no NUL, so the length is bounded by the array's size.
        return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
    }

    // The folder a directory entry names: its path without the separator at its
    // end, or all of it when the 0x5C there is the second byte of a character.
    static std::string FolderOf(const std::string& strPath) {
        return EndsWithTrailBackslash(strPath.data(), strPath.size()) ? strPath : strPath.substr(0, strPath.size() - 1);
    }

    static std::string Shown(const std::string& strCp932) { return "'" + ShowCp932(strCp932) + "'"; }

    static std::string EntryName(size_t i, const FileEntry& entry) {
        return "entry " + std::to_string(i) + " " + Shown(PathOf(entry));
    }

    // Returns the item for a CP932 path, or nullptr. A miss in m_data falls back to the file
    // system: the path is converted to UTF-8, its separators become slashes, and it is joined to
    // the data folder. A found item is cached in m_data, whose nodes do not move, so the returned
    // pointer stays valid.
    DataItem* Source(const std::string& strPath) {
        const std::string strKey = FoldCp932Case(strPath);
        const auto found = m_data.find(strKey);
        if (found != m_data.end()) return &found->second;
        // Not walked (inside a linked folder): the file system answers, as it will the program.
        std::string strUtf8;
        // There is nothing to ask when the data folder was never walked or the path has no UTF-8
        // form.
        if (m_strData.empty() || !Cp932ToUtf8(strPath, strUtf8)) return nullptr;
        for (char& c : strUtf8) {
            if (c == '\\') c = '/';  // in UTF-8 a 0x5C byte is always a backslash of its own
        }
        const ItemKind kind = KindOfPath(JoinHostPath(m_strData, strUtf8));
        if (kind == ITEM_MISSING) return nullptr;
        return &m_data.emplace(strKey, DataItem{strPath, kind, false}).first->second;
    }

    void CheckFileSource(size_t i, const FileEntry& entry, const std::string& strPath, bool bPatched) {
        DataItem* pSource = Source(strPath);
        // A patched entry may have no copy in data\, since its patch makes the file.
        if (pSource == nullptr && bPatched) return;  // made by its patch alone
        if (pSource == nullptr) {
            Error(EntryName(i, entry) + ": its source " + Shown("data\\" + strPath) + " is missing");
            return;
        }
        // The source is marked before its kind is checked, so a wrong kind is reported once here
        // and not again as unlisted.
        pSource->bListed = true;
        if (pSource->kind == ITEM_FOLDER) {
            Error(EntryName(i, entry) + " is a file entry, but its source " + Shown("data\\" + pSource->strPath) +
                  " is a folder");
        } else if (pSource->kind != ITEM_FILE) {
            Error(EntryName(i, entry) + ": its source " + Shown("data\\" + pSource->strPath) + " is not a regular file");
        } else if (pSource->strPath != strPath) {
            Warning(EntryName(i, entry) + " differs in case from its source " + Shown("data\\" + pSource->strPath) +
                    " (Windows matches it; other systems would not)");
        }
    }

    void CheckDirectorySource(size_t i, const FileEntry& entry, const std::string& strFolder) {
        const DataItem* pSource = Source(strFolder);
        // No source, or a folder, is fine; only a file at the folder's path conflicts.
        if (pSource == nullptr || pSource->kind == ITEM_FOLDER) return;  // directories need no source
        std::string strText = EntryName(i, entry) + " is a directory entry, but " +
                              Shown("data\\" + pSource->strPath) + " is a file";
        if (EndsWithTrailBackslash(strFolder.data(), strFolder.size())) {
            strText += " (its last character's second byte is 0x5C, so the program takes the entry for a folder)";
        }
        Error(strText);
    }

    // Held by reference, so the report must outlive this object.
    const CommandReport& m_report;
    std::string m_strData;  // the data folder when it exists
    std::map<std::string, DataItem> m_data;
    size_t m_nErrors = 0;
    size_t m_nWarnings = 0;
};

}  // namespace

BundleJudgement JudgeBundle(const std::string& strBundle, const CommandReport& report) {
    BundleJudgement judgement;
    BundleCheck check(report);
    const std::string strManifest = JoinHostPath(strBundle, UPDATE_MANIFEST_NAME);
    std::string strBytes;
    std::string strError;
    uint64_t nFileSize = 0;
    // The reader is given the header size and the offset of the entry count within the header.
    if (!ReadManifestFile(strManifest, UPDATE_HEADER_SIZE, offsetof(UpdateHeader, dwEntryCount), strBytes, nFileSize,
                          strError)) {
        check.Error("cannot read Updateinf.dat: " + strError);
        judgement.nErrors = check.ErrorCount();
        return judgement;
    }
    const std::vector<std::string> problems = ParseUpdateImage(strBytes, nFileSize, judgement.image);
    for (const std::string& strProblem : problems) check.Error("Updateinf.dat: " + strProblem);
    // The program's own loader has the last word on the file.
    if (problems.empty() && UpdateLoaderAccepts(strManifest) == 0) {
        check.Error("Updateinf.dat: the program's loader refuses it");
    }
    if (check.ErrorCount() > 0) {
        judgement.nErrors = check.ErrorCount();
        // On failure the entries are cleared and bManifest stays false, so callers get no partial
        // image.
        judgement.image.entries.clear();
        return judgement;
    }
    judgement.bManifest = true;

    const std::vector<FileEntry>& entries = judgement.image.entries;
    for (const FileEntry& entry : entries) judgement.nFolders += IsDirectoryEntry(entry) ? 1 : 0;
    const size_t nFiles = entries.size() - judgement.nFolders;
    // The catalog's patch records, where it can be read (the catalog's check
    // says why where it cannot): the entries they make, and their files.
    UpdateCatalog catalog;
    std::string strIgnored;
    std::set<size_t> patched;
    std::set<std::string> patchNames;
    // A catalog that cannot be read only means no entries count as patched; its own check reports
    // why.
    if (ReadCatalogFile(JoinHostPath(strBundle, CATALOG_NAME), catalog, strIgnored) == CATALOG_READ) {
        const std::vector<size_t> fileEntries = FileEntryIndexes(entries);
        for (const CatalogPatch& patch : catalog.release.patches) {
            // patch.nFile counts file entries only and is mapped to an index in entries. With
            // entries [folder, A, folder, B], nFile 1 marks entry 3. An out-of-range nFile marks
            // no entry, but its file name is still expected.
            if (patch.nFile < fileEntries.size()) patched.insert(fileEntries[patch.nFile]);
            patchNames.insert(PatchFileName(patch.nFile));
        }
    }
    const std::string strData = JoinHostPath(strBundle, DATA_FOLDER_NAME);
    const ItemKind dataKind = KindOfPath(strData);
    if (dataKind == ITEM_FOLDER) {
        check.WalkData(strData, std::string());
    } else if (nFiles > patched.size()) {
        check.Error(std::string(dataKind == ITEM_MISSING ? "there is no data folder" : "'data' is not a folder") +
                    ", so none of the " + Counted(nFiles, "file entry", "file entries") + " has a source");
    }
    const std::string strPatches = JoinHostPath(strBundle, PATCH_FOLDER_NAME);
    // The patches folder is optional; it is walked only when it exists.
    if (KindOfPath(strPatches) == ITEM_FOLDER) check.WalkPatches(strPatches, patchNames);
    check.CheckEntries(entries, dataKind == ITEM_FOLDER, patched);
    judgement.nErrors = check.ErrorCount();
    judgement.nWarnings = check.WarningCount();
    return judgement;
}
