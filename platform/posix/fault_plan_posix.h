// Failures on demand in our POSIX services, so that tests can prove what the
// program leaves behind when a system call fails or the disk fills. Off until
// a test plans a failure; ClearFaults turns it off again. Test programs only,
// through the update_fault_plan library, which compiles the services that ask
// with UPDATE_FAULT_PLAN.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fault_hooks_posix.h"
#include "winapi.h"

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

// The same, and a power cut besides: what was written to a file since its
// last FlushFileBuffers (data, and a change of its length) is lost, so each
// such file holds again what it held then (a file made since, nothing); and
// each change of a folder's names (made, moved, removed) since the last flush
// of the folders it changed is undone, the latest first: a name made is gone
// (what it named is moved aside, out of the folder), a removed one is back
// (a file as the same file, a folder with its mode and owner), a moved one is
// back at its old name and what it replaced at the new one. What is moved
// aside or kept for putting back lies in strAside, a folder on the same file
// system (made if missing; by default the temporary folder).
void PlanPowerCut(uint64_t nNth, const std::string& strAside = std::string());
// Removes the default aside folder of process pid, which ended at its power
// cut; for the process that waited for it.
void RemovePowerCutLeftovers(int pid);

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
// The nStep-th copy step that tries the kernel (1-based, as above) moves only
// its first nBytes there, and then the kernel moves nothing more, as a file
// system that gives up part-way does (when the step asks for more).
void PlanKernelCopyStop(uint64_t nStep, uint32_t nBytes);

// Runs action once, before the first CreateFileA of a native path that ends
// with strNameEnd: another process changing files at that moment, as one
// that watches the program's opens would.
void PlanOnOpen(const std::string& strNameEnd, std::function<void()> action);

// No failures planned, no disk limit, kernel copies allowed, counters at zero.
void ClearFaults();

// Also for test programs alone: makes GetModuleFileNameA report
// strNativePath instead of this executable, so that a test can run the
// program as if it lay in another folder; an empty path restores the real one.
void OverrideModuleFileName(const std::string& strNativePath);
