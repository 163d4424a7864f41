/*
 * Walks a host folder depth-first to build a manifest's tree entries, and records a message for
 * each item the program could not install instead of stopping at the first. TreeWalker appends
 * into the caller's entries and problems vectors by reference. Walk lists one folder and passes
 * each item through Acceptable, which relies on EntryPathProblem; it adds files at once and holds
 * subfolders until the files are done, then descends into them. CollectTree bounds the entry
 * count, HostPathOfEntry maps an entry back to its host path, and ManifestEntries and TotalAmount
 * turn the entries into manifest records and the header's total.
 */
#include "tree.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "cp932_text.h"
#include "folder_walk.h"
#include "host_files.h"
#include "manifest.h"
#include "names.h"
#include "texts.h"
#include "validate.h"

namespace {

// The largest value an int32_t amount can hold (2^31 - 1). Acceptable refuses a file whose amount
// in the chosen unit would pass it, so the amount is never cast into a wrapped value.
const uint64_t kMaxAmount = 0x7FFFFFFF;

std::string Quoted(const std::string& strShown) { return "'" + strShown + "'"; }

// Folds only ASCII A-Z, byte by byte, so 'README.TXT' matches 'readme.txt', while names whose
// other bytes differ in any way never match.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i];
        char cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

class TreeWalker {
public:
    // Keeps references to the caller's vectors, so both must outlive the walker; m_bInstalledTree
    // goes to EntryPathProblem for each item.
    TreeWalker(AmountMode mode, std::vector<TreeEntry>& entries, std::vector<std::string>& problems, bool bInstalledTree)
        : m_mode(mode), m_entries(entries), m_problems(problems), m_bInstalledTree(bInstalledTree) {}

    // strRelative: code page 932 path of the folder, ending with a backslash, or empty for the root.
    void Walk(const std::string& strHostFolder, const std::string& strRelative, const std::string& strSkipName) {
        std::vector<FolderItem> items;
        std::string strError;
        // An unreadable folder becomes one problem and its contents are skipped; the walk goes on
        // with that folder's siblings.
        if (!ListFolder(strHostFolder, items, strError)) {
            m_problems.push_back("cannot read folder " + Quoted(ShowPath(strHostFolder, strRelative)) + ": " +
                                 strError);
            return;
        }
        // A case twin is reported but not removed: both items still go through the checks below,
        // and either may still be listed.
        ReportCaseTwins(items, strRelative);
        std::vector<const FolderItem*> folders;
        for (const FolderItem& item : items) {
            // Only a file is skipped. The recursive calls pass an empty name, so the skip applies
            // to the root folder alone.
            if (!strSkipName.empty() && item.kind == ITEM_FILE && SameNameIgnoringCase(item.strUtf8Name, strSkipName)) {
                continue;
            }
            if (!Acceptable(item, strRelative)) continue;
            if (item.kind == ITEM_FOLDER) {
                // Subfolders wait until the loop ends, so all of this folder's files are entered
                // before any subfolder's entry and contents; the pointers stay valid because items
                // is not changed after this.
                folders.push_back(&item);
            } else {
                m_entries.push_back(TreeEntry{strRelative + item.strName, false, Amount(item.nSize)});
            }
        }
        for (const FolderItem* pFolder : folders) {
            const std::string strEntry = strRelative + pFolder->strName + "\\";
            // The folder's own entry goes in before the recursion, so it comes before everything
            // inside it; a folder's amount is always 0.
            m_entries.push_back(TreeEntry{strEntry, true, 0});
            // The host path grows with the UTF-8 name while the entry grows with the code page 932
            // name: folder 'a' gives entry 'a\', and its file 'x.txt' gives 'a\x.txt'. Depth stays
            // bounded because a folder whose path is over MAX_RELATIVE_PATH is never entered.
            Walk(JoinHostPath(strHostFolder, pFolder->strUtf8Name), strEntry, std::string());
        }
    }

private:
    // At the root the relative path is empty, so the host folder's UTF-8 name is shown instead.
    static std::string ShowPath(const std::string& strHostFolder, const std::string& strRelative) {
        return strRelative.empty() ? ShowUtf8(strHostFolder) : ShowCp932(strRelative);
    }

