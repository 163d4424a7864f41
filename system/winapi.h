// The Windows services that the program uses, by their Windows names.
// On Windows this is the real API; elsewhere it is our own POSIX implementation
// (winapi_posix.h), which provides exactly what the program needs of it.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#else
#include "winapi_posix.h"
#endif

// One step of a copy, a service of our own beside the Windows ones: reads up
// to nCount bytes at hFrom's file pointer and writes them at hTo's, with the
// results of a ReadFile into a buffer followed by a WriteFile of what it read.
// *pdwRead is what the read delivered (0 when it failed, and then nothing is
// written); FALSE when the write failed, *pdwWritten then 0. Over Win32 it is
// those two calls (platform/win32); our POSIX layer may move the bytes inside
// the kernel instead.
BOOL CopyFileChunk(HANDLE hFrom, HANDLE hTo, DWORD nCount, LPDWORD pdwRead, LPDWORD pdwWritten);
