// CRunLog: the log of one run, for administrators who read it after the
// fact: UTF-8 lines, each beginning with the local time, appended to a file
// they name. It never holds the contents of files. A log that is not open
// takes every line and writes nothing, so a run reads the same with or
// without one.
#pragma once

#include <string>

#include "base.h"
#include "log_services.h"
#include "winapi.h"

class CRunLog : public CBase {
public:
    CRunLog();
    // Closes the file; an error reported on closing is the log's failure
    // (see Write), since lines may be lost.
    virtual ~CRunLog();

    // Opens strPath (code page bytes) for appending (OpenLogFile: every line
    // lands at the end, whoever else appends meanwhile; a link there is
    // refused, never followed), creating the file when it is missing; others
    // may read and write it meanwhile. False, and the log stays closed, when
    // it cannot be opened; the reason is then reported to whoever started the
    // run (ReportLogFailure).
    bool Open(const std::string& strPath);
    bool IsOpen() const { return m_pFile != nullptr; }

    // Appends "<time> <text>" and a line end; strUtf8 is UTF-8. A failed
    // write never changes the course of an update, nor the last error: the
    // first one is reported to whoever started the run, and later lines are
    // still tried.
    void Write(const std::string& strUtf8);

    // Code page text for a line: UTF-8, quoted; bytes that the code page
    // does not define are shown as \xNN.
    static std::string Quote(const char* pszText);
    // A path of the system, as its users name it (log_services.h: natively
    // the file system's own path), quoted; as Quote where it has no such name.
    static std::string QuotePath(const char* pszPath);
    // "error N (the system's text)"; for a file that another program holds
    // (a sharing or lock violation), "(in use by another program)".
    static std::string Error(DWORD dwError);

private:
    // Reports the first failure of the open log, with the last error.
    void Failed(const char* pszWhat);

    LogFile* m_pFile;
    bool m_bFailed;
};
