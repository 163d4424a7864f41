// The fault hooks of the programs that ship: nothing fails on purpose, the
// disk is as large as the system says, and the kernel copies when it can.
#include "fault_hooks_posix.h"

bool FaultDue(FaultCall) { return false; }

bool DiskSpaceLimited() { return false; }

bool TakeDiskSpace(uint64_t) { return true; }

uint32_t ShortWriteLength(uint32_t nCount) { return nCount; }

bool KernelCopiesRefused() { return false; }

uint32_t KernelCopyLength(uint32_t nCount) { return nCount; }

void CountKernelCopy() {}
