/*
 * Checks a loaded update manifest before anything is installed from it. The header's text fields
 * must end inside their arrays. Each entry's path must be nonempty, short enough, relative, free
 * of colons and parent components, and must not name one of the program's own files. Paths are
 * scanned byte by byte through ByteTypeAt, so the second byte of a double-byte character is never
 * taken for a separator or a colon.
 */
#include "validate.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "file_names.h"
#include "manifest_format.h"
#include "path.h"

namespace {

// Length of psz within nMax bytes; a result of nMax means no NUL was found in them, which callers
// treat as unterminated text.
size_t BoundedLength(const char* psz, size_t nMax) {
    const void* pNul = std::memchr(psz, '\0', nMax);
    return pNul == nullptr ? nMax : static_cast<size_t>(static_cast<const char*>(pNul) - psz);
}

bool IsSingle(const char* psz, size_t i, char c) {
    // Only a single-byte character counts, so the second byte of a double-byte character that
    // happens to equal c is not matched.
    return psz[i] == c && ByteTypeAt(psz, static_cast<unsigned int>(i)) == BYTE_SINGLE;
}

bool IsSeparator(const char* psz, size_t i) {
    return IsSingle(psz, i, '\\') || IsSingle(psz, i, '/');
}

// Windows drops trailing dots and spaces from a name, so ".. " and "..." also
// climb to the parent; any component of only dots and spaces with two or more
// dots is refused.
bool IsParentComponent(const char* psz, size_t nBegin, size_t nEnd) {
    // A single "." (one dot), an empty component between two separators and "a.." (which holds a
    // letter) all pass.
    int nDots = 0;
    for (size_t i = nBegin; i < nEnd; ++i) {
        if (psz[i] == '.') {
            ++nDots;
        } else if (psz[i] != ' ') {
            return false;
        }
    }
    return nDots >= 2;
}

bool SameLetters(const char* psz, size_t n, const char* pszName) {
    if (std::strlen(pszName) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(psz[i])) != std::tolower(static_cast<unsigned char>(pszName[i]))) {
            return false;
        }
    }
    return true;
}

// "~u", six hex digits, ".tmp" or ".bak", in any case.
bool IsStepFileName(const char* psz, size_t n) {
    // The name must be exactly 12 bytes: "~U00fF3a.BAK" passes, while "~u00ff3.tmp" (11 bytes)
    // does not.
    if (n != 12 || psz[0] != '~' || std::tolower(static_cast<unsigned char>(psz[1])) != 'u') return false;
    for (size_t i = 2; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(psz[i]))) return false;
    }
    return SameLetters(psz + 8, 4, ".tmp") || SameLetters(psz + 8, 4, ".bak");
}

}  // namespace

bool NamesProgramsOwnFile(const char* psz, size_t n) {
    // A folder's final separator is dropped first, so "sub\" is judged as "sub".
    if (n > 0 && IsSeparator(psz, n - 1)) --n;
    size_t nComponent = 0;
    bool bTop = true;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && !IsSeparator(psz, i)) continue;
        const char* pName = psz + nComponent;
        const size_t nName = i - nComponent;
        if (IsStepFileName(pName, nName)) return true;
        // The uninstall manifest, release record and journal count only as the whole path, a
        // single component in the install folder; one level down, bTop is already false and the
        // same name passes.
        if (bTop && i == n) {
            for (const char* pszOwn : {UNINSTALL_MANIFEST_NAME, RELEASE_RECORD_NAME, JOURNAL_NAME}) {
                if (SameLetters(pName, nName, pszOwn)) return true;
            }
        }
        bTop = false;
        nComponent = i + 1;
    }
    return false;
}

bool RecordsFit(uint64_t nFileLength, uint32_t nHeaderSize, uint32_t nCount) {
    // Checked first, so the subtraction below cannot wrap; the product is taken in 64 bits, so a
    // count near UINT32_MAX cannot overflow it.
    if (nFileLength < nHeaderSize) return false;
    const uint64_t nBytes = static_cast<uint64_t>(nCount) * FILE_ENTRY_SIZE;
    // Sizes are 32-bit, as on the 32-bit program, in every build.
    return nBytes <= nFileLength - nHeaderSize && nBytes <= UINT32_MAX;
}

