// Whether a bundle folder (Updateinf.dat, data/) would install, judged as the
// program reads and installs it: what check says, and what sign asks before
// it signs.
#pragma once

#include <cstddef>
#include <string>

#include "images.h"
#include "options.h"

struct BundleJudgement {
    bool bManifest = false;  // Updateinf.dat was read and the program would load it
    UpdateImage image;       // its header and entries when bManifest
    size_t nFolders = 0;     // directory entries among them
    size_t nErrors = 0;
    size_t nWarnings = 0;
};

// Judges strBundle. Each error and warning goes to report as it is found
// ("error: ..." or "warning: ..."): a missing or refused Updateinf.dat, a
// file entry without its source (unless a patch record of Updateinf.sig
// makes it), a folder that no entry makes before its files, and so on;
// warnings for what installs all the same (unlisted data files and patches,
// names matched only regardless of case, repeated entries). Patches
// themselves are held against their records by the catalog's check.
BundleJudgement JudgeBundle(const std::string& strBundle, const CommandReport& report);
