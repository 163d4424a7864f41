// The last error of the calling thread, as each service sets it, and the
// Windows error for an errno value; the bottom of the POSIX services.
#include "last_error_posix.h"

#include <cerrno>

namespace {

thread_local DWORD t_dwLastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return t_dwLastError; }

void SetLastError(DWORD dwError) { t_dwLastError = dwError; }

DWORD ErrorFromErrno(int nErrno) {
    switch (nErrno) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EIO: return ERROR_WRITE_FAULT;
        // A link not followed (O_NOFOLLOW), or links that lead in a circle.
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        default: return ERROR_INVALID_PARAMETER;
    }
}
