/*
 * Keeps one CHeldWay for the last folder asked for, handing it back while later paths share that
 * folder.
 */
#include "folder_way.h"

#include <cstring>

#include "path.h"

std::shared_ptr<CHeldWay> CFolderWay::To(LPCSTR pszPath) {
    char szFolder[MAX_PATH];
    // A path too long for szFolder gets its own unshared way.
    if (std::strlen(pszPath) >= MAX_PATH) return std::make_shared<CHeldWay>(pszPath);
    ParentDirectory(szFolder, pszPath);
    if (m_way && m_strFolder == szFolder) return m_way;
    m_way = std::make_shared<CHeldWay>(pszPath);
    m_strFolder = szFolder;
    return m_way;
}

void CFolderWay::Release() {
    m_way.reset();
    m_strFolder.clear();
}
