// File contents through the wide Windows API.
#include "host_contents.h"

#include <cstring>
#include <vector>

#include "wide_text_win.h"

namespace {

// Compares two files byte for byte, copies a file to a name that must not exist yet, hashes a file
// with SHA-256, and tests whether a file opens for reading, all through WideFileName so UTF-8
// paths reach the wide API. SameHostContents and HashHostFile read in kBlock pieces through
// ReadFull, which returns a short count only at the end of a file, so both files in a comparison
// are read block against block at matching offsets. Handle closes each opened handle on every
// return path. Fail turns the current GetLastError value into a message naming the path, so it
// must run before any call that could change that value.
const DWORD kBlock = 1 << 16;

// Owns one handle from OpenForReading and closes it on scope exit. INVALID_HANDLE_VALUE, which a
// failed open yields, is never closed, and copying is deleted so no handle is closed twice.
class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

bool Fail(const std::string& strPath, std::string& strError) {
    strError = "'" + strPath + "': " + ErrorText(GetLastError());
    return false;
}

// An empty wide name means the UTF-8 path could not be converted; ERROR_INVALID_NAME is set so
// that Fail reports that instead of an unrelated earlier error.
HANDLE OpenForReading(const std::string& strPath) {
    const std::wstring strWide = WideFileName(strPath);
    if (strWide.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(strWide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Fills as much of the buffer as the file has left; false on an error.
bool ReadFull(HANDLE h, char* p, DWORD n, DWORD& nDone) {
    nDone = 0;
    // ReadFile may return fewer bytes than asked, so the loop goes on until n bytes are in or a
    // read of zero marks the end; a short nDone therefore means end of file.
    while (nDone < n) {
        DWORD nRead = 0;
        if (!ReadFile(h, p + nDone, n - nDone, &nRead, nullptr)) return false;
        if (nRead == 0) break;
        nDone += nRead;
    }
    return true;
}

}  // namespace

bool SameHostContents(const std::string& strA, const std::string& strB, bool& bSame, std::string& strError,
                      uint64_t* pnRead) {
    Handle a(OpenForReading(strA));
    // Fail runs inside the return expression, before the destructors close any handle, so the
    // message describes the failed open.
    if (a.Get() == INVALID_HANDLE_VALUE) return Fail(strA, strError);
    Handle b(OpenForReading(strB));
    if (b.Get() == INVALID_HANDLE_VALUE) return Fail(strB, strError);
    std::vector<char> bufferA(kBlock);
    std::vector<char> bufferB(kBlock);
    uint64_t nRead = 0;
    bSame = true;
    for (;;) {
        DWORD nA = 0;
        DWORD nB = 0;
        if (!ReadFull(a.Get(), bufferA.data(), kBlock, nA)) return Fail(strA, strError);
        if (!ReadFull(b.Get(), bufferB.data(), kBlock, nB)) return Fail(strB, strError);
        // Both counts are added, so pnRead reports the bytes read from both files together: two
        // identical 100-byte files give 200.
        nRead += static_cast<uint64_t>(nA) + nB;
        // Different counts mean one file ended first; memcmp over nA bytes is reached only when nA
        // equals nB.
        if (nA != nB || std::memcmp(bufferA.data(), bufferB.data(), nA) != 0) {
            bSame = false;
            break;
        }
        // Both files ended in the same pass with equal bytes: two 70000-byte files give blocks of
        // 65536 and 4464, then a pass of zero and zero that stops here with bSame still true.
        if (nA == 0) break;
    }
    // pnRead is optional, and the error returns above leave it untouched.
    if (pnRead != nullptr) *pnRead = nRead;
    return true;
}

bool CopyHostFile(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    const std::wstring strWideFrom = WideFileName(strFrom);
    const std::wstring strWideTo = WideFileName(strTo);
    if (strWideFrom.empty() || strWideTo.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        // The message names whichever path could not be converted, the source first.
        return Fail(strWideFrom.empty() ? strFrom : strTo, strError);
    }
    // CopyFileW removes what it made when it fails.
    if (!CopyFileW(strWideFrom.c_str(), strWideTo.c_str(), TRUE)) return Fail(strTo, strError);
    // Only the contents travel: the copy is an ordinary file.
    SetFileAttributesW(strWideTo.c_str(), FILE_ATTRIBUTE_NORMAL);
    return true;
}

bool HashHostFile(const std::string& strPath, Sha256Digest& digest, uint64_t& nSize, std::string& strError) {
    const std::wstring strWide = WideFileName(strPath);
    // An empty name skips GetFileAttributesW; the open below then fails with ERROR_INVALID_NAME. A
    // folder is reported as such before the open is tried.
    const DWORD dw = strWide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(strWide.c_str());
    if (dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY)) {
        strError = "'" + strPath + "': it is a folder";
        return false;
    }
    Handle file(OpenForReading(strPath));
    if (file.Get() == INVALID_HANDLE_VALUE) return Fail(strPath, strError);
    std::vector<char> buffer(kBlock);
    CSha256 hash;
    // nSize counts the bytes fed to the hash, so it is the size actually read, not one queried
    // beforehand.
    nSize = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadFull(file.Get(), buffer.data(), kBlock, n)) return Fail(strPath, strError);
        if (n == 0) break;
        hash.Add(buffer.data(), n);
        nSize += n;
    }
    if (!hash.Finish(digest)) {
        strError = "'" + strPath + "': the system cannot hash it (SHA-256)";
        return false;
    }
    return true;
}

// Access control lists decide it there; the attempt itself is the only sure test.
bool HostFolderWritable(const std::string&) { return true; }

// Opens and closes at once. Only reading is shared here, unlike OpenForReading, so a file another
// handle holds open for writing is reported unreadable.
bool HostFileReadable(const std::string& strPath) {
    const std::wstring strWide = WideFileName(strPath);
    if (strWide.empty()) return false;
    const HANDLE hFile = CreateFileW(strWide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    CloseHandle(hFile);
    return true;
}
