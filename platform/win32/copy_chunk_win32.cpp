// The copy step over Win32: a read into a buffer and a write of what it read.
#include <memory>

#include "winapi.h"

BOOL CopyFileChunk(HANDLE hFrom, HANDLE hTo, DWORD nCount, LPDWORD pdwRead, LPDWORD pdwWritten) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[nCount]);
    *pdwRead = 0;
    *pdwWritten = 0;
    DWORD dwRead = 0;
    if (!ReadFile(hFrom, buffer.get(), nCount, &dwRead, nullptr)) dwRead = 0;
    *pdwRead = dwRead;
    DWORD dwWritten = 0;
    if (!WriteFile(hTo, buffer.get(), dwRead, &dwWritten, nullptr)) return FALSE;
    *pdwWritten = dwWritten;
    return TRUE;
}
