// UTF-8 named files over POSIX, where names are UTF-8 bytes already.
#include "host_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "native_path_posix.h"

namespace {

// Implements the host_files.h services with POSIX calls, passing UTF-8 paths straight through.
// Fail fills the message from errno, so the error paths call it before close or unlink can change
// errno. TempNameBeside and kNameTries give WriteFileBeside and MakeFolderBeside their exclusive
// names, another drawn only on EEXIST. WriteAll pushes all of strBytes through short writes and
// EINTR, turning a zero-byte write into EIO. RemoveEntry is the nftw callback of RemoveHostTree
// and ignores each removal's result so the walk goes on.
bool Fail(std::string& strError) {
    strError = std::strerror(errno);
    return false;
}

int RemoveEntry(const char* pszPath, const struct stat*, int, struct FTW*) {
    remove(pszPath);
    return 0;
}

// Names taken by someone else are tried again this often before giving up.
const int kNameTries = 100;

// strPath with ten random letters and ".tmp" after it: no one can know it before.
std::string TempNameBeside(const std::string& strPath) {
    // The letter is random() modulo 62, the letter count without the closing null; ten letters
    // give 62^10 possible names.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string str = strPath;
    while (str.size() > 1 && str.back() == '/') str.pop_back();
    // Trailing slashes are trimmed first, so a folder path "out/" gives "out.<ten letters>.tmp"
    // beside it rather than a name inside it.
    str += '.';
    for (int i = 0; i < 10; ++i) str += kLetters[random() % (sizeof kLetters - 1)];
    return str + ".tmp";
}

bool WriteAll(int fd, const std::string& strBytes) {
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t n = write(fd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        nDone += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadHostFile(const std::string& strPath, uint64_t nMaxBytes, std::string& strBytes,
                  uint64_t& nFileSize, std::string& strError) {
    strBytes.clear();
    // O_NONBLOCK keeps open from waiting on a FIFO; fstat then lets only a regular file through.
    const int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(strError);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        Fail(strError);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        strError = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        close(fd);
        return false;
    }
    nFileSize = static_cast<uint64_t>(st.st_size);
    // At most nMaxBytes are read: a 10-byte file with nMaxBytes 4 gives four bytes while nFileSize
    // reports 10.
    const uint64_t nWanted = nFileSize < nMaxBytes ? nFileSize : nMaxBytes;
    strBytes.resize(static_cast<size_t>(nWanted));
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t n = read(fd, &strBytes[nDone], strBytes.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Fail(strError);
            close(fd);
            return false;
        }
        if (n == 0) break;  // shrunk while being read
        nDone += static_cast<size_t>(n);
    }
    // strBytes is cut to what was read, so a file that shrank returns fewer bytes than nFileSize
    // says.
    strBytes.resize(nDone);
    close(fd);
    return true;
}

bool WriteHostFile(const std::string& strPath, const std::string& strBytes, std::string& strError) {
    // O_TRUNC empties an existing file; the umask reduces 0666 for a new one.
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(strError);
    // fsync pushes the bytes to the disk before close; Fail reads errno before close can change
    // it.
    if (!WriteAll(fd, strBytes) || fsync(fd) != 0) {
        Fail(strError);
        close(fd);
        return false;
    }
    // close can report a write error of its own, so its result decides success too.
    return close(fd) == 0 || Fail(strError);
}

bool WriteFileBeside(const std::string& strPath, const std::string& strBytes, std::string& strTemp,
                     std::string& strError, bool bPrivate) {
    for (int nTry = 1;; ++nTry) {
        strTemp = TempNameBeside(strPath);
        // O_EXCL: a name that exists, a link above all, is never opened. The
        // mode is given at the creation: a private file is never readable by others.
        const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            bPrivate ? 0600 : 0666);
        if (fd >= 0) {
            bool bOk = WriteAll(fd, strBytes) && fsync(fd) == 0;
            if (!bOk) Fail(strError);
            // A close error counts only when everything before succeeded, so the first error's
            // message is kept.
            if (close(fd) != 0 && bOk) bOk = Fail(strError);
            // The temporary file is removed on any failure, leaving nothing behind.
            if (!bOk) unlink(strTemp.c_str());
            return bOk;
        }
        // Only EEXIST, a name already taken, draws another name; after kNameTries attempts the
        // last error is returned.
        if (errno != EEXIST || nTry == kNameTries) return Fail(strError);
    }
}