    // Acceptable has already refused any file whose amount would pass kMaxAmount, so these casts
    // do not wrap. KiB rounds up: 0 bytes gives 0, 1 and 1024 give 1, and 1025 gives 2.
    int32_t Amount(uint64_t nSize) const {
        switch (m_mode) {
            case AMOUNT_BYTES: return static_cast<int32_t>(nSize);
            case AMOUNT_KIB: return static_cast<int32_t>((nSize + 1023) / 1024);
            case AMOUNT_ZERO: break;
        }
        return 0;
    }

    void Problem(const std::string& strShown, const std::string& strText) {
        m_problems.push_back(Quoted(strShown) + ": " + strText);
    }

    // Whether the item can be listed; each reason it cannot becomes one problem.
    bool Acceptable(const FolderItem& item, const std::string& strRelative) {
        const bool bFolder = item.kind == ITEM_FOLDER;
        // Without a code page 932 form there is no usable strName, so the UTF-8 name is shown
        // after the relative path and no further checks run.
        if (!item.bInCodePage) {
            Problem(ShowCp932(strRelative) + ShowUtf8(item.strUtf8Name),
                    "the name has characters with no code page 932 form: " +
                        CharactersOutsideCp932(item.strUtf8Name) + (bFolder ? " (its contents were not examined)" : ""));
            return false;
        }
        const std::string strEntry = strRelative + item.strName + (bFolder ? "\\" : "");
        const std::string strShown = ShowCp932(strEntry);
        if (item.kind == ITEM_OTHER) {
            Problem(strShown, "neither a file nor a folder (a device, pipe, socket or broken link)");
            return false;
        }
        // A link may lead back to a folder above it, and the tree would have no end.
        if (bFolder && item.bLink) {
            Problem(strShown, "a link to a folder, which is not followed (put the folder itself there)");
            return false;
        }
        const char* pszInside = bFolder ? " (its contents were not examined)" : "";
        // Folder entries carry their trailing backslash here, as they will in the manifest.
        const std::string strProblem = EntryPathProblem(strEntry, item.strName, m_bInstalledTree);
        if (!strProblem.empty()) {
            Problem(strShown, strProblem + pszInside);
            return false;
        }
        // Only file sizes are bounded, because folders have amount 0; under AMOUNT_ZERO no size is
        // too large.
        if (!bFolder && m_mode == AMOUNT_BYTES && item.nSize > kMaxAmount) {
            Problem(strShown, "the file is " + std::to_string(item.nSize) +
                                  " bytes; an amount in bytes may be at most 2147483647 (use --amount kib or zero)");
            return false;
        }
        // The rounded count is compared: a file of 2147483647 × 1024 bytes gives exactly
        // 2147483647 and passes, while one byte more gives 2147483648 and is refused.
        if (!bFolder && m_mode == AMOUNT_KIB && (item.nSize + 1023) / 1024 > kMaxAmount) {
            Problem(strShown, "the file is " + std::to_string(item.nSize) +
                                  " bytes; an amount in KiB may be at most 2147483647 (use --amount zero)");
            return false;
        }
        return true;
    }

    // Windows keeps one of two names that differ only in case.
    void ReportCaseTwins(const std::vector<FolderItem>& items, const std::string& strRelative) {
        // Keys are case-folded names, and the first item keeps its slot, so three names with one
        // folded form give two problems, each naming the first.
        std::map<std::string, const FolderItem*> seen;
        for (const FolderItem& item : items) {
            // Names without a code page 932 form are left to Acceptable, which reports them.
            if (!item.bInCodePage) continue;
            const auto result = seen.emplace(FoldCp932Case(item.strName), &item);
            if (!result.second) {
                Problem(ShowCp932(strRelative + item.strName),
                        "differs only in case from " + Quoted(ShowCp932(strRelative + result.first->second->strName)) +
                            "; Windows would see one name");
            }
        }
    }

    AmountMode m_mode;
    std::vector<TreeEntry>& m_entries;
    std::vector<std::string>& m_problems;
    bool m_bInstalledTree;
};

}  // namespace

