// The facts of an entry's site as the system shows them now, asked before
// the entry is installed: by the copier, which then obeys PlanEntry
// (install_plan.h), and by a preview, which adds what earlier entries would
// have made.
#pragma once

#include "install_plan.h"

class CHeldWay;
struct FileEntry;

// What the copier knows of a file entry's site already, so that the system
// is not asked again: its source is open (a file), and the destination's
// folder stood and took new files for the file before it in that folder.
struct KnownSite {
    bool bSourceOpen = false;
    bool bFolderTakesFiles = false;
};

// The site of entry under szInstallDir (ending with a backslash), whose
// destination szDest and, for a file entry, source szSource are the joined
// paths (both within MAX_PATH), with way the caller's hold of szDest's way
// (file_services.h), kept until it has acted on the site. bSameBytes is left false.
EntrySite ProbeEntrySite(const FileEntry& entry, const char* szInstallDir, const char* szDest, const char* szSource,
                         const CHeldWay& way, const KnownSite& known = KnownSite());
