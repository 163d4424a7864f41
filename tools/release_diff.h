// What changed from one release tree to the next, as an update can carry it.
//
// Files are compared by content, never by date. The update takes the files
// that are new or whose bytes differ, every new folder (empty ones too) and
// the directory entry of each folder that holds a file it takes (the
// program creates no folders for files), all in the order build gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tree.h"

enum ChangeKind {
    CHANGE_NEW_FILE,
    CHANGE_CHANGED_FILE,
    CHANGE_NEW_FOLDER,
    CHANGE_FOLDER,  // in both releases; listed because a file it holds is taken
};

struct Change {
    TreeEntry entry;          // as build lists it from the new release
    ChangeKind kind;
    std::string strNewPath;   // the file in the new release (host path); empty for folders
    std::string strOldPath;   // a changed file's in the old release (host path); empty for the others
};

struct ReleaseDiff {
    std::vector<Change> changes;
    size_t nUnchanged = 0;               // files in both with the same bytes, not taken
    std::vector<std::string> dropped;    // files and folders (ending with a backslash) only in the old release
    std::vector<std::string> warnings;   // the update is made all the same
    std::vector<std::string> problems;   // no update can be made
};

// How far the comparison is: files in both releases compared so far and
// their total; bytes read from both and the most there can be (files of the
// same size are read side by side until they differ).
struct DiffCounts {
    uint64_t nFiles;
    uint64_t nTotalFiles;
    uint64_t nBytes;
    uint64_t nTotalBytes;
};

// Called once the totals are known, then now and then, and at the end.
typedef std::function<void(const DiffCounts& counts)> DiffProgress;

// Compares the trees at strOld and strNew (UTF-8 paths). The new release
// must pass everything build asks of a data folder; each of its refusals is
// a problem, and so is a file that became a folder or the other way round.
// Files and folders found only in the old release are dropped (code page
// 932, as the old tree spells them). Warnings: anything else only in the old
// release, a name there without a code page 932 form, names that differ only
// in case between the two.
ReleaseDiff DiffReleases(const std::string& strOld, const std::string& strNew, AmountMode mode,
                         const DiffProgress& progress);
