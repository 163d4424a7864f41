#include "install_plan.h"

#include <cstring>

#include "manifest.h"
#include "path.h"
#include "temp_file.h"
#include "winapi.h"

void CopyFolderFor(const char* szDest, const char* szInstallDir, char (&szFolder)[MAX_PATH]) {
    const size_t nDest = strnlen(szDest, MAX_PATH - 1);
    std::memcpy(szFolder, szDest, nDest);
    szFolder[nDest] = '\0';
    AddTrailingBackslash(StripFileName(szFolder));
    const size_t nInstall = std::strlen(szInstallDir);
    size_t nFolder = std::strlen(szFolder);
    while (!TempNameFits(nFolder) && nFolder > nInstall) {
        szFolder[nFolder - 1] = '\0';
        AddTrailingBackslash(StripFileName(szFolder));
        nFolder = std::strlen(szFolder);
    }
}

EntryOutcome FitEntryPaths(const FileEntry& entry, const char* szInstallDir, const char* szDataDir) {
    const size_t nPath = strnlen(entry.szPath, sizeof entry.szPath);
    const size_t nDestination = std::strlen(szInstallDir) + nPath;
    // InstallEntries joins the destination first, for every entry.
    if (!PathFits(nDestination)) return FAILS_DESTINATION_TOO_LONG;
    if (IsDirectoryEntry(entry)) return OUTCOME_NEW_FILE;
    if (!PathFits(std::strlen(szDataDir) + nPath)) return FAILS_SOURCE_TOO_LONG;
    // The copier makes each copy in the folder that CopyFolderFor chooses.
    char szDest[MAX_PATH];
    std::memcpy(szDest, szInstallDir, nDestination - nPath);
    std::memcpy(szDest + nDestination - nPath, entry.szPath, nPath);
    szDest[nDestination] = '\0';
    char szFolder[MAX_PATH];
    CopyFolderFor(szDest, szInstallDir, szFolder);
    if (!TempNameFits(std::strlen(szFolder))) return FAILS_DESTINATION_TOO_LONG;
    return OUTCOME_NEW_FILE;
}

EntryOutcome PlanEntry(const FileEntry& entry, const EntrySite& site) {
    if (site.bWayIsLink) return FAILS_LINK_ON_THE_WAY;
    if (IsDirectoryEntry(entry)) {
        // CreateDirectoryChain cannot make a folder where a file stands; the
        // copier takes a directory it could not create as a failure.
        if (site.bFileOnFolderPath || site.destination == PLACED_FILE) return FAILS_FILE_IN_THE_WAY;
        return site.destination == PLACED_FOLDER ? OUTCOME_EXISTING_DIRECTORY : OUTCOME_NEW_DIRECTORY;
    }
    // The source is opened first: a missing one leaves the destination alone.
    if (site.source != PLACED_FILE) return FAILS_MISSING_SOURCE;
    // The copy is moved into the destination's folder, which must exist.
    if (!site.bParentFolderExists) return FAILS_NO_FOLDER;
    if (site.destination == PLACED_FOLDER) return FAILS_FOLDER_IN_THE_WAY;
    // The attributes are reset to normal before the copy is moved over the
    // destination, so a read-only file is replaced like any other; only a
    // folder that lets nothing be written (the destination's, where the copy
    // is made) stops it.
    if (!site.bFolderWritable) {
        return site.destination == PLACED_FILE && site.bDestinationReadOnly ? FAILS_READ_ONLY
                                                                             : FAILS_FOLDER_NOT_WRITABLE;
    }
    if (site.destination == PLACED_NOTHING) return OUTCOME_NEW_FILE;
    return site.bSameBytes ? OUTCOME_IDENTICAL_FILE : OUTCOME_REPLACED_FILE;
}

bool IsFailure(EntryOutcome outcome) { return outcome >= FAILS_DESTINATION_TOO_LONG; }

const char* DescribeOutcome(EntryOutcome outcome) {
    switch (outcome) {
        case OUTCOME_NEW_DIRECTORY: return "new directory";
        case OUTCOME_EXISTING_DIRECTORY: return "existing directory";
        case OUTCOME_NEW_FILE: return "new file";
        case OUTCOME_REPLACED_FILE: return "replaced file";
        case OUTCOME_IDENTICAL_FILE: return "identical file";
        case FAILS_DESTINATION_TOO_LONG: return "fails: the destination path is too long (MAX_PATH, 260 bytes)";
        case FAILS_SOURCE_TOO_LONG: return "fails: the source path is too long (MAX_PATH, 260 bytes)";
        case FAILS_MISSING_SOURCE: return "fails: missing source";
        case FAILS_NO_FOLDER: return "fails: its folder does not exist and no entry before it creates it";
        case FAILS_FOLDER_IN_THE_WAY: return "fails: a folder stands where the file must go";
        case FAILS_FILE_IN_THE_WAY: return "fails: a file stands where a folder must go";
        case FAILS_FOLDER_NOT_WRITABLE: return "fails: no file can be written in its folder";
        case FAILS_READ_ONLY: return "fails: a read-only file that cannot be replaced (its folder is not writable)";
        case FAILS_LINK_ON_THE_WAY: return "fails: a link on the way";
    }
    return "?";
}