HeaderProblem CheckUpdateHeader(const UpdateHeader& header) {
    const size_t nText = sizeof header.szProductName;
    // Each text must have a NUL inside nText bytes before strlen may be used on the product name
    // below.
    if (BoundedLength(header.szProductName, nText) == nText ||
        BoundedLength(header.szRegistryKey, nText) == nText ||
        BoundedLength(header.szRegistryValue, nText) == nText) {
        return HEADER_UNTERMINATED_TEXT;
    }
    if (std::strlen(header.szProductName) > MAX_PRODUCT_NAME) return HEADER_PRODUCT_TOO_LONG;
    return HEADER_OK;
}

PathProblem CheckUpdatePath(const FileEntry& entry) {
    const size_t n = BoundedLength(entry.szPath, sizeof entry.szPath);
    if (n == sizeof entry.szPath) return PATH_UNTERMINATED;
    const PathProblem problem = CheckRelativePath(entry.szPath, n, MAX_RELATIVE_PATH);
    // The own-file check runs only on an otherwise valid path, so any earlier problem is the one
    // reported.
    if (problem == PATH_OK && NamesProgramsOwnFile(entry.szPath, n)) return PATH_PROGRAMS_OWN;
    return problem;
}

PathProblem CheckRelativePath(const char* psz, size_t n, size_t nMax) {
    // Checks run cheapest first: empty, too long, leading separator, then one left-to-right scan
    // in which a colon or a parent component decides, whichever comes first; for example "a\..\b"
    // closes ".." at the second separator and returns PATH_PARENT.
    if (n == 0) return PATH_EMPTY;
    if (n > nMax) return PATH_TOO_LONG;
    if (IsSeparator(psz, 0)) return PATH_ABSOLUTE;
    size_t nComponent = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && IsSingle(psz, i, ':')) return PATH_COLON;
        if (i == n || IsSeparator(psz, i)) {
            if (IsParentComponent(psz, nComponent, i)) return PATH_PARENT;
            nComponent = i + 1;
        }
    }
    return PATH_OK;
}

bool EndsWithTrailBackslash(const char* psz, size_t n) {
    // At least 2 bytes leave room for the lead byte; a single-byte backslash at the end, a
    // folder's separator, is not matched.
    return n >= 2 && psz[n - 1] == '\\' && ByteTypeAt(psz, static_cast<unsigned int>(n - 1)) == BYTE_TRAIL;
}

const char* ListedNameProblem(const char* psz, size_t n) {
    if (!EndsWithTrailBackslash(psz, n)) return nullptr;
    return "ends with a double-byte character whose second byte is 0x5C (a backslash byte); the program would take "
           "the file for a folder";
}

const char* DescribePathProblem(PathProblem problem) {
    switch (problem) {
        case PATH_OK: return "ok";
        case PATH_UNTERMINATED: return "the path has no terminating NUL within its 260 bytes";
        case PATH_EMPTY: return "the path is empty";
        case PATH_TOO_LONG: return "the path is longer than 246 bytes";
        case PATH_ABSOLUTE: return "the path is absolute (it begins with a separator)";
        case PATH_COLON: return "the path holds a colon (a drive or stream name)";
        case PATH_PARENT: return "the path has a '..' component";
        case PATH_PROGRAMS_OWN:
            return "the path names a file the updater keeps for itself (the uninstall manifest, the release record, "
                   "the journal, or a ~u######.tmp/.bak name)";
    }
    return "unknown problem";
}

const char* DescribeHeaderProblem(HeaderProblem problem) {
    switch (problem) {
        case HEADER_OK: return "ok";
        case HEADER_UNTERMINATED_TEXT: return "a header text has no terminating NUL within its 128 bytes";
        case HEADER_PRODUCT_TOO_LONG: return "the product name is longer than 60 bytes";
    }
    return "unknown problem";
}