// The checks run in a fixed order and only the first failure is returned, so a name with several
// faults yields one message.
std::string EntryPathProblem(const std::string& strEntry, const std::string& strName, bool bInstalledTree) {
    // Refusing overlong paths first limits the copy into entry.szPath below to MAX_RELATIVE_PATH
    // bytes.
    if (strEntry.size() > MAX_RELATIVE_PATH) {
        return "the path is " + std::to_string(strEntry.size()) + " bytes in code page 932; a path may have at most " +
               std::to_string(MAX_RELATIVE_PATH) + " bytes";
    }
    // The name's own problem first: a backslash in it would read as a path to the checks after.
    if (const char* pszProblem = WindowsNameProblem(strName)) return pszProblem;
    // CheckUpdatePath takes a manifest record, so a zeroed FileEntry is built that holds just the
    // path, with zero bytes after it.
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.szPath, strEntry.data(), strEntry.size());
    const PathProblem pathProblem = CheckUpdatePath(entry);
    // In an installed tree, paths the program counts as its own may be listed; every other path
    // problem still refuses.
    if (pathProblem != PATH_OK && !(bInstalledTree && pathProblem == PATH_PROGRAMS_OWN)) {
        return DescribePathProblem(pathProblem);
    }
    // A folder's path ends with its separator: the rule only ever refuses a file.
    if (const char* pszProblem = ListedNameProblem(strEntry.data(), strEntry.size())) {
        return std::string("the name ") + pszProblem;
    }
    return std::string();
}

void CollectTree(const std::string& strRoot, AmountMode mode, const std::string& strSkipName,
                 std::vector<TreeEntry>& entries, std::vector<std::string>& problems, bool bInstalledTree) {
    // Only entries is cleared; problems is appended to, so any messages the caller already had
    // remain.
    entries.clear();
    TreeWalker(mode, entries, problems, bInstalledTree).Walk(strRoot, std::string(), strSkipName);
    // Far beyond any real tree, but the table's size must stay within 32 bits.
    if (entries.size() > (UINT32_MAX - UNINSTALL_HEADER_SIZE) / FILE_ENTRY_SIZE) {
        problems.push_back(std::to_string(entries.size()) + " entries are more than a manifest can hold");
    }
}

// Converts back to UTF-8 and rebuilds the path one name at a time with JoinHostPath, so the host's
// own separator is used.
std::string HostPathOfEntry(const std::string& strRoot, const std::string& strCp932) {
    std::string strUtf8;
    Cp932ToUtf8(strCp932, strUtf8);
    // A folder's trailing backslash is dropped so that the last name is not empty.
    if (!strUtf8.empty() && strUtf8.back() == '\\') strUtf8.pop_back();
    // CollectTree lists names with a code page 932 form and no backslash of
    // their own, and in UTF-8 a 0x5C byte is always a backslash: a separator.
    std::string strPath = strRoot;
    size_t nStart = 0;
    // For 'a\b.txt' (7 bytes), the first pass takes 'a' and sets nStart to 2; the second takes
    // 'b.txt' and sets nStart to 8, which ends the loop. An empty path returns strRoot unchanged.
    while (nStart <= strUtf8.size() && !strUtf8.empty()) {
        const size_t nEnd = std::min(strUtf8.find('\\', nStart), strUtf8.size());
        strPath = JoinHostPath(strPath, strUtf8.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return strPath;
}

int32_t TotalAmount(const std::vector<TreeEntry>& entries) {
    // Summed unsigned so that overflow wraps instead of being undefined: two files of 2147483647
    // each give 4294967294, which is returned as -2.
    uint32_t nTotal = 0;
    for (const TreeEntry& entry : entries) {
        if (!entry.bFolder) nTotal += static_cast<uint32_t>(entry.lAmount);
    }
    return static_cast<int32_t>(nTotal);
}

// Folder records keep their trailing backslash and amount 0, and the bytes of szPath after the
// path stay zero.
std::vector<FileEntry> ManifestEntries(const std::vector<TreeEntry>& entries, uint32_t dwInfo) {
    std::vector<FileEntry> records;
    for (const TreeEntry& tree : entries) {
        FileEntry entry;
        std::memset(&entry, 0, sizeof entry);
        // CollectTree keeps every path within MAX_RELATIVE_PATH.
        std::memcpy(entry.szPath, tree.strPath.data(), tree.strPath.size());
        entry.lAmount = tree.lAmount;
        entry.dwInfo = dwInfo;
        records.push_back(entry);
    }
    return records;
}