bool MakeFolderBeside(const std::string& strPath, std::string& strTemp, std::string& strError) {
    for (int nTry = 1;; ++nTry) {
        strTemp = TempNameBeside(strPath);
        // The umask reduces 0777.
        if (mkdir(strTemp.c_str(), 0777) == 0) return true;
        if (errno != EEXIST || nTry == kNameTries) return Fail(strError);
    }
}

bool MoveFolderOver(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    // rename() takes the place of an empty folder only, in one step.
    return rename(strFrom.c_str(), strTo.c_str()) == 0 || Fail(strError);
}

bool SetHostPermissions(const std::string& strPath, uint32_t nMode, std::string& strError) {
    // nMode & 0777 drops any bits above rwx, such as setuid; chmod does not apply the umask.
    return chmod(strPath.c_str(), static_cast<mode_t>(nMode & 0777)) == 0 || Fail(strError);
}

bool SetHostFileSize(const std::string& strPath, uint64_t nSize) {
    // A missing file is created; ftruncate cuts or extends it, and success needs both ftruncate
    // and close.
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool bOk = ftruncate(fd, static_cast<off_t>(nSize)) == 0;
    return close(fd) == 0 && bOk;
}

bool ReplaceHostFile(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    return rename(strFrom.c_str(), strTo.c_str()) == 0 || Fail(strError);
}

bool MoveToNewName(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    // With RENAME_NOREPLACE the rename fails with EEXIST when strTo exists, checked and done in
    // one step.
    if (renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL or ENOSYS means the flag or the call is unsupported here; every other error is final.
    if (errno != EINVAL && errno != ENOSYS) return Fail(strError);
    // A file system without RENAME_NOREPLACE: a second link fails on any existing name.
    if (link(strFrom.c_str(), strTo.c_str()) != 0) return Fail(strError);
    // After the link both names share the file; removing the old name completes the move, and its
    // result is ignored.
    unlink(strFrom.c_str());
    return true;
}

bool RemoveHostFile(const std::string& strPath) { return unlink(strPath.c_str()) == 0; }

bool SameHostItem(const std::string& strA, const std::string& strB) {
    struct stat a;
    struct stat b;
    // stat follows links; equal device and inode numbers mean one file or folder.
    return stat(strA.c_str(), &a) == 0 && stat(strB.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool MakeHostFolder(const std::string& strPath) {
    struct stat st;
    // An existing folder counts as success; an existing item of another kind does not.
    return mkdir(strPath.c_str(), 0777) == 0 || (stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool MakeHostFolderLink(const std::string& strTarget, const std::string& strLink) {
    return symlink(strTarget.c_str(), strLink.c_str()) == 0;
}

void RemoveHostTree(const std::string& strPath) {
    if (strPath.empty()) return;
    // FTW_DEPTH visits contents before their folder, so each folder is empty when removed;
    // FTW_PHYS removes links instead of entering them; 16 is the most descriptors nftw keeps open.
    nftw(strPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool MakeHostTempFolder(const std::string& strPrefix, std::string& strPath) {
    const char* pszTmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; otherwise /tmp.
    std::string strTemplate = (pszTmp != nullptr && pszTmp[0] == '/') ? pszTmp : "/tmp";
    strTemplate = JoinHostPath(strTemplate, strPrefix + "XXXXXX");
    // mkdtemp rewrites the six X's in place, so it needs a writable, null-terminated copy of the
    // template.
    std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return false;
    strPath = buffer.data();
    return true;
}

bool SystemFormOfPath(const std::string& strPath, std::string& strSystem) {
    // The services read a backslash as a separator: such a name has no form there.
    if (strPath.find('\\') != std::string::npos) return false;
    return FromNativePath(strPath, strSystem);
}

bool IsHostSeparator(char c) { return c == '/'; }

std::string JoinHostPath(const std::string& strFolder, const std::string& strName) {
    if (strFolder.empty()) return strName;
    // A folder already ending in "/" gets no second one: "a/" and "b" give "a/b".
    return strFolder.back() == '/' ? strFolder + strName : strFolder + "/" + strName;
}

bool FullHostPath(const std::string& strPath, std::string& strFull) {
    // realpath with a null buffer allocates the result, freed below; a missing path makes it fail.
    char* psz = realpath(strPath.c_str(), nullptr);
    if (psz == nullptr) return false;
    strFull = psz;
    std::free(psz);
    return true;
}
