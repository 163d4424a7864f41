// What our POSIX services ask of a fault plan. The services that ask are
// compiled twice (platform/posix/CMakeLists.txt): with UPDATE_FAULT_PLAN for
// test programs, where the plan that tests drive answers (fault_plan_posix.cpp,
// set up through fault_plan_posix.h), and without it for the programs that
// ship, where the answers below are constants and every call goes ahead.
#pragma once

#include <cstdint>
#include <string>

#include "winapi.h"

// A change of a folder's names, which a planned power cut undoes unless the
// folders it changed were flushed since: a name made (a file, a folder or a
// second name of a file), one removed, or one moved (over what stood at the
// new name, if anything).
enum NameChange : int { NAME_MADE, NAME_REMOVED, NAME_MOVED };

// The services that can be made to fail, counted separately.
enum FaultCall : int {
    FAULT_CREATE_FILE,
    FAULT_READ_FILE,
    FAULT_WRITE_FILE,
    FAULT_SET_FILE_POINTER,
    FAULT_FLUSH_FILE_BUFFERS,
    FAULT_SET_END_OF_FILE,
    FAULT_CLOSE_HANDLE,
    FAULT_MOVE_FILE,
    FAULT_DELETE_FILE,
    FAULT_CREATE_DIRECTORY,
    FAULT_SET_FILE_ATTRIBUTES,
    FAULT_FLUSH_FOLDER,  // MoveFileExA's write-through flush of the folder after the rename
    FAULT_REG_OPEN_KEY,
    FAULT_REG_QUERY_VALUE,
    FAULT_CALL_KINDS
};

#ifdef UPDATE_FAULT_PLAN

// Counts the call; true, with the last error set, when it is to fail.
bool FaultDue(FaultCall call);
// For WriteFile: whether the free space is limited, whether growing a file
// by nGrowth bytes still fits (taking that space), and how many of nCount
// bytes this call may write.
bool DiskSpaceLimited();
bool TakeDiskSpace(uint64_t nGrowth);
uint32_t ShortWriteLength(uint32_t nCount);
// For a copy step: whether it may try the kernel; how many of its nCount
// bytes the kernel may move before it stops (counts the step); and that the
// kernel did move bytes.
bool KernelCopiesRefused();
uint32_t KernelCopyLength(uint32_t nCount);
void CountKernelCopy();
// For CreateFileA: before it opens the native path strNative.
void BeforeOpen(const std::string& strNative);
// Before a write or a change of length through fd, and after fd's flush:
// what a planned power cut loses.
void BeforeFileChange(int fd);
void AfterFileFlush(int fd);
// Around a change of names at (nFolder, pszLeaf), a *at call's pair (for a
// move, to (nToFolder, pszTo)): before it, what it removes or replaces is
// kept aside; after it, whether it was done. And after a folder's flush.
void BeforeNameChange(NameChange change, int nFolder, const char* pszLeaf, int nToFolder = -1,
                      const char* pszTo = nullptr);
void AfterNameChange(bool bDone);
void AfterFolderFlush(int fd);

#else

inline bool FaultDue(FaultCall) { return false; }
inline bool DiskSpaceLimited() { return false; }
inline bool TakeDiskSpace(uint64_t) { return true; }
inline uint32_t ShortWriteLength(uint32_t nCount) { return nCount; }
inline bool KernelCopiesRefused() { return false; }
inline uint32_t KernelCopyLength(uint32_t nCount) { return nCount; }
inline void CountKernelCopy() {}
inline void BeforeOpen(const std::string&) {}
inline void BeforeFileChange(int) {}
inline void AfterFileFlush(int) {}
inline void BeforeNameChange(NameChange, int, const char*, int = -1, const char* = nullptr) {}
inline void AfterNameChange(bool) {}
inline void AfterFolderFlush(int) {}

#endif
