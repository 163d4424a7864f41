// Conversion between Windows-form paths in the system code page and the
// file system's UTF-8 paths, for the POSIX implementation of the services.
#pragma once

#include <string>

#include "winapi.h"

// Code page bytes -> UTF-8; a backslash that is a character of its own
// becomes '/', a leading drive ("C:") is dropped since every drive maps to
// the file system's root. False, with the last error ERROR_INVALID_NAME, when
// the name has bytes the code page cannot convert or whose UTF-8 does not
// convert back to the same bytes.
bool ToNativePath(LPCSTR pszPath, std::string& strNative);

// UTF-8 -> code page bytes with backslash separators. False, with the last
// error ERROR_INVALID_NAME, when the name has no exact form in the code page
// (its bytes would not convert back to the same UTF-8).
bool FromNativePath(const std::string& strNative, std::string& strPath);

// Text in the system code page -> UTF-8, for showing it on a terminal;
// unconvertible bytes make it false.
bool CodePageToUtf8(const std::string& strText, std::string& strUtf8);
// The way back: UTF-8 -> the system code page; false when a character has
// no form there.
bool Utf8ToCodePage(const std::string& strUtf8, std::string& strText);

// iconv's name for a code page ("CP932", "UTF-8").
std::string CodePageCharset(UINT nCodePage);

// The system code page for a locale name such as "ja_JP.UTF-8", as Wine
// derives it; 932 when the name gives no language ("", "C", "POSIX").
UINT CodePageOfLocale(const char* pszLocale);
