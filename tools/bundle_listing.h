// What a zip of a bundle folder holds, and what keeps it from being zipped:
// the program, Updateinf.dat, Updateinf.sig when there is one, the data
// files Updateinf.dat lists with the folders they are in, and the patches
// Updateinf.sig lists. Every name must be one build would list; a link is
// never taken, nor followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program_image.h"

struct BundleItem {
    std::string strHostPath;
    std::string strUtf8Name;   // in the archive: '/' between folders, a folder's ending with one
    std::string strCp932Name;  // the same in code page 932
    bool bFolder;
    bool bProgram;
    uint32_t nPermissions;     // a file's rwx bits as the system has them; 0 where it keeps none
    uint64_t nSize;
};

struct BundleListing {
    std::vector<BundleItem> items;  // the program and manifest files, then data/, each folder before its
                                    // contents, then patches/
    ProgramPlatform platform = PROGRAM_NONE;
    std::vector<std::string> warnings;  // zipped all the same
    std::vector<std::string> problems;  // no zip can be made: each names its item
};

// Lists the bundle folder strBundle. Problems: a link anywhere; a name build
// would refuse; a data file or folder that no entry lists, or a file in
// patches/ that no patch record lists (a warning instead, and stored, with
// bAllowExtra); a file entry without its file, unless a patch makes it; a
// patch file missing or of another size than its record; patches/ beside
// an Updateinf.sig that cannot be read; a manifest the program would
// refuse; a program of one platform under the other's name, or no program
// at all under either; both names at once.
// Warnings: no program; a program with debug information; anything else at
// the top of the bundle, which is left out.
BundleListing ListBundle(const std::string& strBundle, bool bAllowExtra);
