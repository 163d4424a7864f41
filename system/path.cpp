/*
 * Handles backslash-separated paths in the active code page, deciding at each backslash whether it
 * stands alone or ends a double-byte character. ByteTypeAt rescans the string from its start on
 * each call, and the helpers that look for separators all rely on it.
 */
#include "path.h"

#include <cstring>

#include "codepage.h"
#include "winapi.h"

namespace {

const char kSeparator = '\\';

bool IsSeparatorAt(const char* psz, unsigned int nOffset) {
    return psz[nOffset] == kSeparator && ByteTypeAt(psz, nOffset) == BYTE_SINGLE;
}

}  // namespace

// With MAX_PATH 260, a path of 259 bytes fits and one of 260 does not, the last byte being the
// NUL's.
bool PathFits(size_t nLength) { return nLength < MAX_PATH; }

int ByteTypeAt(const char* psz, unsigned int nOffset) {
    const CodePageBytes& cp = ActiveCodePage();
    if (!cp.bDoubleByte) return BYTE_SINGLE;
    int nType = BYTE_ILLEGAL;
    // A byte's type depends on the bytes before it, so the scan starts at the string's start: a
    // lead byte makes the next a trail or illegal, and a trail never starts a character.
    for (unsigned int i = 0;; ++i) {
        const unsigned char b = static_cast<unsigned char>(psz[i]);
        // The NUL at nOffset counts as illegal, so a test at the string's end never finds a
        // separator.
        if (i == nOffset && b == 0) return BYTE_ILLEGAL;
        if (nType == BYTE_LEAD) {
            nType = (cp.abClass[b] & BYTE_CLASS_TRAIL) ? BYTE_TRAIL : BYTE_ILLEGAL;
        } else if (cp.abClass[b] & BYTE_CLASS_LEAD) {
            nType = BYTE_LEAD;
        } else {
            nType = (cp.abClass[b] & BYTE_CLASS_SINGLE) ? BYTE_SINGLE : BYTE_ILLEGAL;
        }
        if (i == nOffset) return nType;
    }
}

char* ParentDirectory(char* pszDest, const char* pszSource) {
    const size_t n = std::strlen(pszSource);
    // Scans backward down to index 1, so a separator at index 0 is never taken: "C:\dir\file"
    // gives "C:\dir", "C:\file" gives "C:".
    for (size_t i = n; i-- > 1;) {
        if (IsSeparatorAt(pszSource, static_cast<unsigned int>(i))) {
            std::memcpy(pszDest, pszSource, n + 1);
            pszDest[i] = '\0';
            return pszDest;
        }
    }
    pszDest[0] = '\0';
    return pszDest;
}

char* StripFileName(char* pszPath) {
    char szCopy[MAX_PATH];
    // Longer paths are cut to the buffer rather than copied past it.
    std::strncpy(szCopy, pszPath, MAX_PATH - 1);
    szCopy[MAX_PATH - 1] = '\0';
    // ParentDirectory writes its destination with memcpy, so the source is copied first rather
    // than passed as the same buffer.
    return ParentDirectory(pszPath, szCopy);
}

char* AddTrailingBackslash(char* pszPath) {
    const size_t n = std::strlen(pszPath);
    // An empty path or a single byte such as a drive letter is left without a separator.
    if (n < 2) return pszPath;
    if (pszPath[n - 1] == kSeparator &&
        ByteTypeAt(pszPath, static_cast<unsigned int>(n - 1)) != BYTE_TRAIL) {
        return pszPath;
    }
    pszPath[n] = kSeparator;
    pszPath[n + 1] = '\0';
    return pszPath;
}

bool IsAbsolutePath(const char* pszPath) {
    const char c = pszPath[0];
    if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && pszPath[1] == ':') {
        return pszPath[2] == kSeparator;
    }
    if (c != kSeparator || pszPath[1] != kSeparator) return false;
    // A server name, one separator, then a share name.
    unsigned int i = 2;
    while (pszPath[i] != '\0' && !IsSeparatorAt(pszPath, i)) ++i;
    // i stops at the separator after a nonempty server name, and the share must then start with
    // neither the end nor another separator: "\\srv\" is false.
    return i > 2 && pszPath[i] == kSeparator && pszPath[i + 1] != '\0' && pszPath[i + 1] != kSeparator;
}

bool CreateDirectoryChain(const char* pszPath) {
    char szPrefix[MAX_PATH];
    unsigned int i = 0;
    // Each separator marks a prefix to create before it is copied in, so "C:\a\b" asks for "C:",
    // "C:\a", then "C:\a\b".
    for (; pszPath[i] != '\0' && i < MAX_PATH - 1; ++i) {
        if (IsSeparatorAt(pszPath, i)) {
            szPrefix[i] = '\0';
            CreateDirectoryA(szPrefix, nullptr);
        }
        szPrefix[i] = pszPath[i];
    }
    szPrefix[i] = '\0';
    CreateDirectoryA(szPrefix, nullptr);
    return true;
}

bool JoinPath(char* pszOut, size_t nOut, const char* pszHead, const char* pszTail) {
    const size_t nHead = std::strlen(pszHead);
    const size_t nTail = std::strlen(pszTail);
    // The comparison keeps one byte for the NUL: a head of 3 bytes and a tail of 4 need nOut of at
    // least 8.
    if (nHead + nTail >= nOut) return false;
    std::memmove(pszOut, pszHead, nHead);
    std::memcpy(pszOut + nHead, pszTail, nTail + 1);
    return true;
}
