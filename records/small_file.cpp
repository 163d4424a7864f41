/*
 * Opens the file once, takes its length from that open handle, refuses a file longer than nLimit,
 * and reads the whole of it in one read into strBytes.
 */
#include "small_file.h"

#include "file.h"

ReadResult ReadSmallFile(const char* szPath, uint64_t nLimit, std::string& strBytes, uint64_t& nLength,
                         DWORD& dwError) {
    CFile file;
    if (!file.Open(szPath, 0)) {
        dwError = GetLastError();
        const bool bMissing = dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
        // A not-found error counts as absent only when nothing at all answers at the name, so a
        // name that exists but cannot be opened is READ_FAILED.
        return bMissing && GetFileAttributesA(szPath) == INVALID_FILE_ATTRIBUTES ? READ_ABSENT : READ_FAILED;
    }
    nLength = file.m_nLength;
    if (nLength > nLimit) return READ_TOO_LARGE;
    strBytes.resize(static_cast<size_t>(nLength));
    // A short read is a failure; a zero length skips the read entirely.
    if (nLength > 0 && file.Read(&strBytes[0], static_cast<uint32_t>(nLength)) != nLength) {
        dwError = GetLastError();
        return READ_FAILED;
    }
    return READ_WHOLE;
}
