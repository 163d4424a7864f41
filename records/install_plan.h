// What installing an entry does, decided once for the copier and for a
// preview of an install alike: whether the paths built for an entry fit, and
// what the entry does to what stands at its site.
#pragma once

#include <cstddef>

#include "winapi.h"

struct FileEntry;

// Longest program folder (with its backslash) from which RunUpdate can name
// its manifest, and longest install folder (as the registry holds it) from
// which it can name the uninstall manifest; a longer one ends the run with
// the "no update information" or "not installed" message.
const size_t MAX_PROGRAM_FOLDER = 246;
const size_t MAX_INSTALL_FOLDER = 243;

enum EntryOutcome {
    OUTCOME_NEW_DIRECTORY = 0,
    OUTCOME_EXISTING_DIRECTORY,
    OUTCOME_NEW_FILE,
    OUTCOME_REPLACED_FILE,
    OUTCOME_IDENTICAL_FILE,  // replaced by the same bytes
    // The run stops at the first of these:
    FAILS_DESTINATION_TOO_LONG,  // the destination, or its copy, over MAX_PATH
    FAILS_SOURCE_TOO_LONG,       // data folder + path over MAX_PATH
    FAILS_MISSING_SOURCE,        // no file under data\ (a folder there is none either)
    FAILS_NO_FOLDER,             // a file whose folder does not exist: the copier creates none for files
    FAILS_FOLDER_IN_THE_WAY,     // a folder where the file must go
    FAILS_FILE_IN_THE_WAY,       // a file where a folder of a directory entry must go
    FAILS_FOLDER_NOT_WRITABLE,   // the copy cannot be made in the install folder or moved into the destination's
    FAILS_READ_ONLY,             // the same, where a read-only file stands: it cannot be replaced
    FAILS_LINK_ON_THE_WAY,       // a folder on the way is a link that is not trusted (file_services.h)
};

enum PlacedKind { PLACED_NOTHING, PLACED_FILE, PLACED_FOLDER };

// What stands where one entry goes, before it is installed (entry_site.h
// asks the system).
struct EntrySite {
    PlacedKind destination;
    bool bFileOnFolderPath;     // directory entry: a file stands where one of its folders must be
    bool bParentFolderExists;   // file entry: the folder that holds its destination
    bool bDestinationReadOnly;
    bool bFolderWritable;       // files can be made, renamed and replaced in the destination's folder
    PlacedKind source;          // under the data folder
    bool bSameBytes;            // destination and source files hold the same bytes (asked by a preview only)
    bool bDestinationIsLink;    // a link stands at the destination: it is replaced, never followed
    bool bWayIsLink;            // a folder on the way is a link that is not trusted: nothing goes through it
};

// The folder where the copy for szDest (a file under szInstallDir, both
// within MAX_PATH) is made: the destination's own, so that the copy is on its
// volume and gets its folder's permissions; where that folder leaves no room
// for a temporary name (temp_file.h), the nearest folder above it that does,
// the install folder at the farthest. Ends with a backslash.
void CopyFolderFor(const char* szDest, const char* szInstallDir, char (&szFolder)[MAX_PATH]);

// Whether the paths InstallEntries builds for entry from szInstallDir and
// szDataDir (both ending with a backslash, as the driver hands them) fit its
// MAX_PATH buffers: OUTCOME_NEW_FILE when they do, else the failure.
EntryOutcome FitEntryPaths(const FileEntry& entry, const char* szInstallDir, const char* szDataDir);

// What installing the entry does, given what stands at its site.
EntryOutcome PlanEntry(const FileEntry& entry, const EntrySite& site);

bool IsFailure(EntryOutcome outcome);

// The words for an outcome, e.g. "replaced file", "fails: missing source",
// for the preview and the program's log alike.
const char* DescribeOutcome(EntryOutcome outcome);
