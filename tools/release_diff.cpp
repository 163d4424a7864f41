/*
 * Compares an old release tree with a new one so that an update carries only what differs.
 * CollectTree lists the new tree's entries in build's order, and WalkOld indexes everything in the
 * old tree by case-folded code page 932 path. DiffReleases then makes two passes over the new
 * entries: the first finds sizes and progress totals without reading contents, the second matches
 * each entry against the index and compares contents. Matching marks the old item, so whatever is
 * left unmarked at the end is dropped or warned about. Folders present in both trees are held back
 * as candidates and kept only when a taken file lies directly in them.
 */
#include "release_diff.h"

#include <map>
#include <set>

#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "texts.h"

namespace {

// One item of the old tree; bMatched starts false and is set by FindOld when a new entry claims
// the item, and items still unmatched at the end become drops or warnings.
struct OldItem {
    std::string strPath;      // code page 932 as the old tree spells it; a folder's ends with a backslash
    std::string strHostPath;
    ItemKind kind;
    uint64_t nSize;
    bool bMatched;
};

std::string Quoted(const std::string& strCp932) { return "'" + ShowCp932(strCp932) + "'"; }

// Everything in the old release, keyed by its path with ASCII case folded.
void WalkOld(const std::string& strHostFolder, const std::string& strRelative, std::map<std::string, OldItem>& items,
             std::vector<std::string>& unnamed, std::vector<std::string>& problems) {
    // A folder that cannot be listed adds a problem and its whole subtree is skipped; at the top
    // strRelative is empty, so the host folder itself is named.
    std::vector<FolderItem> list;
    std::string strError;
    if (!ListFolder(strHostFolder, list, strError)) {
        problems.push_back("cannot read " + (strRelative.empty() ? "'" + ShowUtf8(strHostFolder) + "'" : Quoted(strRelative)) +
                           " in --old: " + strError);
        return;
    }
    for (const FolderItem& item : list) {
        const std::string strHost = JoinHostPath(strHostFolder, item.strUtf8Name);
        if (!item.bInCodePage) {
            // No entry could ever name it, and the new release cannot hold it either.
            unnamed.push_back(ShowCp932(strRelative) + ShowUtf8(item.strUtf8Name));
            continue;
        }
        const bool bFolder = item.kind == ITEM_FOLDER;
        // The trailing backslash keeps a folder "x\" and a file "x" under different keys.
        const std::string strPath = strRelative + item.strName + (bFolder ? "\\" : "");
        // emplace inserts nothing when the folded key is already there, so of two old names that
        // differ only in ASCII case, only the first listed is indexed.
        items.emplace(FoldCp932Case(strPath), OldItem{strPath, strHost, item.kind, item.nSize, false});
        // A link to a folder may lead back above itself: its contents are not compared.
        if (bFolder && !item.bLink) WalkOld(strHost, strPath, items, unnamed, problems);
    }
}

// Tries the entry's own kind first, then the other kind, so that a file that became a folder (or
// the reverse) is still found and the caller can report it. The item is marked matched even then,
// so it is not also reported as dropped. A folder's path must end with its backslash, which the
// substr removes. The pointer stays valid because std::map never moves its elements.
const OldItem* FindOld(std::map<std::string, OldItem>& items, const std::string& strPath, bool bFolder) {
    const std::string strFolded = FoldCp932Case(strPath);
    // The other kind under the same name: a folder "x\" and a file "x".
    const std::string strOther = bFolder ? strFolded.substr(0, strFolded.size() - 1) : strFolded + "\\";
    auto found = items.find(strFolded);
    if (found == items.end()) found = items.find(strOther);
    if (found == items.end()) return nullptr;
    found->second.bMatched = true;
    return &found->second;
}

// The folder holding a file's path, with its backslash, or empty at the top.
std::string ParentOf(const std::string& strPath) { return strPath.substr(0, AfterLastSeparator(strPath, strPath.size())); }

}  // namespace

