// File contents with open/read/write. Files are opened without blocking, so
// that a pipe in a bundle is found to be no file rather than waited on.
#include "host_contents.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 64 KiB, the block size of every read and write loop here.
const size_t kBlock = 1 << 16;

// Owns one descriptor and closes it when it leaves scope, so each early return releases it.
// Release hands the descriptor over when its close result must be checked. Copying is disabled so
// that no descriptor is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Builds the message from errno, so it must run before anything else can change errno. It always
// returns false, so callers can return its result directly.
bool Fail(const std::string& strPath, std::string& strError) {
    strError = "'" + strPath + "': " + std::strerror(errno);
    return false;
}

// Fills as much of the buffer as the file has left; -1 on an error.
ssize_t ReadFull(int fd, char* p, size_t n) {
    // Short reads are retried, so the result is below n only at end of file.
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t nRead = read(fd, p + nDone, n - nDone);
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead < 0) return -1;
        if (nRead == 0) break;
        nDone += static_cast<size_t>(nRead);
    }
    return static_cast<ssize_t>(nDone);
}

}  // namespace

// Compares one full block at a time. Because ReadFull fills whole blocks, identical files give
// equal counts each round. For 100000 and 100001 bytes, the first round reads 65536 from each and
// matches. The second reads 34464 and 34465, which differ, so nRead is 200001.
bool SameHostContents(const std::string& strA, const std::string& strB, bool& bSame, std::string& strError,
                      uint64_t* pnRead) {
    Descriptor a(open(strA.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (a.Get() < 0) return Fail(strA, strError);
    Descriptor b(open(strB.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (b.Get() < 0) return Fail(strB, strError);
    std::vector<char> bufferA(kBlock);
    std::vector<char> bufferB(kBlock);
    uint64_t nRead = 0;
    bSame = true;
    for (;;) {
        const ssize_t nA = ReadFull(a.Get(), bufferA.data(), kBlock);
        if (nA < 0) return Fail(strA, strError);
        const ssize_t nB = ReadFull(b.Get(), bufferB.data(), kBlock);
        if (nB < 0) return Fail(strB, strError);
        nRead += static_cast<uint64_t>(nA) + static_cast<uint64_t>(nB);
        if (nA != nB || std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(nA)) != 0) {
            bSame = false;
            break;
        }
        // Both files at end in the same round means their contents matched.
        if (nA == 0) break;
    }
    if (pnRead != nullptr) *pnRead = nRead;
    return true;
}

bool CopyHostFile(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    Descriptor from(open(strFrom.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (from.Get() < 0) return Fail(strFrom, strError);
    struct stat st;
    if (fstat(from.Get(), &st) != 0) return Fail(strFrom, strError);
    // O_EXCL and O_NOFOLLOW refuse an existing name or link. The file starts at 0600, and fchmod
    // later gives it the source's bits.
    Descriptor to(open(strTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.Get() < 0) return Fail(strTo, strError);
    std::vector<char> buffer(kBlock);
    bool bOk = true;
    for (;;) {
        const ssize_t n = ReadFull(from.Get(), buffer.data(), kBlock);
        if (n < 0) {
            bOk = Fail(strFrom, strError);
            break;
        }
        if (n == 0) break;
        size_t nDone = 0;
        // Loops over partial writes until the whole block is out. A write of zero bytes counts as
        // an EIO error.
        while (bOk && nDone < static_cast<size_t>(n)) {
            const ssize_t nWritten = write(to.Get(), buffer.data() + nDone, static_cast<size_t>(n) - nDone);
            if (nWritten < 0 && errno == EINTR) continue;
            if (nWritten <= 0) {
                if (nWritten == 0) errno = EIO;
                bOk = Fail(strTo, strError);
            } else {
                nDone += static_cast<size_t>(nWritten);
            }
        }
        if (!bOk) break;
    }
    // The bits themselves, not less the umask: an executable stays one.
    if (bOk && fchmod(to.Get(), st.st_mode & 0777) != 0) bOk = Fail(strTo, strError);
    // The close result is checked because a write error can surface only at close.
    if (close(to.Release()) != 0 && bOk) bOk = Fail(strTo, strError);
    // Any failure after the file was created removes the partial copy.
    if (!bOk) unlink(strTo.c_str());
    return bOk;
}

bool HashHostFile(const std::string& strPath, Sha256Digest& digest, uint64_t& nSize, std::string& strError) {
    Descriptor file(open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) return Fail(strPath, strError);
    struct stat st;
    if (fstat(file.Get(), &st) != 0) return Fail(strPath, strError);
    // Refuses folders and other non-regular files before reading anything.
    if (!S_ISREG(st.st_mode)) {
        strError = "'" + strPath + "': " + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        return false;
    }
    std::vector<char> buffer(kBlock);
    CSha256 hash;
    nSize = 0;
    for (;;) {
        const ssize_t n = ReadFull(file.Get(), buffer.data(), kBlock);
        if (n < 0) return Fail(strPath, strError);
        if (n == 0) break;
        hash.Add(buffer.data(), static_cast<size_t>(n));
        nSize += static_cast<uint64_t>(n);
    }
    if (!hash.Finish(digest)) {
        strError = "'" + strPath + "': the system cannot hash it (SHA-256)";
        return false;
    }
    return true;
}

// Creating, renaming and removing names needs both write and search permission on the folder.
bool HostFolderWritable(const std::string& strFolder) { return access(strFolder.c_str(), W_OK | X_OK) == 0; }

bool HostFileReadable(const std::string& strPath) {
    // O_NONBLOCK lets a named pipe open without waiting for a writer, and fstat then rejects it as
    // no regular file.
    const int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool bFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return bFile;
}
