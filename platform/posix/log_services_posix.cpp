// What the run's log needs of the system, over POSIX.
#include "log_services.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "file_services.h"
#include "log_report_posix.h"
#include "last_error_posix.h"
#include "native_path_posix.h"
#include "registry_file_posix.h"

struct LogFile {
    int fd;
};

namespace {

// The first failure reported since the entry last took it.
std::string g_strLogFailure;

}  // namespace

LogFile* OpenLogFile(const std::string& strPath) {
    std::string strNative;
    if (!ToNativePath(strPath.c_str(), strNative)) return nullptr;
    // O_APPEND: the kernel puts each write at the end as it is then.
    // O_NOFOLLOW: a symbolic link in the name's place fails with ELOOP.
    // O_NONBLOCK: a pipe planted there with no reader fails (ENXIO) instead
    // of holding the run; writes block again once it is open.
    const int fd = open(strNative.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // With O_CREAT only a missing folder on the path is missing.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return nullptr;
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        SetLastError(ErrorFromErrno(errno));
        close(fd);
        return nullptr;
    }
    return new LogFile{fd};
}

bool AppendToLogFile(LogFile* pFile, const std::string& strBytes) {
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t n = write(pFile->fd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
            return false;
        }
        nDone += static_cast<size_t>(n);
    }
    return true;
}

bool CloseLogFile(LogFile* pFile) {
    if (pFile == nullptr) return true;
    // The descriptor is gone whatever close says.
    const bool bClosed = close(pFile->fd) == 0;
    const int nErrno = errno;
    delete pFile;
    if (!bClosed) SetLastError(ErrorFromErrno(nErrno));
    return bClosed;
}

void ReportLogFailure(const std::string& strUtf8) {
    if (g_strLogFailure.empty()) g_strLogFailure = strUtf8;
}

std::string TakeLogFailure() {
    std::string strFailure;
    strFailure.swap(g_strLogFailure);
    return strFailure;
}

bool CodePageTextToUtf8(const std::string& strText, std::string& strUtf8) {
    return CodePageToUtf8(strText, strUtf8);
}

bool Utf8ToCodePageText(const std::string& strUtf8, std::string& strText) {
    return Utf8ToCodePage(strUtf8, strText);
}

// The error codes that these services report (ErrorFromErrno and the
// services' own), described as the system describes them.
std::string SystemErrorText(DWORD dwError) {
    switch (dwError) {
        case ERROR_SUCCESS: return "The operation completed successfully.";
        case ERROR_FILE_NOT_FOUND: return "The file does not exist.";
        case ERROR_PATH_NOT_FOUND: return "A folder on the path does not exist.";
        case ERROR_ACCESS_DENIED: return "Access is denied.";
        case ERROR_INVALID_HANDLE: return "The handle is not valid.";
        case ERROR_NOT_ENOUGH_MEMORY: return "There is not enough memory.";
        case ERROR_WRITE_FAULT: return "The device could not write.";
        case ERROR_READ_FAULT: return "The device could not read.";
        case ERROR_SHARING_VIOLATION: return "Another handle holds the file and does not share it so.";
        case ERROR_FILE_EXISTS: return "The file exists.";
        case ERROR_INVALID_PARAMETER: return "The parameter is not valid.";
        case ERROR_DISK_FULL: return "There is not enough space on the disk.";
        case ERROR_INVALID_NAME: return "The name is not valid, or has no exact form in the code page.";
        case ERROR_DIR_NOT_EMPTY: return "The folder is not empty.";
        case ERROR_ALREADY_EXISTS: return "A file or folder of that name exists.";
        case ERROR_CANT_ACCESS_FILE: return "It is no regular file (a pipe, a device or a socket).";
        case ERROR_CANT_RESOLVE_FILENAME: return "The name of the file cannot be resolved by the system.";
        case ERROR_STOPPED_ON_SYMLINK: return "A link on the way is not trusted and was not followed.";
        case ERROR_INVALID_OWNER: return "It is owned by another user.";
        case ERROR_INVALID_ACL: return "Others than its owner may write it.";
        case ERROR_FILE_TOO_LARGE: return "It is larger than it can be.";
        default: return "";
    }
}

std::string LocalTimestamp() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char szText[64];
    std::snprintf(szText, sizeof szText, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return szText;
}

uint64_t MonotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

std::string UserRegistryLocation() {
    const std::string strPath = RegistryFilePath();
    return strPath.empty() ? "no registry file (neither UPDATE_REGISTRY_FILE, XDG_CONFIG_HOME nor HOME is set)"
                           : "the registry file '" + strPath + "'";
}

bool ShownPathUtf8(const std::string& strPath, std::string& strUtf8) {
    const DWORD dwError = GetLastError();
    const bool bShown = ToNativePath(strPath.c_str(), strUtf8);
    SetLastError(dwError);
    return bShown;
}
