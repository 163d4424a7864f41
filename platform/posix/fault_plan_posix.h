// Failures on demand in our POSIX services, so that tests can prove what the
// program leaves behind when a system call fails or the disk fills. Off until
// a test plans a failure; ClearFaults turns it off again.
#pragma once

#include <cstdint>

#include "winapi.h"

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
    FAULT_REG_OPEN_KEY,
    FAULT_REG_QUERY_VALUE,
    FAULT_CALL_KINDS
};

// Calls of that kind fail with dwError from the nFirst-th (1-based, counted
// since the last ClearFaults) on, nCount of them (0: every one from then on).
// A failed CloseHandle still releases the handle, as the system does.
void PlanFault(FaultCall call, uint64_t nFirst, uint64_t nCount, DWORD dwError);

// The nNth WriteFile call (1-based, as above) writes only its first nBytes
// (when it was asked for more) and reports success with that count.
void PlanShortWrite(uint64_t nNth, uint32_t nBytes);

// The process ends at once, with exit code KILLED_EXIT_CODE and without
// destructors or flushing, when the nNth file call of any kind (every kind
// but the registry's, counted together) begins: a power cut at that step.
const int KILLED_EXIT_CODE = 77;
void PlanKill(uint64_t nNth);

// A disk with nBytes free: writes that make a file grow fail with
// ERROR_DISK_FULL, writing nothing, once they would take more than that.
// Writes within a file's length take no space; freed space is not given back.
void LimitDiskSpace(uint64_t nBytes);

// Calls of each kind since the last ClearFaults.
uint64_t FaultCallCount(FaultCall call);

// Copy steps refused by the kernel from now on, as a file system without
// copy_file_range refuses them: each step then reads and writes through a
// buffer, which must look the same from above. ClearFaults allows them again.
void RefuseKernelCopies();
// Copy steps that moved bytes inside the kernel since the last ClearFaults.
uint64_t KernelCopyCount();

// No failures planned, no disk limit, kernel copies allowed, counters at zero.
void ClearFaults();

// For the services: counts the call; true, with the last error set, when
// the plan says this one fails.
bool FaultDue(FaultCall call);
// For WriteFile: whether growing a file by nGrowth bytes still fits, and how
// many of nCount bytes this call may write.
bool DiskSpaceLimited();
bool TakeDiskSpace(uint64_t nGrowth);
uint32_t ShortWriteLength(uint32_t nCount);
// For the copy step: whether it may try the kernel, and that it did.
bool KernelCopiesRefused();
void CountKernelCopy();
