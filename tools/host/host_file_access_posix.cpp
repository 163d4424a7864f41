// pread and write on a descriptor; files are opened without blocking, so
// that a pipe is found to be no file rather than waited on.
#include "host_file_access.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps one descriptor in m_nHandle with the size in m_nSize; Close resets both, and OpenToRead
// and CreateNew call it first, so reopening drops the earlier file. OpenToRead takes the size from
// fstat and rejects anything but a regular file, closing the descriptor on each failure path.
// CreateNew uses O_EXCL, O_NOFOLLOW and mode 0600 and starts at size zero; Append grows m_nSize by
// each write so ReadAt can read written bytes back. ReadAt checks the range without overflow (size
// 100, offset 90, count 20 fails as 20 > 10), and both loops retry EINTR and fail on a count of
// zero.
HostFileAccess::~HostFileAccess() { Close(); }

void HostFileAccess::Close() {
    if (m_nHandle >= 0) close(static_cast<int>(m_nHandle));
    m_nHandle = -1;
    m_nSize = 0;
}

bool HostFileAccess::OpenToRead(const std::string& strPath, std::string& strError) {
    Close();
    const int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        strError = "'" + strPath + "': " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        strError = "'" + strPath + "': " + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        close(fd);
        return false;
    }
    m_nHandle = fd;
    m_nSize = static_cast<uint64_t>(st.st_size);
    return true;
}

bool HostFileAccess::CreateNew(const std::string& strPath, std::string& strError) {
    Close();
    const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        strError = "'" + strPath + "': " + std::strerror(errno);
        return false;
    }
    m_nHandle = fd;
    return true;
}

bool HostFileAccess::ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount) {
    if (m_nHandle < 0 || nOffset > m_nSize || nCount > m_nSize - nOffset) return false;
    char* p = static_cast<char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = pread(static_cast<int>(m_nHandle), p + nDone, nCount - nDone,
                                static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

bool HostFileAccess::Append(const void* pBytes, size_t nCount) {
    if (m_nHandle < 0) return false;
    const char* p = static_cast<const char*>(pBytes);
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = write(static_cast<int>(m_nHandle), p + nDone, nCount - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        nDone += static_cast<size_t>(n);
        m_nSize += static_cast<uint64_t>(n);
    }
    return true;
}
