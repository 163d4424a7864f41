/*
 * Implements CFile over the Win32 file calls: Open and OpenNew get a handle from CreateFileA and
 * pass it to Take, which resets every counter, and Read, Write and CopyFrom move the system's file
 * pointer while keeping m_nPosition and m_nLength in step. m_nLimit caps what Read delivers and is
 * set to the file's size only when Open opens for reading, so Read on a write stream or a new file
 * delivers nothing. ReadAt seeks away and back to m_nPosition, so it relies on m_nPosition
 * matching the system's pointer.
 */
#include "file.h"

#include <memory>

#include "file_services.h"

CFile::CFile()
    : m_hFile(nullptr), m_nLength(0), m_nPosition(0), m_nBase(0), m_nLimit(0), m_nMode(0) {}

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& strPath, int bWrite) {
    Close();
    if (bWrite) {
        return Take(CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!Take(CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr))) {
        return false;
    }
    DWORD dwHigh = 0;
    const DWORD dwLow = GetFileSize(m_hFile, &dwHigh);
    // GetFileSize returns the low 32 bits and puts the high ones in dwHigh: dwHigh 1 and dwLow
    // 0x10 give 4294967312 bytes.
    m_nLength = static_cast<uint64_t>(dwLow) + (static_cast<uint64_t>(dwHigh) << 32);
    m_nLimit = m_nLength;
    return true;
}

bool CFile::OpenNew(const std::string& strPath, bool bReadBack) {
    Close();
    // Not shared: nothing else has a reason to open a file made this moment.
    return Take(CreateFileA(strPath.c_str(), GENERIC_WRITE | (bReadBack ? GENERIC_READ : 0), 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool CFile::Take(HANDLE hFile) {
    // m_nMode is left alone here: both openers call Close first, so a failed open leaves the
    // stream closed.
    if (hFile == INVALID_HANDLE_VALUE) {
        m_hFile = nullptr;
        return false;
    }
    m_hFile = hFile;
    m_nMode = 1;
    m_nLength = 0;
    m_nPosition = 0;
    m_nBase = 0;
    m_nLimit = 0;
    return true;
}

bool CFile::Close() {
    bool bClosed = true;
    if (m_nMode == 1 && m_hFile != nullptr) {
        bClosed = CloseHandle(m_hFile) != FALSE;
        m_hFile = nullptr;
    }
    m_nMode = 0;
    return bClosed;
}

uint32_t CFile::Read(void* pBuffer, uint32_t nCount) {
    if (m_nMode != 1) return 0;
    // Example: position 90, limit 100 and nCount 20 ask the system for only 10 bytes; at or past
    // the limit they ask for 0.
    if (m_nPosition + nCount > m_nLimit) {
        // Only a stream opened for writing can stand past its limit.
        nCount = m_nPosition < m_nLimit ? static_cast<uint32_t>(m_nLimit - m_nPosition) : 0;
    }
    DWORD dwRead = 0;
    if (!ReadFile(m_hFile, pBuffer, nCount, &dwRead, nullptr)) return 0;
    // Only the bytes actually delivered advance the position, so a short read leaves it at the
    // true end of the data.
    m_nPosition += dwRead;
    return dwRead;
}

uint32_t CFile::Write(const void* pBuffer, uint32_t nCount) {
    if (m_nMode != 1) return 0;
    DWORD dwWritten = 0;
    if (!WriteFile(m_hFile, pBuffer, nCount, &dwWritten, nullptr)) return 0;
    m_nLength += dwWritten;
    m_nPosition += dwWritten;
    return dwWritten;
}

uint32_t CFile::CopyFrom(CFile& source, uint32_t nCount) {
    if (source.m_nMode == 1 && m_nMode == 1) {
        // Read's limit, then one step of the system's copy, which reads and
        // writes as Read and Write would (our POSIX layer inside the kernel).
        if (source.m_nPosition + nCount > source.m_nLimit) {
            nCount = source.m_nPosition < source.m_nLimit ? static_cast<uint32_t>(source.m_nLimit - source.m_nPosition) : 0;
        }
        DWORD dwRead = 0;
        DWORD dwWritten = 0;
        const BOOL bWritten = CopyFileChunk(source.m_hFile, m_hFile, nCount, &dwRead, &dwWritten);
        // The source's position advances by what was read even when the write then fails, so those
        // bytes are not read again.
        source.m_nPosition += dwRead;
        if (!bWritten) return 0;
        m_nLength += dwWritten;
        return dwWritten;
    }
    // Reached when either stream is closed: a closed source yields 0 bytes, and a closed
    // destination returns 0 after the source's bytes were already taken.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[nCount]);
    const uint32_t nObtained = source.Read(buffer.get(), nCount);
    if (m_nMode != 1) return 0;
    DWORD dwWritten = 0;
    if (!WriteFile(m_hFile, buffer.get(), nObtained, &dwWritten, nullptr)) return 0;
    m_nLength += dwWritten;
    return dwWritten;
}

uint32_t CFile::Tell() {
    if (m_nMode != 1) return 0;
    // With no high part asked for, only the low 32 bits of the pointer come back; m_nBase is then
    // subtracted modulo 2^32.
    const DWORD dwPointer = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    return static_cast<uint32_t>(dwPointer - static_cast<uint32_t>(m_nBase));
}

namespace {

bool MovePointer(HANDLE hFile, uint64_t nOffset) {
    LONG lHigh = static_cast<LONG>(nOffset >> 32);
    // INVALID_SET_FILE_POINTER is also a valid low half of a large offset, so the last error is
    // cleared first and only a set error counts as failure.
    SetLastError(ERROR_SUCCESS);
    // Example: nOffset 0x100000010 is passed as high part 1 and low part 0x10.
    const DWORD dwLow = SetFilePointer(hFile, static_cast<LONG>(nOffset & 0xFFFFFFFFu), &lHigh, FILE_BEGIN);
    return dwLow != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool CFile::ReadAt(uint64_t nOffset, void* pBuffer, uint32_t nCount) {
    if (m_nMode != 1 || !MovePointer(m_hFile, nOffset)) return false;
    DWORD dwRead = 0;
    const bool bRead = ReadFile(m_hFile, pBuffer, nCount, &dwRead, nullptr) && dwRead == nCount;
    // The pointer is put back at m_nPosition even after a failed or short read; false when either
    // the read or the restore failed.
    return MovePointer(m_hFile, m_nPosition) && bRead;
}

bool CFile::Flush() { return m_nMode == 1 && FlushFileBuffers(m_hFile) != FALSE; }

bool CFile::Rewind() {
    // Success at offset 0 returns 0, never INVALID_SET_FILE_POINTER, so that one comparison tells
    // failure.
    if (m_nMode != 1 || SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    m_nPosition = 0;
    return true;
}

bool CFile::Truncate() {
    if (m_nMode != 1 || !SetEndOfFile(m_hFile)) return false;
    // SetEndOfFile cuts at the system's pointer, and the length takes m_nPosition, on the premise
    // that the two agree.
    m_nLength = m_nPosition;
    return true;
}
