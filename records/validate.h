// Checks of a loaded update manifest, shared by the program and the vendor
// tool. Each says whether the program would install from it safely.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileEntry;
struct UpdateHeader;

// Longest relative path: the status line "<path>をコピー中..." must fit 260 bytes.
const uint32_t MAX_RELATIVE_PATH = 246;

enum PathProblem {
    PATH_OK = 0,
    PATH_UNTERMINATED,  // no NUL inside the 260 bytes
    PATH_EMPTY,
    PATH_TOO_LONG,      // over MAX_RELATIVE_PATH bytes
    PATH_ABSOLUTE,      // leading backslash or slash
    PATH_COLON,         // a drive or a stream name
    PATH_PARENT,        // a ".." component
    PATH_PROGRAMS_OWN,  // names a file of the program's own (NamesProgramsOwnFile)
};

enum HeaderProblem {
    HEADER_OK = 0,
    HEADER_UNTERMINATED_TEXT,  // a text field without NUL inside its array
    HEADER_PRODUCT_TOO_LONG,   // over MAX_PRODUCT_NAME bytes
};

// Whether a manifest of nCount records fits in a file of nFileLength bytes
// after a header of nHeaderSize bytes, their size in bytes within 32 bits.
bool RecordsFit(uint64_t nFileLength, uint32_t nHeaderSize, uint32_t nCount);

HeaderProblem CheckUpdateHeader(const UpdateHeader& header);
PathProblem CheckUpdatePath(const FileEntry& entry);
// The same rules for the n bytes at psz (no NUL among them), at most nMax;
// CheckUpdatePath also refuses the program's own files (PATH_PROGRAMS_OWN).
PathProblem CheckRelativePath(const char* psz, size_t n, size_t nMax);

// Whether the n bytes at psz, a relative path that obeys the rules above,
// name a file that the program keeps for itself: the uninstall manifest, the
// release record or the run's journal in the install folder, or, at any
// depth, a name of the form the run gives its copies and backups ("~u", six
// hex digits, ".tmp" or ".bak"; any case). A folder's final separator is
// not part of the name. The vendor's keys are no such file.
bool NamesProgramsOwnFile(const char* psz, size_t n);

// Whether the n bytes at psz end with a double-byte character whose second
// byte is 0x5C (a backslash byte), as 表 (0x95 0x5C) does, under the active
// code page (932 in the vendor's tool).
bool EndsWithTrailBackslash(const char* psz, size_t n);

// The one name rule for a file that the program installs or removes: why
// the n bytes at psz, a relative path (a folder's ending with its
// separator), cannot be listed in a manifest and so cannot be removed by a
// catalog either, or nullptr. The program takes a path whose last byte is
// 0x5C for a folder's, so a file may not end with 表. The text follows
// "the name" or the path it is about: "ends with ...".
const char* ListedNameProblem(const char* psz, size_t n);

// A short English description of a problem, for the vendor tool.
const char* DescribePathProblem(PathProblem problem);
const char* DescribeHeaderProblem(HeaderProblem problem);
