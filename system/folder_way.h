// The way to the folder of one path after another (CHeldWay), held once for
// paths that follow each other in one folder: a run that visits many files
// of a folder reaches it once and acts on each in the folder it reached.
#pragma once

#include <memory>
#include <string>

#include "file_services.h"

class CFolderWay {
public:
    CFolderWay() = default;
    CFolderWay(const CFolderWay&) = delete;
    CFolderWay& operator=(const CFolderWay&) = delete;

    // The way to pszPath, a file's path (no final backslash): the one taken
    // for the last path when pszPath lies in the same folder, else one taken
    // anew. One that could not be held (a folder missing, a link that is not
    // trusted) stands for its folder too, until Release; one held stays held
    // while its holders keep it.
    std::shared_ptr<CHeldWay> To(LPCSTR pszPath);
    // Lets the kept way go, before a folder on it is changed.
    void Release();

private:
    std::string m_strFolder;
    std::shared_ptr<CHeldWay> m_way;
};
