// Folder listing with opendir/readdir; names are taken as UTF-8.
#include "folder_walk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "cp932_text.h"

namespace {

// stat follows links, so the kind, size and permissions describe the target. When stat fails,
// lstat tells a dangling link (ITEM_OTHER) from a name that is not there. The size is written only
// for regular files; the permissions are written for any existing target.
ItemKind KindAndPermissions(const std::string& strPath, uint64_t* pnSize, uint32_t* pnPermissions) {
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0) {
        struct stat stLink;
        // A link whose target is missing is there, but is no file.
        return lstat(strPath.c_str(), &stLink) == 0 ? ITEM_OTHER : ITEM_MISSING;
    }
    if (pnPermissions != nullptr) *pnPermissions = static_cast<uint32_t>(st.st_mode & 0777);
    if (S_ISDIR(st.st_mode)) return ITEM_FOLDER;
    if (!S_ISREG(st.st_mode)) return ITEM_OTHER;
    if (pnSize != nullptr) *pnSize = static_cast<uint64_t>(st.st_size);
    return ITEM_FILE;
}

}  // namespace

ItemKind KindOfPath(const std::string& strPath, uint64_t* pnSize) { return KindAndPermissions(strPath, pnSize, nullptr); }

bool ListFolder(const std::string& strFolder, std::vector<FolderItem>& items, std::string& strError) {
    items.clear();
    DIR* pDir = opendir(strFolder.c_str());
    if (pDir == nullptr) {
        strError = std::strerror(errno);
        return false;
    }
    // Joins the folder and each entry name with exactly one slash.
    const std::string strPrefix = (!strFolder.empty() && strFolder.back() == '/') ? strFolder : strFolder + "/";
    for (;;) {
        // readdir returns null both at the end and on an error. Only errno, cleared before each
        // call, tells the two apart.
        errno = 0;
        const dirent* pEntry = readdir(pDir);
        if (pEntry == nullptr) break;
        const std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..") continue;
        FolderItem item;
        item.strUtf8Name = strName;
        item.nSize = 0;
        item.nPermissions = 0;
        // A name with no code page 932 form is still listed, with strName empty, and the sort puts
        // it after the others.
        item.bInCodePage = Utf8ToCp932(strName, item.strName);
        if (!item.bInCodePage) item.strName.clear();
        item.kind = KindAndPermissions(strPrefix + strName, &item.nSize, &item.nPermissions);
        struct stat stLink;
        // Needs a separate lstat because KindAndPermissions followed the link.
        item.bLink = lstat((strPrefix + strName).c_str(), &stLink) == 0 && S_ISLNK(stLink.st_mode);
        items.push_back(item);
    }
    const int nError = errno;
    closedir(pDir);
    if (nError != 0) {
        strError = std::strerror(nError);
        // On a read error the partial list is dropped, so a caller never gets half a folder.
        items.clear();
        return false;
    }
    SortFolderItems(items);
    return true;
}
