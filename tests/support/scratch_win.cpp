/*
 * The Windows part of the scratch helpers, written over the ANSI file API. RemoveTree works
 * depth-first and clears attributes so that read-only entries can go. ListFolder lists a folder
 * with a wildcard search.
 */
#include <algorithm>

#include "support/scratch.h"
#include "winapi.h"

void RemoveTree(const std::string& strPath) {
    const DWORD dwAttributes = GetFileAttributesA(strPath.c_str());
    // A path that does not exist is left alone.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return;
    // Attributes are cleared first, because DeleteFileA and RemoveDirectoryA fail on read-only
    // entries.
    SetFileAttributesA(strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(strPath.c_str());
        return;
    }
    // A link to a folder goes as itself, never through to what it leads to.
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryA(strPath.c_str());
        return;
    }
    WIN32_FIND_DATAA data;
    // The "*" pattern also matches "." and "..". They are skipped below, so the recursion never
    // climbs into the folder itself or its parent.
    HANDLE hFind = FindFirstFileA((strPath + "\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::string strName = data.cFileName;
            if (strName != "." && strName != "..") RemoveTree(strPath + "\\" + strName);
        } while (FindNextFileA(hFind, &data));
        FindClose(hFind);
    }
    // This runs after every child is gone, because RemoveDirectoryA removes only empty folders.
    RemoveDirectoryA(strPath.c_str());
}

uint32_t ProcessId() { return GetCurrentProcessId(); }

std::vector<std::string> ListFolder(const std::string& strPath) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    // A folder that is missing or cannot be listed gives an empty list.
    HANDLE hFind = FindFirstFileA((strPath + "\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::string strName = data.cFileName;
            if (strName != "." && strName != "..") names.push_back(strName);
        } while (FindNextFileA(hFind, &data));
        FindClose(hFind);
    }
    // The names are sorted, so tests see the same order as with the POSIX version.
    std::sort(names.begin(), names.end());
    return names;
}
