// Files, directories, attributes, temporary folder and module path over POSIX.
// Share modes are honoured among the handles of this process; read-only is
// the owner's write bit, and it refuses writing even to root, as on Windows.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "confined_paths_posix.h"
#include "fault_hooks_posix.h"
#include "file_services.h"
#include "last_error_posix.h"
#include "native_path_posix.h"
#include "winapi.h"

namespace {

struct FileObject {
    int fd;
    // Which file it is, for the share checks; a file this layer has just
    // created is asked only when a check needs it (bIdentified).
    bool bIdentified;
    dev_t dev;
    ino_t ino;
    DWORD dwAccess;
    DWORD dwShare;
    // The file pointer as this layer moved it, so that asking for it takes no
    // call; -1 when unknown (a failed seek), and then asked of the system.
    int64_t nOffset;
    // Whether copy steps into this file still try the kernel's copy.
    bool bKernelCopy;
};

// Open handles of this process, for the share-mode checks.
std::vector<FileObject*> g_openFiles;

#ifdef UPDATE_FAULT_PLAN
std::string g_strModuleOverride;
#endif

bool Fail(DWORD dwError) {
    SetLastError(dwError);
    return false;
}

bool FailErrno() { return Fail(ErrorFromErrno(errno)); }

HANDLE FailHandle(DWORD dwError) {
    SetLastError(dwError);
    return INVALID_HANDLE_VALUE;
}

DWORD FailCount(DWORD dwError) {
    SetLastError(dwError);
    return 0;
}

FileObject* FileOf(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    FileObject* pFile = static_cast<FileObject*>(h);
    return std::find(g_openFiles.begin(), g_openFiles.end(), pFile) != g_openFiles.end()
               ? pFile
               : nullptr;
}

// Each access that one handle has must be shared by the other, both ways.
bool Conflicts(const FileObject& open, DWORD dwAccess, DWORD dwShare) {
    return ((dwAccess & GENERIC_READ) && !(open.dwShare & FILE_SHARE_READ)) ||
           ((dwAccess & GENERIC_WRITE) && !(open.dwShare & FILE_SHARE_WRITE)) ||
           ((dwAccess & DELETE) && !(open.dwShare & FILE_SHARE_DELETE)) ||
           ((open.dwAccess & GENERIC_READ) && !(dwShare & FILE_SHARE_READ)) ||
           ((open.dwAccess & GENERIC_WRITE) && !(dwShare & FILE_SHARE_WRITE)) ||
           ((open.dwAccess & DELETE) && !(dwShare & FILE_SHARE_DELETE));
}

// Whether an open handle is on the file that st describes.
bool IsOn(FileObject& open, const struct stat& st) {
    if (!open.bIdentified) {
        struct stat stOpen;
        if (fstat(open.fd, &stOpen) != 0) return false;
        open.dev = stOpen.st_dev;
        open.ino = stOpen.st_ino;
        open.bIdentified = true;
    }
    return open.dev == st.st_dev && open.ino == st.st_ino;
}

bool SharingAllows(const struct stat& st, DWORD dwAccess, DWORD dwShare) {
    for (FileObject* pOpen : g_openFiles) {
        if (IsOn(*pOpen, st) &&
            Conflicts(*pOpen, dwAccess, dwShare)) {
            return false;
        }
    }
    return true;
}

// A file open in this process without FILE_SHARE_DELETE cannot be renamed or deleted.
bool IsHeldAgainstDelete(const struct stat& st) {
    for (FileObject* pOpen : g_openFiles) {
        if (IsOn(*pOpen, st) && !(pOpen->dwShare & FILE_SHARE_DELETE)) {
            return true;
        }
    }
    return false;
}

bool IsReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The attributes Windows gives a name whose own entry has mode: a link is a
// reparse point (a folder too when it leads to one), not what it leads to.
DWORD AttributesOf(const CNativeSite& site, mode_t mode) {
    if (S_ISLNK(mode)) {
        struct stat stTarget;
        const bool bToFolder = fstatat(site.Folder(), site.Leaf(), &stTarget, 0) == 0 && S_ISDIR(stTarget.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (bToFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    }
    if (S_ISDIR(mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return IsReadOnly(mode) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// Whether a name's own entry (st, from lstat) is a folder or a link that
// leads to one: Windows treats a link to a folder as a folder, so a file is
// neither moved over it nor is it deleted as a file.
bool IsFolder(const CNativeSite& site, const struct stat& st) {
    return (AttributesOf(site, st.st_mode) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// ENOENT for a name whose folder is missing is a path, not a file, error.
DWORD MissingError(const std::string& strNative) {
    const size_t nSlash = strNative.find_last_of('/');
    if (nSlash == std::string::npos || nSlash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat st;
    if (stat(strNative.substr(0, nSlash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

// The error for a name that is not there: its folder was reached (below the
// confined folder) or is asked by name.
DWORD MissingError(const CNativeSite& site) {
    return site.Confined() ? ERROR_FILE_NOT_FOUND : MissingError(site.Native());
}

DWORD ErrorAt(const CNativeSite& site, int nErrno) {
    return nErrno == ENOENT ? MissingError(site) : ErrorFromErrno(nErrno);
}

// The name's own entry, never what a link there leads to.
bool StatOwn(const CNativeSite& site, struct stat& st) {
    return fstatat(site.Folder(), site.Leaf(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Reaches strNative's folder; false, with the last error set, when it cannot be.
bool Reach(LPCSTR pszName, CNativeSite& site) {
    std::string strNative;
    return ToNativePath(pszName, strNative) && site.Reach(strNative);
}

// Opens a name below the confined folder without following a link there,
// but a trusted one; elsewhere as the system resolves it.
int OpenAt(const CNativeSite& site, int nFlags, mode_t mode) {
    if (!site.Confined()) return open(site.Leaf(), nFlags, mode);
    const int fd = openat(site.Folder(), site.Leaf(), nFlags | O_NOFOLLOW, mode);
    struct stat st;
    if (fd < 0 && errno == ELOOP && StatOwn(site, st) && S_ISLNK(st.st_mode)) {
        if (IsTrustedLinkOwner(st.st_uid)) return openat(site.Folder(), site.Leaf(), nFlags, mode);
        errno = ELOOP;
    }
    return fd;
}

// Tells the fault plan whether a change of names was done, errno left as the change set it.
void AfterNameChangeKeepingErrno(bool bDone) {
    const int nErrno = errno;
    AfterNameChange(bDone);
    errno = nErrno;
}

// The move of RenameWhereNothingStands, which tells the fault plan.
bool MoveToFreeName(const CNativeSite& from, const CNativeSite& to) {
    if (renameat2(from.Folder(), from.Leaf(), to.Folder(), to.Leaf(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (StatOwn(to, st)) {
        errno = EEXIST;
        return false;
    }
    return renameat(from.Folder(), from.Leaf(), to.Folder(), to.Leaf()) == 0;
}

// Moves a name to one where nothing stands (errno EEXIST where something
// does); where the file system has no RENAME_NOREPLACE, a plain rename after
// a look that the name is free.
bool RenameWhereNothingStands(const CNativeSite& from, const CNativeSite& to) {
    BeforeNameChange(NAME_MOVED, from.Folder(), from.Leaf(), to.Folder(), to.Leaf());
    const bool bMoved = MoveToFreeName(from, to);
    AfterNameChangeKeepingErrno(bMoved);
    return bMoved;
}

// Flushes the folder open as fd (or fails with errno where it could not be
// opened, fd < 0), then closes it.
BOOL FlushOpenFolder(int fd) {
    if (fd < 0) return FailErrno();
    const bool bFlushed = fsync(fd) == 0;
    const int nErrno = errno;
    if (bFlushed) AfterFolderFlush(fd);
    close(fd);
    return bFlushed ? TRUE : Fail(ErrorFromErrno(nErrno));
}

// Flushes the folder a site's name lies in.
BOOL FlushSiteFolder(const CNativeSite& site) {
    if (FaultDue(FAULT_FLUSH_FOLDER)) return FALSE;
    const std::string& strName = site.Native();
    const size_t nSlash = strName.find_last_of('/');
    const std::string strDir = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strName.substr(0, nSlash);
    return FlushOpenFolder(site.Confined() ? openat(site.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                           : open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool CopyOut(const std::string& str, LPSTR pBuffer, DWORD nSize, DWORD& dwResult) {
    if (str.size() < nSize) {
        std::memcpy(pBuffer, str.c_str(), str.size() + 1);
        dwResult = static_cast<DWORD>(str.size());
        return true;
    }
    return false;
}

}  // namespace

HANDLE CreateFileA(LPCSTR pszName, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES,
                   DWORD dwDisposition, DWORD dwFlags, HANDLE) {
    if (FaultDue(FAULT_CREATE_FILE)) return INVALID_HANDLE_VALUE;
    CNativeSite site;
    if (!Reach(pszName, site)) return INVALID_HANDLE_VALUE;
    const std::string& strNative = site.Native();
    const bool bTruncate = dwDisposition == CREATE_ALWAYS || dwDisposition == TRUNCATE_EXISTING;
    int nAccess = O_RDONLY;
    if ((dwAccess & GENERIC_READ) && (dwAccess & GENERIC_WRITE)) {
        nAccess = O_RDWR;
    } else if (dwAccess & GENERIC_WRITE) {
        nAccess = O_WRONLY;
    }
    // Emptying needs write access here; Windows lets a reader replace a file too.
    if (bTruncate && nAccess == O_RDONLY) nAccess = O_RDWR;
    // Never writable by group or others, whatever the umask.
    const mode_t mode = (dwFlags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;

    // An existing file is opened as it is and emptied only after the share
    // and read-only checks, so a refused open changes nothing. Without
    // blocking: a pipe planted where a file is read must not stop the run.
    BeforeOpen(strNative);
    nAccess |= O_NONBLOCK;
    int fd = -1;
    bool bCreated = false;
    switch (dwDisposition) {
        case CREATE_NEW:
        case CREATE_ALWAYS:
        case OPEN_ALWAYS:
            BeforeNameChange(NAME_MADE, site.Folder(), site.Leaf());
            fd = OpenAt(site, nAccess | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            bCreated = fd >= 0;
            AfterNameChangeKeepingErrno(bCreated);
            if (fd < 0 && errno == EEXIST) {
                if (dwDisposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
                fd = OpenAt(site, nAccess | O_CLOEXEC, 0);
            }
            break;
        case OPEN_EXISTING:
        case TRUNCATE_EXISTING:
            fd = OpenAt(site, nAccess | O_CLOEXEC, 0);
            break;
        default:
            return FailHandle(ERROR_INVALID_PARAMETER);
    }
    if (fd < 0) {
        if (site.Confined() && errno == ELOOP) return FailHandle(ERROR_STOPPED_ON_SYMLINK);
        return FailHandle(ErrorAt(site, errno));
    }
    // A file made by this open (O_EXCL) is a new plain file that none of the
    // checks below concern; which file it is is asked when a share check needs it.
    struct stat st;
    DWORD dwError = ERROR_SUCCESS;
    if (bCreated) {
        st.st_dev = 0;
        st.st_ino = 0;
    } else if (fstat(fd, &st) != 0) {
        dwError = ErrorFromErrno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        dwError = ERROR_ACCESS_DENIED;
    } else if (!S_ISREG(st.st_mode) && !(dwAccess & GENERIC_WRITE)) {
        // What is read is a file's bytes, never a pipe's or a device's.
        dwError = ERROR_CANT_ACCESS_FILE;
    } else if (!SharingAllows(st, dwAccess, dwShare)) {
        dwError = ERROR_SHARING_VIOLATION;
    } else if (((dwAccess & GENERIC_WRITE) || bTruncate) && IsReadOnly(st.st_mode)) {
        dwError = ERROR_ACCESS_DENIED;
    } else if (bTruncate && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        dwError = ErrorFromErrno(errno);
    }
    // A plain file ignores O_NONBLOCK; anything else is read and written blocking.
    if (dwError == ERROR_SUCCESS && !bCreated && !S_ISREG(st.st_mode) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        dwError = ErrorFromErrno(errno);
    }
    if (dwError != ERROR_SUCCESS) {
        close(fd);
        return FailHandle(dwError);
    }
    FileObject* pFile = new FileObject{fd, !bCreated, st.st_dev, st.st_ino, dwAccess, dwShare, 0, true};
    g_openFiles.push_back(pFile);
    SetLastError(!bCreated && (dwDisposition == CREATE_ALWAYS || dwDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return pFile;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD pdwHigh) {
    FileObject* pFile = FileOf(hFile);
    struct stat st;
    if (pFile == nullptr || fstat(pFile->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const uint64_t nSize = static_cast<uint64_t>(st.st_size);
    if (pdwHigh != nullptr) *pdwHigh = static_cast<DWORD>(nSize >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(nSize);
}

namespace {

// Whether a call may go on with the file: a handle, opened with that access,
// and no planned failure for this call (counted only when the first two hold).
bool MayUse(FileObject* pFile, DWORD dwAccess, FaultCall call) {
    if (pFile == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!(pFile->dwAccess & dwAccess)) return Fail(ERROR_ACCESS_DENIED);
    return !FaultDue(call);
}

void Advance(FileObject& file, DWORD dwBytes) {
    if (file.nOffset >= 0) file.nOffset += dwBytes;
}

// ReadFile's work once its checks have passed: up to nCount bytes, fewer
// only at the end of the file; dwDone counts what the file pointer moved.
bool ReadInto(FileObject& file, void* pBuffer, DWORD nCount, DWORD& dwDone) {
    dwDone = 0;
    while (dwDone < nCount) {
        const ssize_t n = read(file.fd, static_cast<char*>(pBuffer) + dwDone, nCount - dwDone);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ERROR_READ_FAULT);
        if (n == 0) break;
        dwDone += static_cast<DWORD>(n);
        Advance(file, static_cast<DWORD>(n));
    }
    return true;
}

// The file pointer, from this layer's count when it has one.
off_t OffsetOf(FileObject& file) {
    if (file.nOffset >= 0) return static_cast<off_t>(file.nOffset);
    const off_t nAt = lseek(file.fd, 0, SEEK_CUR);
    if (nAt >= 0) file.nOffset = nAt;
    return nAt;
}

// WriteFile's disk check: growing the file must fit in the planned free space.
bool DiskSpaceAllows(FileObject& file, DWORD nCount) {
    if (!DiskSpaceLimited()) return true;
    struct stat st;
    const off_t nAt = OffsetOf(file);
    if (nAt < 0 || fstat(file.fd, &st) != 0) return FailErrno();
    const uint64_t nEnd = static_cast<uint64_t>(nAt) + nCount;
    const uint64_t nSize = static_cast<uint64_t>(st.st_size);
    if (!TakeDiskSpace(nEnd > nSize ? nEnd - nSize : 0)) return Fail(ERROR_DISK_FULL);
    return true;
}

// WriteFile's work once its checks have passed: all of nCount or a failure.
bool WriteFrom(FileObject& file, const void* pBuffer, DWORD nCount, DWORD& dwDone) {
    dwDone = 0;
    if (!DiskSpaceAllows(file, nCount)) return false;
    BeforeFileChange(file.fd);
    while (dwDone < nCount) {
        const ssize_t n = write(file.fd, static_cast<const char*>(pBuffer) + dwDone, nCount - dwDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Partly written: where the pointer stands is the system's to say.
            if (dwDone > 0) file.nOffset = -1;
            return FailErrno();
        }
        dwDone += static_cast<DWORD>(n);
        Advance(file, static_cast<DWORD>(n));
    }
    return true;
}

// Moves up to nCount bytes from one file pointer to the other inside the
// kernel; dwDone is what moved. True when all nCount moved. False when the
// kernel stopped before: it refused (file systems without the call, a kernel
// without it), failed, or moved nothing more, which it does at the source's
// end but also where a file system gives up part-way. The rest is then read
// and written, which finds the real end and tells a failed read from a
// failed write.
bool CopyInKernel(FileObject& from, FileObject& to, DWORD nCount, DWORD& dwDone) {
    dwDone = 0;
    const DWORD nKernel = KernelCopyLength(nCount);
    BeforeFileChange(to.fd);
    while (dwDone < nKernel) {
        const ssize_t n = copy_file_range(from.fd, nullptr, to.fd, nullptr, nKernel - dwDone, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        dwDone += static_cast<DWORD>(n);
        Advance(from, static_cast<DWORD>(n));
        Advance(to, static_cast<DWORD>(n));
    }
    return dwDone == nCount;
}

}  // namespace

BOOL ReadFile(HANDLE hFile, LPVOID pBuffer, DWORD nCount, LPDWORD pdwRead, LPOVERLAPPED) {
    if (pdwRead != nullptr) *pdwRead = 0;
    FileObject* pFile = FileOf(hFile);
    if (!MayUse(pFile, GENERIC_READ, FAULT_READ_FILE)) return FALSE;
    DWORD dwDone = 0;
    if (!ReadInto(*pFile, pBuffer, nCount, dwDone)) return FALSE;
    if (pdwRead != nullptr) *pdwRead = dwDone;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD nCount, LPDWORD pdwWritten, LPOVERLAPPED) {
    if (pdwWritten != nullptr) *pdwWritten = 0;
    FileObject* pFile = FileOf(hFile);
    if (!MayUse(pFile, GENERIC_WRITE, FAULT_WRITE_FILE)) return FALSE;
    nCount = ShortWriteLength(nCount);
    DWORD dwDone = 0;
    if (!WriteFrom(*pFile, pBuffer, nCount, dwDone)) return FALSE;
    if (pdwWritten != nullptr) *pdwWritten = dwDone;
    return TRUE;
}

// A ReadFile and a WriteFile of what it read, counted and failing as those
// two calls do; the bytes go through the kernel where it can copy them and no
// disk limit is planned (which only WriteFile's own check keeps).
BOOL CopyFileChunk(HANDLE hFrom, HANDLE hTo, DWORD nCount, LPDWORD pdwRead, LPDWORD pdwWritten) {
    *pdwRead = 0;
    *pdwWritten = 0;
    FileObject* pFrom = FileOf(hFrom);
    const bool bReadable = MayUse(pFrom, GENERIC_READ, FAULT_READ_FILE);
    FileObject* pTo = FileOf(hTo);
    const bool bWritable = MayUse(pTo, GENERIC_WRITE, FAULT_WRITE_FILE);
    // A short write planned for this step goes through user memory, to be cut.
    const DWORD nWriteLimit = bWritable ? ShortWriteLength(nCount) : nCount;
    DWORD dwWritten = 0;
    // A failed read hands nothing on: what follows is a write of nothing.
    if (!bReadable) return bWritable && WriteFrom(*pTo, nullptr, 0, dwWritten);
    DWORD dwCopied = 0;
    if (bWritable && nWriteLimit == nCount && pTo->bKernelCopy && !KernelCopiesRefused() && !DiskSpaceLimited()) {
        const bool bOver = CopyInKernel(*pFrom, *pTo, nCount, dwCopied);
        if (dwCopied > 0) CountKernelCopy();
        if (bOver) {
            *pdwRead = dwCopied;
            *pdwWritten = dwCopied;
            return TRUE;
        }
        // A kernel that moved nothing is not asked again for this file: a
        // refusal stays one. One that stopped part-way may go on next step.
        if (dwCopied == 0) pTo->bKernelCopy = false;
    }
    std::unique_ptr<char[]> buffer(new char[nCount - dwCopied]);
    DWORD dwRead = 0;
    if (!ReadInto(*pFrom, buffer.get(), nCount - dwCopied, dwRead)) {
        // Bytes that the kernel moved stand, and the step ends short with them.
        if (dwCopied > 0) {
            *pdwRead = dwCopied;
            *pdwWritten = dwCopied;
            return TRUE;
        }
        return bWritable && WriteFrom(*pTo, nullptr, 0, dwWritten);
    }
    *pdwRead = dwCopied + dwRead;
    if (!bWritable || !WriteFrom(*pTo, buffer.get(), std::min(dwRead, nWriteLimit), dwWritten)) return FALSE;
    *pdwWritten = dwCopied + dwWritten;
    return TRUE;
}

namespace {

// The process's umask now; asking for it means setting it.
mode_t ProcessUmask() {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

BOOL KeepReplacedFileIdentity(LPCSTR pszReplaced, LPCSTR, HANDLE hReplacement) {
    FileObject* pFile = FileOf(hReplacement);
    if (pFile == nullptr) return Fail(ERROR_INVALID_HANDLE);
    CNativeSite site;
    if (!Reach(pszReplaced, site)) return FALSE;
    struct stat st;
    if (!StatOwn(site, st)) return FailErrno();
    // A link is replaced, never followed: its target's owner and mode are
    // not the new file's, which keeps what it was made with.
    if (S_ISLNK(st.st_mode)) return TRUE;
    // Owner and group as far as this process may set them: root sets both,
    // others the group where they belong to it, and nothing else.
    static const uid_t s_uid = geteuid();
    static const gid_t s_gid = getegid();
    if ((st.st_uid != s_uid || st.st_gid != s_gid) && fchown(pFile->fd, st.st_uid, st.st_gid) != 0) {
        (void)fchown(pFile->fd, static_cast<uid_t>(-1), st.st_gid);
    }
    mode_t mode = st.st_mode & 07777;
    // Set-user-id and set-group-id only where both owner and group came
    // over, as cp -p does: never a set-id file of this process's user.
    struct stat stNew;
    if (mode & 06000) {
        if (fstat(pFile->fd, &stNew) != 0) return FailErrno();
        if (stNew.st_uid != st.st_uid || stNew.st_gid != st.st_gid) mode &= ~mode_t(06000);
    }
    // After the owner, since changing it clears the set-id bits.
    if (fchmod(pFile->fd, mode) != 0) return FailErrno();
    return TRUE;
}

BOOL FolderTakesNewFiles(LPCSTR pszFolder) {
    CNativeSite site;
    if (!Reach(pszFolder, site)) return FALSE;
    return faccessat(site.Folder(), site.Leaf(), W_OK | X_OK, AT_EACCESS) == 0 ? TRUE : FailErrno();
}

BOOL GetFileIdentity(LPCSTR pszPath, FileIdentity* pIdentity, DWORD* pdwAttributes) {
    CNativeSite site;
    if (!Reach(pszPath, site)) return FALSE;
    struct statx stx;
    if (statx(site.Folder(), site.Leaf(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME | STATX_MODE, &stx) != 0) {
        return Fail(ErrorAt(site, errno));
    }
    if (pdwAttributes != nullptr) *pdwAttributes = AttributesOf(site, stx.stx_mode);
    pIdentity->nTag = (stx.stx_mask & STATX_BTIME)
                          ? static_cast<uint64_t>(stx.stx_btime.tv_sec) * 1000000000u + stx.stx_btime.tv_nsec
                          : 0;
    pIdentity->nIndex = stx.stx_ino;
    return TRUE;
}

BOOL MakeBackupName(LPCSTR pszPath, LPCSTR pszBackup) {
    if (FaultDue(FAULT_MOVE_FILE)) return FALSE;
    CNativeSite site;
    CNativeSite backup;
    if (!Reach(pszPath, site) || !Reach(pszBackup, backup)) return FALSE;
    // linkat without AT_SYMLINK_FOLLOW links a link as itself.
    BeforeNameChange(NAME_MADE, backup.Folder(), backup.Leaf());
    const bool bLinked = linkat(site.Folder(), site.Leaf(), backup.Folder(), backup.Leaf(), 0) == 0;
    AfterNameChangeKeepingErrno(bLinked);
    if (bLinked) return TRUE;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV) return FailErrno();
    // Link refused: the file moves, to a name where nothing stands.
    return RenameWhereNothingStands(site, backup) ? TRUE : FailErrno();
}

namespace {

HANDLE OpenJournalOnce(const CNativeSite& site, BOOL bCreate) {
    struct stat stBefore;
    const bool bMakes = bCreate && !StatOwn(site, stBefore);
    if (bMakes) BeforeNameChange(NAME_MADE, site.Folder(), site.Leaf());
    const int fd = openat(site.Folder(), site.Leaf(), O_RDWR | (bCreate ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0600);
    if (bMakes) AfterNameChangeKeepingErrno(fd >= 0);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return FailHandle(ERROR_CANT_ACCESS_FILE);
        return FailHandle(ErrorAt(site, errno));
    }
    struct stat st;
    DWORD dwError = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0) {
        dwError = ErrorFromErrno(errno);
    } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        dwError = ERROR_CANT_ACCESS_FILE;
    } else if (st.st_uid != geteuid() && st.st_uid != 0) {
        dwError = ERROR_INVALID_OWNER;
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        dwError = ERROR_INVALID_ACL;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        dwError = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno);
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        dwError = ErrorFromErrno(errno);
    }
    if (dwError != ERROR_SUCCESS) {
        close(fd);
        return FailHandle(dwError);
    }
    FileObject* pFile = new FileObject{fd, true, st.st_dev, st.st_ino, GENERIC_READ | GENERIC_WRITE, 0, 0, true};
    g_openFiles.push_back(pFile);
    SetLastError(ERROR_SUCCESS);
    return pFile;
}

}  // namespace

namespace {

// Whether the name at site is still the file open as fd: a run that locked a
// journal just as its holder removed it holds a file of no name.
bool NameIsStill(const CNativeSite& site, int fd) {
    struct stat stOpen;
    struct stat stNamed;
    return fstat(fd, &stOpen) == 0 && StatOwn(site, stNamed) && stOpen.st_dev == stNamed.st_dev &&
           stOpen.st_ino == stNamed.st_ino;
}

}  // namespace

HANDLE OpenRunJournal(LPCSTR pszPath, BOOL bCreate) {
    if (FaultDue(FAULT_CREATE_FILE)) return INVALID_HANDLE_VALUE;
    CNativeSite site;
    if (!Reach(pszPath, site)) return INVALID_HANDLE_VALUE;
    BeforeOpen(site.Native());
    for (int nTry = 0;; ++nTry) {
        const HANDLE hJournal = OpenJournalOnce(site, bCreate);
        FileObject* pFile = FileOf(hJournal);
        if (pFile == nullptr || nTry == 8 || NameIsStill(site, pFile->fd)) return hJournal;
        CloseHandle(hJournal);
        if (!bCreate) return FailHandle(ERROR_FILE_NOT_FOUND);
    }
}

BOOL RemoveRunJournal(HANDLE hJournal, LPCSTR pszPath) {
    FileObject* pFile = FileOf(hJournal);
    CNativeSite site;
    const bool bReached = Reach(pszPath, site);
    DWORD dwError = GetLastError();
    bool bRemoved = false;
    if (FaultDue(FAULT_DELETE_FILE)) {
        dwError = GetLastError();
    } else if (bReached && pFile != nullptr) {
        // Only the journal this handle holds is removed, never another file put at its name.
        if (NameIsStill(site, pFile->fd)) {
            BeforeNameChange(NAME_REMOVED, site.Folder(), site.Leaf());
            bRemoved = unlinkat(site.Folder(), site.Leaf(), 0) == 0;
            AfterNameChangeKeepingErrno(bRemoved);
        }
        dwError = bRemoved ? ERROR_SUCCESS : ErrorFromErrno(errno);
    }
    CloseHandle(hJournal);
    SetLastError(dwError);
    return bRemoved ? TRUE : FALSE;
}

BOOL TakeSourcePermissions(HANDLE hSource, HANDLE hNew) {
    FileObject* pSource = FileOf(hSource);
    FileObject* pNew = FileOf(hNew);
    if (pSource == nullptr || pNew == nullptr) return Fail(ERROR_INVALID_HANDLE);
    struct stat st;
    if (fstat(pSource->fd, &st) != 0) return FailErrno();
    // Only whether the source is a program comes from the bundle, which is
    // not signed for its modes: never its write or set-id bits.
    const mode_t mode = ((st.st_mode & S_IXUSR) ? 0755 : 0644) & ~ProcessUmask();
    if (fchmod(pNew->fd, mode) != 0) return FailErrno();
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistance, PLONG plDistanceHigh, DWORD dwMethod) {
    FileObject* pFile = FileOf(hFile);
    if (pFile == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (FaultDue(FAULT_SET_FILE_POINTER)) return INVALID_SET_FILE_POINTER;
    int64_t nDistance = lDistance;
    if (plDistanceHigh != nullptr) {
        nDistance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*plDistanceHigh)) << 32) |
                                         static_cast<uint32_t>(lDistance));
    }
    const int nWhence = dwMethod == FILE_BEGIN ? SEEK_SET : dwMethod == FILE_END ? SEEK_END : SEEK_CUR;
    const off_t nCurrent = OffsetOf(*pFile);
    // Asking where the pointer is, as every step of a copy does, takes no call.
    if (nWhence == SEEK_CUR && nDistance == 0 && nCurrent >= 0 &&
        (plDistanceHigh != nullptr || nCurrent <= 0xFFFFFFFEll)) {
        if (plDistanceHigh != nullptr) *plDistanceHigh = static_cast<LONG>(static_cast<uint64_t>(nCurrent) >> 32);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(nCurrent);
    }
    off_t nBase = 0;
    if (nWhence == SEEK_CUR) nBase = nCurrent;
    struct stat st;
    if (nWhence == SEEK_END && fstat(pFile->fd, &st) == 0) nBase = st.st_size;
    const int64_t nTarget = static_cast<int64_t>(nBase) + nDistance;
    // Without a high part the result must fit in 32 bits (all ones means failure).
    if (nTarget < 0 || (plDistanceHigh == nullptr && nTarget > 0xFFFFFFFEll)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(pFile->fd, static_cast<off_t>(nTarget), SEEK_SET) < 0) {
        pFile->nOffset = -1;
        FailErrno();
        return INVALID_SET_FILE_POINTER;
    }
    pFile->nOffset = nTarget;
    if (plDistanceHigh != nullptr) *plDistanceHigh = static_cast<LONG>(static_cast<uint64_t>(nTarget) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(nTarget);
}

BOOL FlushFileBuffers(HANDLE hFile) {
    FileObject* pFile = FileOf(hFile);
    if (!MayUse(pFile, GENERIC_WRITE, FAULT_FLUSH_FILE_BUFFERS)) return FALSE;
    if (fsync(pFile->fd) != 0) return FailErrno();
    AfterFileFlush(pFile->fd);
    return TRUE;
}

BOOL StartWriteback(HANDLE hFile) {
    FileObject* pFile = FileOf(hFile);
    if (pFile == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // Advice only: a file system without it writes back by itself.
    (void)sync_file_range(pFile->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return TRUE;
}

// From how many files one flush of their whole file system beats a flush of each.
const DWORD kFilesWorthASyncfs = 16;

BOOL FlushFilesTogether(const HANDLE* phFiles, DWORD nCount) {
    bool bOneFileSystem = true;
    struct stat stFirst;
    for (DWORD i = 0; i < nCount; ++i) {
        FileObject* pFile = FileOf(phFiles[i]);
        if (!MayUse(pFile, GENERIC_WRITE, FAULT_FLUSH_FILE_BUFFERS)) return FALSE;
        struct stat st;
        if (fstat(pFile->fd, &st) != 0) return FailErrno();
        if (i == 0) stFirst = st;
        bOneFileSystem = bOneFileSystem && st.st_dev == stFirst.st_dev;
    }
    if (nCount == 0) return TRUE;
    // One syncfs pays for all the file system's dirty data, whoever wrote it:
    // worth it for many files, each of which would pay a journal commit of
    // its own; a few are flushed one by one. syncfs reports a writeback error
    // of the file system since the file was opened.
    if (bOneFileSystem && nCount >= kFilesWorthASyncfs) {
        if (syncfs(FileOf(phFiles[0])->fd) != 0) return FailErrno();
    } else {
        for (DWORD i = 0; i < nCount; ++i) {
            if (fdatasync(FileOf(phFiles[i])->fd) != 0) return FailErrno();
        }
    }
    for (DWORD i = 0; i < nCount; ++i) AfterFileFlush(FileOf(phFiles[i])->fd);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
    FileObject* pFile = FileOf(hFile);
    if (!MayUse(pFile, GENERIC_WRITE, FAULT_SET_END_OF_FILE)) return FALSE;
    const off_t nAt = OffsetOf(*pFile);
    BeforeFileChange(pFile->fd);
    if (nAt < 0 || ftruncate(pFile->fd, nAt) != 0) return FailErrno();
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    FileObject* pFile = FileOf(hObject);
    if (pFile == nullptr) return Fail(ERROR_INVALID_HANDLE);
    g_openFiles.erase(std::find(g_openFiles.begin(), g_openFiles.end(), pFile));
    // The handle is gone whatever close says; an error there (as network
    // file systems report late write failures) is the caller's to hear.
    const int nClosed = close(pFile->fd);
    const int nErrno = errno;
    delete pFile;
    if (FaultDue(FAULT_CLOSE_HANDLE)) return FALSE;
    if (nClosed != 0) return Fail(ErrorFromErrno(nErrno));
    return TRUE;
}

BOOL DeleteFileA(LPCSTR pszName) {
    if (FaultDue(FAULT_DELETE_FILE)) return FALSE;
    CNativeSite site;
    if (!Reach(pszName, site)) return FALSE;
    struct stat st;
    if (!StatOwn(site, st)) return Fail(ErrorAt(site, errno));
    if (IsFolder(site, st) || IsReadOnly(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (IsHeldAgainstDelete(st)) return Fail(ERROR_SHARING_VIOLATION);
    BeforeNameChange(NAME_REMOVED, site.Folder(), site.Leaf());
    const bool bRemoved = unlinkat(site.Folder(), site.Leaf(), 0) == 0;
    AfterNameChangeKeepingErrno(bRemoved);
    return bRemoved ? TRUE : FailErrno();
}

BOOL MoveFileExA(LPCSTR pszExisting, LPCSTR pszNew, DWORD dwFlags) {
    if (FaultDue(FAULT_MOVE_FILE)) return FALSE;
    CNativeSite from;
    CNativeSite to;
    if (!Reach(pszExisting, from) || !Reach(pszNew, to)) return FALSE;
    // Only an open handle can hold the file: with none, rename says the rest.
    struct stat stFrom;
    if (!g_openFiles.empty()) {
        if (!StatOwn(from, stFrom)) return Fail(ErrorAt(from, errno));
        if (IsHeldAgainstDelete(stFrom)) return Fail(ERROR_SHARING_VIOLATION);
    }
    struct stat stTo;
    const bool bStands = StatOwn(to, stTo);
    if (bStands) {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (IsFolder(to, stTo) || IsReadOnly(stTo.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (IsHeldAgainstDelete(stTo)) return Fail(ERROR_SHARING_VIOLATION);
    }
    // Where nothing stood, nothing that appears meanwhile is replaced.
    bool bRenamed = false;
    if (bStands) {
        BeforeNameChange(NAME_MOVED, from.Folder(), from.Leaf(), to.Folder(), to.Leaf());
        bRenamed = renameat(from.Folder(), from.Leaf(), to.Folder(), to.Leaf()) == 0;
        AfterNameChangeKeepingErrno(bRenamed);
    } else {
        bRenamed = RenameWhereNothingStands(from, to);
    }
    if (!bRenamed) return Fail(errno == ENOENT ? MissingError(from) : ErrorFromErrno(errno));
    // Write-through: the rename is on the disk when this returns TRUE. A
    // folder that cannot be flushed is a failure, though the file has moved.
    return (dwFlags & MOVEFILE_WRITE_THROUGH) ? FlushSiteFolder(to) : TRUE;
}

BOOL FolderHoldsNothing(LPCSTR pszFolder) {
    CNativeSite site;
    if (!Reach(pszFolder, site)) return FALSE;
    const int fd = OpenAt(site, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return FailErrno();
    DIR* pDir = fdopendir(fd);
    if (pDir == nullptr) {
        close(fd);
        return FailErrno();
    }
    bool bEmpty = true;
    while (const dirent* pEntry = readdir(pDir)) {
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0) {
            bEmpty = false;
            break;
        }
    }
    closedir(pDir);
    return bEmpty ? TRUE : Fail(ERROR_DIR_NOT_EMPTY);
}

BOOL FlushFolder(LPCSTR pszFolder) {
    if (FaultDue(FAULT_FLUSH_FOLDER)) return FALSE;
    CNativeSite site;
    if (!Reach(pszFolder, site)) return FALSE;
    const int fd = OpenAt(site, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return Fail(site.Confined() && errno == ELOOP ? ERROR_STOPPED_ON_SYMLINK : ErrorAt(site, errno));
    return FlushOpenFolder(fd);
}

BOOL CreateDirectoryA(LPCSTR pszName, LPSECURITY_ATTRIBUTES) {
    if (FaultDue(FAULT_CREATE_DIRECTORY)) return FALSE;
    CNativeSite site;
    if (!Reach(pszName, site)) return FALSE;
    if (site.Native().empty()) return Fail(ERROR_PATH_NOT_FOUND);
    // Never writable by group or others, whatever the umask.
    BeforeNameChange(NAME_MADE, site.Folder(), site.Leaf());
    const bool bMade = mkdirat(site.Folder(), site.Leaf(), 0755) == 0;
    AfterNameChangeKeepingErrno(bMade);
    if (!bMade) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pszName) {
    CNativeSite site;
    if (!Reach(pszName, site)) return FALSE;
    BeforeNameChange(NAME_REMOVED, site.Folder(), site.Leaf());
    const bool bRemoved = unlinkat(site.Folder(), site.Leaf(), AT_REMOVEDIR) == 0;
    AfterNameChangeKeepingErrno(bRemoved);
    return bRemoved ? TRUE : FailErrno();
}

// A name's own attributes, as Windows gives them: a link is a reparse point
// (a folder too when it leads to one), not what it leads to.
DWORD GetFileAttributesA(LPCSTR pszName) {
    CNativeSite site;
    if (!Reach(pszName, site)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (!StatOwn(site, st)) {
        SetLastError(ErrorAt(site, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(site, st.st_mode);
}

BOOL SetFileAttributesA(LPCSTR pszName, DWORD dwAttributes) {
    if (FaultDue(FAULT_SET_FILE_ATTRIBUTES)) return FALSE;
    CNativeSite site;
    if (!Reach(pszName, site)) return FALSE;
    struct stat st;
    if (!StatOwn(site, st)) return Fail(ErrorAt(site, errno));
    // Hidden and system have no POSIX counterpart; folders keep their modes,
    // and a link has none of its own: what it leads to is never changed.
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return TRUE;
    // Read-only is the owner's write bit alone: clearing it and setting it
    // again gives back the mode exactly (a 0464 file stays 0464).
    const mode_t mode = (dwAttributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & 07777 & ~mode_t(S_IWUSR))
                                                                  : ((st.st_mode & 07777) | S_IWUSR);
    // Without following a link put there meanwhile.
    if (mode != (st.st_mode & 07777) && fchmodat(site.Folder(), site.Leaf(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
        return FailErrno();
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD nSize, LPSTR pBuffer) {
    const char* pszTmp = std::getenv("TMPDIR");
    std::string strNative = (pszTmp != nullptr && pszTmp[0] == '/') ? pszTmp : "/tmp";
    if (strNative.back() != '/') strNative += '/';
    std::string strPath;
    if (!FromNativePath(strNative, strPath)) return 0;
    DWORD dwLength = 0;
    if (pBuffer != nullptr && CopyOut(strPath, pBuffer, nSize, dwLength)) return dwLength;
    return static_cast<DWORD>(strPath.size() + 1);
}

#ifdef UPDATE_FAULT_PLAN
void OverrideModuleFileName(const std::string& strNativePath) { g_strModuleOverride = strNativePath; }
#endif

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR pBuffer, DWORD nSize) {
    if (hModule != nullptr) return FailCount(ERROR_INVALID_HANDLE);
    char szNative[PATH_MAX];
#ifdef UPDATE_FAULT_PLAN
    if (!g_strModuleOverride.empty()) {
        std::snprintf(szNative, sizeof szNative, "%s", g_strModuleOverride.c_str());
    } else
#endif
    {
        const ssize_t n = readlink("/proc/self/exe", szNative, sizeof szNative - 1);
        if (n < 0) return FailCount(ErrorFromErrno(errno));
        szNative[n] = '\0';
    }
    std::string strPath;
    if (!FromNativePath(szNative, strPath)) return 0;
    DWORD dwLength = 0;
    if (CopyOut(strPath, pBuffer, nSize, dwLength)) {
        SetLastError(ERROR_SUCCESS);
        return dwLength;
    }
    // Cut to the buffer, as Windows does, and say so.
    if (nSize > 0) {
        std::memcpy(pBuffer, strPath.data(), nSize - 1);
        pBuffer[nSize - 1] = '\0';
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}
