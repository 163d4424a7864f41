// The Windows error code for an errno value, for the POSIX services, which
// keep the last error as Windows does (GetLastError, SetLastError in winapi.h).
#pragma once

#include "winapi.h"

DWORD ErrorFromErrno(int nErrno);
