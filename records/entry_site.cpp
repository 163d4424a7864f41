#include "entry_site.h"

#include <cstring>

#include "file_services.h"
#include "manifest_format.h"
#include "path.h"
#include "winapi.h"

namespace {

PlacedKind KindOf(DWORD dwAttributes) {
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return PLACED_NOTHING;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLACED_FOLDER : PLACED_FILE;
}

// Whether a file (anything but a folder) stands at one of the folders that
// szDest names below the install folder, the last one excluded.
bool FileOnFolderPath(const char* szDest, size_t nInstall) {
    char szWay[MAX_PATH];
    std::strcpy(szWay, szDest);
    const size_t nLength = std::strlen(szWay);
    for (size_t i = nInstall; i + 1 < nLength; ++i) {
        if (szWay[i] != '\\' || ByteTypeAt(szWay, static_cast<unsigned int>(i)) != BYTE_SINGLE) continue;
        szWay[i] = '\0';
        const bool bFile = KindOf(GetFileAttributesA(szWay)) == PLACED_FILE;
        szWay[i] = '\\';
        if (bFile) return true;
    }
    return false;
}

}  // namespace

EntrySite ProbeEntrySite(const FileEntry& entry, const char* szInstallDir, const char* szDest, const char* szSource,
                         const CHeldWay& way, const KnownSite& known) {
    EntrySite site = {};
    // Only the way from the install folder counts: what lies above it is the
    // install folder's own (ConfineChangesTo).
    if (way.ThroughUntrustedLink()) {
        site.bWayIsLink = true;
        return site;
    }
    char szPath[MAX_PATH];
    std::strcpy(szPath, szDest);
    const size_t nLength = std::strlen(szPath);
    if (IsDirectoryEntry(entry)) {
        // The folder itself, asked without its own final separator.
        if (nLength > 1 && szPath[nLength - 1] == '\\' &&
            ByteTypeAt(szPath, static_cast<unsigned int>(nLength - 1)) == BYTE_SINGLE) {
            szPath[nLength - 1] = '\0';
        }
        site.destination = KindOf(GetFileAttributesA(szPath));
        site.bFileOnFolderPath = FileOnFolderPath(szDest, std::strlen(szInstallDir));
        site.bParentFolderExists = true;
        site.bFolderWritable = true;
        return site;
    }
    const DWORD dwDestination = GetFileAttributesA(szDest);
    site.destination = KindOf(dwDestination);
    site.bDestinationIsLink = dwDestination != INVALID_FILE_ATTRIBUTES && (dwDestination & FILE_ATTRIBUTE_REPARSE_POINT);
    site.bDestinationReadOnly = site.destination == PLACED_FILE && (dwDestination & FILE_ATTRIBUTE_READONLY);
    site.source = known.bSourceOpen ? PLACED_FILE : KindOf(GetFileAttributesA(szSource));
    if (known.bFolderTakesFiles) {
        site.bParentFolderExists = true;
        site.bFolderWritable = true;
        return site;
    }
    // The folder that holds it; at a drive's root, the root itself.
    StripFileName(szPath);
    const size_t nFolder = std::strlen(szPath);
    if (nFolder > 0 && szPath[nFolder - 1] == ':') AddTrailingBackslash(szPath);
    site.bParentFolderExists = KindOf(GetFileAttributesA(szPath)) == PLACED_FOLDER;
    site.bFolderWritable = site.bParentFolderExists && FolderTakesNewFiles(szPath);
    return site;
}
