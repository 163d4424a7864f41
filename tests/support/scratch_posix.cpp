/*
 * The POSIX part of the scratch helpers. Code-page paths are turned into native paths before the
 * file system is touched, and folder names are turned back the other way.
 */
#include <algorithm>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "native_path_posix.h"
#include "support/scratch.h"

namespace {

int RemoveEntry(const char* pszPath, const struct stat*, int, struct FTW*) {
    // remove deletes files and empty folders alike, so one callback serves both.
    return remove(pszPath);
}

}  // namespace

void RemoveTree(const std::string& strPath) {
    std::string strNative;
    // When the path cannot be converted, or converts to an empty string, nothing is walked.
    if (!ToNativePath(strPath.c_str(), strNative) || strNative.empty()) return;
    // FTW_DEPTH visits a folder's contents before the folder, so each remove finds it empty.
    // FTW_PHYS treats links as themselves and never follows them. nftw keeps at most 16
    // descriptors open.
    nftw(strNative.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

std::vector<std::string> ListFolder(const std::string& strPath) {
    std::vector<std::string> names;
    std::string strNative;
    if (!ToNativePath(strPath.c_str(), strNative)) return names;
    DIR* pDir = opendir(strNative.c_str());
    if (pDir == nullptr) return names;
    while (const struct dirent* pEntry = readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        std::string strInCodePage;
        // Names that cannot be turned back into code-page form are left out of the list.
        if (strName != "." && strName != ".." && FromNativePath(strName, strInCodePage)) names.push_back(strInCodePage);
    }
    closedir(pDir);
    // The names are sorted byte-wise, so the order does not depend on readdir.
    std::sort(names.begin(), names.end());
    return names;
}
