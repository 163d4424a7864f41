// Path helpers for NUL-terminated byte strings in the active code page.
// A backslash separates components only where it is a character of its own,
// never where it is the second byte of a double-byte character.
#pragma once

#include <cstddef>

enum ByteType {
    BYTE_ILLEGAL = -1,
    BYTE_SINGLE = 0,
    BYTE_LEAD = 1,
    BYTE_TRAIL = 2,
};

// Whether a path of nLength bytes fits a MAX_PATH buffer with its NUL: the
// one length rule for every path the program builds.
bool PathFits(size_t nLength);

// Type of the byte at nOffset (at most the string's length) of psz.
int ByteTypeAt(const char* psz, unsigned int nOffset);

// Writes the directory part of pszSource (without its separator) into
// pszDest, which holds at least strlen(pszSource) + 1 bytes; empty when the
// source has no separator beyond its first byte.
char* ParentDirectory(char* pszDest, const char* pszSource);

// Cuts a path of at most 259 bytes to its directory part, in place.
char* StripFileName(char* pszPath);

// Appends one separator unless the path already ends with one; paths shorter
// than 2 bytes stay as they are. The buffer has room for 2 more bytes.
char* AddTrailingBackslash(char* pszPath);

// Whether a path names its place from a root: a drive letter, colon and
// separator (C:\ ...), or a server and a share (\\server\share ...). Anything
// else (empty, app\ ..., C:app, \app) depends on the current folder or drive.
bool IsAbsolutePath(const char* pszPath);

// Asks the system to create every directory along the path, shortest prefix
// first. Failures (existing directories, drives) are ignored; always true.
// A path longer than 259 bytes creates nothing beyond its first 259 bytes.
bool CreateDirectoryChain(const char* pszPath);

// Writes pszHead followed by pszTail into pszOut (nOut bytes; pszOut may be
// pszHead itself). False, with pszOut untouched, when they do not fit.
bool JoinPath(char* pszOut, size_t nOut, const char* pszHead, const char* pszTail);
template <size_t N>
bool JoinPath(char (&szOut)[N], const char* pszHead, const char* pszTail) {
    return JoinPath(szOut, N, pszHead, pszTail);
}
