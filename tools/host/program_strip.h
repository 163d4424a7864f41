// A program's copy without its debug information, for a bundle.
#pragma once

#include <string>

enum StripResult {
    STRIP_DONE,
    STRIP_UNAVAILABLE,  // this build has no way to strip (the Windows one)
    STRIP_FAILED,       // with a message
};

// Writes strFrom to strTo (a new name in a folder of the caller's) without
// its debug sections, with binutils' `strip --strip-debug`, which reads both
// ELF and PE; its symbols stay. On failure nothing is left at strTo.
StripResult StripProgram(const std::string& strFrom, const std::string& strTo, std::string& strError);
