// What the run's log needs of the system: texts in UTF-8, whatever the
// system's code page, and the time. One implementation over Win32
// (platform/win32), one over POSIX.
#pragma once

#include <cstdint>
#include <string>

#include "winapi.h"

// Text in the system code page as UTF-8; false (strUtf8 then unspecified)
// for bytes that the code page does not define.
bool CodePageTextToUtf8(const std::string& strText, std::string& strUtf8);

// The system's description of an error code, UTF-8, on one line; empty when
// the system has none.
std::string SystemErrorText(DWORD dwError);

// The local time now, "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

// Milliseconds on a clock that only moves forward, for how long steps take.
uint64_t MonotonicMilliseconds();
