// What the run's log needs of the system: its file, texts in UTF-8 whatever
// the system's code page (and back, for the few that windows show), the
// time, and a way to tell whoever started the run that the log failed. One
// implementation over Win32 (platform/win32), one over POSIX.
#pragma once

#include <cstdint>
#include <string>

#include "winapi.h"

// The log's file as the system holds it; each implementation has its own.
struct LogFile;

// Opens strPath (code page bytes) for appending, creating the file when it
// is missing; others may read and write it meanwhile. Every write lands at
// the end of the file as it is then, so runs that share a log never write
// over each other's lines. A link in the file's place (natively a symbolic
// link, on Windows any reparse point) is refused, not followed, so that a
// link planted in a shared folder cannot send the log into another file: it
// is left as it was, with ERROR_CANT_RESOLVE_FILENAME. Null, with the last
// error, when the file cannot be opened.
LogFile* OpenLogFile(const std::string& strPath);
// Appends strBytes at the end of the file; false, with the last error, when
// the system did not take all of them.
bool AppendToLogFile(LogFile* pFile, const std::string& strBytes);
// Closes the file (null: nothing to close). False, with the last error, when
// the system reported an error on closing: lines written may be lost.
bool CloseLogFile(LogFile* pFile);

// Tells whoever started the run what went wrong with its log, strUtf8 being
// the reason ("cannot be opened: error 3 (...)"). Natively the program's
// entry says it on standard error once the run is over; a Windows program
// with windows has no standard error, and there the exit code and the
// missing lines have to say it.
void ReportLogFailure(const std::string& strUtf8);

// A path in the program's form (code page bytes) as the system's users name
// it, UTF-8: on Windows the same path; natively the file system's own
// (C:\opt\product\app becomes /opt/product/app). False when it has none.
bool ShownPathUtf8(const std::string& strPath, std::string& strUtf8);

// Where HKEY_CURRENT_USER is kept, for the log, UTF-8: natively "the
// registry file '<path>'"; empty on Windows, where it is the system's own.
std::string UserRegistryLocation();

// Text in the system code page as UTF-8; false (strUtf8 then unspecified)
// for bytes that the code page does not define.
bool CodePageTextToUtf8(const std::string& strText, std::string& strUtf8);
// The way back, for UTF-8 that the program shows in its windows (a release's
// label); false (strText then unspecified) when a character has no form in
// the code page or strUtf8 is no UTF-8.
bool Utf8ToCodePageText(const std::string& strUtf8, std::string& strText);

// The system's description of an error code, UTF-8, on one line; empty when
// the system has none.
std::string SystemErrorText(DWORD dwError);

// The local time now, "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

// Milliseconds on a clock that only moves forward, for how long steps take.
uint64_t MonotonicMilliseconds();
