// ReadFile and WriteFile at offsets given in an OVERLAPPED, on a handle
// opened without overlapping: each call waits for its own bytes.
#include "host_file_access.h"

#include "wide_text_win.h"

namespace {

// Keeps a HANDLE in the integer m_nHandle, converted back by HandleOf, with -1 meaning none, which
// is also the value of INVALID_HANDLE_VALUE. Each ReadFile and WriteFile gets an OVERLAPPED built
// by At carrying a 64-bit offset, so reads land at any offset and writes always at m_nSize,
// whatever the handle's own position. Piece caps every call at 1 GiB, and the loops advance by
// what each call returned, treating zero as failure. OpenToRead accepts only disk files and
// records their size; CreateNew makes an unshared file with CREATE_NEW, starting at size zero.
HANDLE HandleOf(intptr_t nHandle) { return reinterpret_cast<HANDLE>(nHandle); }

// The offset is split into low and high 32 bits: 4294967312 (2^32 + 16) gives OffsetHigh 1 and
// Offset 16.
OVERLAPPED At(uint64_t nOffset) {
    OVERLAPPED overlapped = {};
    overlapped.Offset = static_cast<DWORD>(nOffset);
    overlapped.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
    return overlapped;
}

// A piece of at most 1 GiB: ReadFile and WriteFile count in 32 bits.
DWORD Piece(size_t nLeft) { return static_cast<DWORD>(nLeft < (1u << 30) ? nLeft : (1u << 30)); }

}  // namespace

HostFileAccess::~HostFileAccess() { Close(); }

void HostFileAccess::Close() {
    if (m_nHandle != -1) CloseHandle(HandleOf(m_nHandle));
    m_nHandle = -1;
    m_nSize = 0;
}

bool HostFileAccess::OpenToRead(const std::string& strPath, std::string& strError) {
    Close();
    const std::wstring strWide = WideFileName(strPath);
    const HANDLE h = strWide.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(strWide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // An empty wide name means the path could not be converted, reported as ERROR_INVALID_NAME
        // rather than whatever GetLastError holds.
        strError = "'" + strPath + "': " + ErrorText(strWide.empty() ? ERROR_INVALID_NAME : GetLastError());
        return false;
    }
    LARGE_INTEGER size = {};
    // Pipes and devices report another file type and are refused; the handle is closed before
    // returning, so nothing is left open.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        strError = "'" + strPath + "': it is not a regular file";
        CloseHandle(h);
        return false;
    }
    m_nHandle = reinterpret_cast<intptr_t>(h);
    m_nSize = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool HostFileAccess::CreateNew(const std::string& strPath, std::string& strError) {
    Close();
    const std::wstring strWide = WideFileName(strPath);
    const HANDLE h = strWide.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(strWide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        strError = "'" + strPath + "': " + ErrorText(strWide.empty() ? ERROR_INVALID_NAME : GetLastError());
        return false;
    }
    m_nHandle = reinterpret_cast<intptr_t>(h);
    return true;
}

bool HostFileAccess::ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount) {
    // Comparing nCount with m_nSize - nOffset cannot overflow once nOffset is known to be within
    // m_nSize.
    if (m_nHandle == -1 || nOffset > m_nSize || nCount > m_nSize - nOffset) return false;
    char* p = static_cast<char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < nCount) {
        OVERLAPPED overlapped = At(nOffset + nDone);
        DWORD nRead = 0;
        if (!ReadFile(HandleOf(m_nHandle), p + nDone, Piece(nCount - nDone), &nRead, &overlapped) || nRead == 0) {
            return false;
        }
        nDone += nRead;
    }
    return true;
}

bool HostFileAccess::Append(const void* pBytes, size_t nCount) {
    if (m_nHandle == -1) return false;
    const char* p = static_cast<const char*>(pBytes);
    size_t nDone = 0;
    while (nDone < nCount) {
        OVERLAPPED overlapped = At(m_nSize);
        DWORD nWritten = 0;
        if (!WriteFile(HandleOf(m_nHandle), p + nDone, Piece(nCount - nDone), &nWritten, &overlapped) ||
            nWritten == 0) {
            return false;
        }
        nDone += nWritten;
        // m_nSize grows by each piece, so a failure part way leaves it matching the bytes that
        // reached the file.
        m_nSize += nWritten;
    }
    return true;
}
