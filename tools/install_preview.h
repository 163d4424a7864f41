// What running a bundle would do to an install, decided by the program's own
// rule (install_plan.h) over each site's facts probed as the copier probes
// them (entry_site.h), and by its own merge (UninstallMerge).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install_plan.h"
#include "manifest.h"
#include "patch_choice.h"
#include "release_decision.h"
#include "removals.h"
#include "update_verification.h"

struct PreviewEntry {
    size_t nIndex;
    std::string strPath;  // code page 932
    EntryOutcome outcome;
    uint64_t nOldSize;    // a replaced or identical file's size before
    uint64_t nNewSize;    // a file's size after
    bool bFromPatch;      // made by its patch from the installed file
};

// What makes a file that has a patch record (patch_choice.h).
struct PreviewPatch {
    size_t nIndex;        // the entry's
    uint32_t nFile;       // among the catalog's files
    std::string strPath;  // code page 932
    PatchUse use;
};

struct PreviewRemoval {
    std::string strPath;  // code page 932, as the catalog has it
    RemovalOutcome outcome;
};

struct UninstallCounts {
    uint32_t dwEntryCount;
    uint32_t dwAddedCount;
    int32_t lTotalAmount;
};

struct InstallPreview {
    // The program's judgement of the install's keys and the update's catalog
    // (update_verification.h), when it gets that far.
    bool bVerified = false;
    UpdateVerification verification;
    // The program's judgement of the installed release and the update's
    // (release_decision.h), when it gets that far.
    bool bReleaseJudged = false;
    ReleaseJudgement release;
    // What makes each file that has a patch record, decided by the program's
    // own rule next, when the catalog has any.
    std::vector<PreviewPatch> patches;
    std::vector<PreviewEntry> entries;  // every entry, or those up to the first that fails
    std::vector<PreviewRemoval> removals;  // after every entry installs, in the order they run
    bool bInstalled = false;            // every entry would install, every removal too, and the record be written
    std::vector<FileEntry> gained;      // records the uninstall manifest would gain, in order
    UninstallCounts before = {};
    UninstallCounts after = {};
};

// Previews strBundle (Updateinf.dat, data\) over strInstall with the
// uninstall manifest strUninstall (empty: Uninstallinf.dat in strInstall).
// False with the program's reason when it would stop before installing
// anything (no usable update manifest, the product not installed as it
// reads it, an update it refuses: "would refuse: <why>", also a patched
// file that neither its patch nor a full copy can make, or the release
// already installed: "already installed"); nothing is changed on disk either
// way.
bool PreviewInstall(const std::string& strBundle, const std::string& strInstall, const std::string& strUninstall,
                    InstallPreview& preview, std::string& strReason);

