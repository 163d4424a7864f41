// Reading a small file of the install or the bundle (a key file, a catalog,
// a release record) whole, once, so that what is judged is what was read.
#pragma once

#include <cstdint>
#include <string>

#include "winapi.h"

enum ReadResult { READ_WHOLE, READ_ABSENT, READ_TOO_LARGE, READ_FAILED };

// Reads the file at szPath of at most nLimit bytes into strBytes; nLength is
// its length. READ_ABSENT only when nothing at all stands at that name: a
// dangling link, a folder or anything else that cannot be opened as a file
// is READ_FAILED, with the system's error in dwError, as is a file that is
// no regular one (which the file services refuse to open, so that a pipe
// cannot stop the run).
ReadResult ReadSmallFile(const char* szPath, uint64_t nLimit, std::string& strBytes, uint64_t& nLength,
                         DWORD& dwError);
