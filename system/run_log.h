// CRunLog: the log of one run, for administrators who read it after the
// fact: UTF-8 lines, each beginning with the local time, appended to a file
// they name. It never holds the contents of files. A log that is not open
// takes every line and writes nothing, so a run reads the same with or
// without one.
#pragma once

#include <string>

#include "base.h"
#include "winapi.h"

class CRunLog : public CBase {
public:
    CRunLog();
    virtual ~CRunLog();

    // Opens strPath (code page bytes) for appending, creating the file when
    // it is missing; others may read and write it meanwhile. False, and the
    // log stays closed, when it cannot be opened.
    bool Open(const std::string& strPath);
    bool IsOpen() const { return m_hFile != nullptr; }

    // Appends "<time> <text>" and a line end; strUtf8 is UTF-8. A failed
    // write is ignored: the log never changes the course of an update.
    void Write(const std::string& strUtf8);

    // Code page text for a line: UTF-8, quoted; bytes that the code page
    // does not define are shown as \xNN.
    static std::string Quote(const char* pszText);
    // "error N (the system's text)".
    static std::string Error(DWORD dwError);

    HANDLE m_hFile;
};