// Problems from both walks gather in diff.problems; the caller decides whether an update can be
// made at all.
ReleaseDiff DiffReleases(const std::string& strOld, const std::string& strNew, AmountMode mode,
                         const DiffProgress& progress) {
    ReleaseDiff diff;
    std::vector<TreeEntry> entries;
    CollectTree(strNew, mode, std::string(), entries, diff.problems);
    std::map<std::string, OldItem> oldItems;
    std::vector<std::string> unnamed;
    WalkOld(strOld, std::string(), oldItems, unnamed, diff.problems);

    // Each new file's host path and size, and from them the totals: the files in both
    // releases, and the bytes of those whose sizes agree.
    DiffCounts counts = {0, 0, 0, 0};
    std::vector<std::string> newHosts(entries.size());
    std::vector<uint64_t> newSizes(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        newHosts[i] = HostPathOfEntry(strNew, entries[i].strPath);
        if (entries[i].bFolder) continue;
        KindOfPath(newHosts[i], &newSizes[i]);
        // Totals are gathered only when someone listens.
        if (!progress) continue;
        // A plain lookup, not FindOld: this pass must not mark anything matched.
        const auto found = oldItems.find(FoldCp932Case(entries[i].strPath));
        if (found == oldItems.end() || found->second.kind != ITEM_FILE) continue;
        ++counts.nTotalFiles;
        // Both files are read side by side, so two 1,000-byte files of equal size add 2,000 to the
        // total; files of different sizes are never read and add nothing.
        if (newSizes[i] == found->second.nSize) counts.nTotalBytes += 2 * newSizes[i];
    }
    if (progress) progress(counts);
    std::vector<Change> candidates;
    std::set<std::string> neededFolders;  // folded paths of folders holding a taken file
    for (size_t i = 0; i < entries.size(); ++i) {
        const TreeEntry& entry = entries[i];
        const OldItem* pOld = FindOld(oldItems, entry.strPath, entry.bFolder);
        const std::string& strNewHost = newHosts[i];
        // A kind change is a problem, and the entry is neither compared nor taken.
        if (pOld != nullptr && (pOld->kind == ITEM_FOLDER) != entry.bFolder) {
            diff.problems.push_back(Quoted(pOld->strPath) + " is a " + (entry.bFolder ? "file" : "folder") +
                                    " in --old and " + Quoted(entry.strPath) + " a " +
                                    (entry.bFolder ? "folder" : "file") +
                                    " in --new; the program cannot turn one into the other");
            continue;
        }
        // An old item that is neither file nor folder cannot be replaced by a file or a folder.
        if (pOld != nullptr && pOld->kind != ITEM_FILE && pOld->kind != ITEM_FOLDER) {
            diff.problems.push_back(Quoted(pOld->strPath) + " in --old is neither a file nor a folder");
            continue;
        }
        if (pOld != nullptr && pOld->strPath != entry.strPath) {
            diff.warnings.push_back(Quoted(entry.strPath) + " in --new is " + Quoted(pOld->strPath) +
                                    " in --old: names that differ only in case are one name on Windows, and an "
                                    "install keeps the spelling it has");
        }
        if (entry.bFolder) {
            candidates.push_back(
                Change{entry, pOld == nullptr ? CHANGE_NEW_FOLDER : CHANGE_FOLDER, std::string(), std::string()});
            continue;
        }
        ChangeKind kind = CHANGE_NEW_FILE;
        if (pOld != nullptr) {
            bool bSame = false;
            // Only files of equal size are read; a size difference leaves bSame false, so the file
            // counts as changed without reading either copy.
            if (newSizes[i] == pOld->nSize) {
                std::string strError;
                uint64_t nRead = 0;
                // A failed comparison is a problem; the file is neither counted nor taken.
                if (!SameHostContents(pOld->strHostPath, strNewHost, bSame, strError, &nRead)) {
                    diff.problems.push_back("cannot compare " + Quoted(entry.strPath) + ": " + strError);
                    continue;
                }
                counts.nBytes += nRead;
            }
            ++counts.nFiles;
            // Reports every 64 compared files, besides the calls before and after this loop.
            if (progress && counts.nFiles % 64 == 0) progress(counts);
            if (bSame) {
                ++diff.nUnchanged;
                continue;
            }
            kind = CHANGE_CHANGED_FILE;
        }
        // Only the direct parent is recorded; a root file's parent is the empty string, which
        // matches no folder entry.
        neededFolders.insert(FoldCp932Case(ParentOf(entry.strPath)));
        candidates.push_back(Change{entry, kind, strNewHost, kind == CHANGE_CHANGED_FILE ? pOld->strHostPath : ""});
    }
    if (progress) progress(counts);

    // New folders are always kept and candidates keep build's order; a folder in both releases is
    // kept only when it directly holds a taken file.
    for (const Change& change : candidates) {
        if (change.kind == CHANGE_FOLDER && neededFolders.count(FoldCp932Case(change.entry.strPath)) == 0) continue;
        diff.changes.push_back(change);
    }
    // The map is ordered by folded key, so dropped paths come out in that order.
    for (const auto& item : oldItems) {
        if (item.second.bMatched) continue;
        if (item.second.kind == ITEM_FILE || item.second.kind == ITEM_FOLDER) {
            diff.dropped.push_back(item.second.strPath);
        } else {
            diff.warnings.push_back(Quoted(item.second.strPath) + " is only in --old; the update cannot remove it");
        }
    }
    // Names without a code page 932 form were never indexed, so they are warned about here rather
    // than dropped.
    for (const std::string& strName : unnamed) {
        diff.warnings.push_back("'" + strName + "' is only in --old; the update cannot remove it");
    }
    return diff;
}
