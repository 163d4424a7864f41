// The Windows build runs no other program: binutils' strip is not at hand there.
#include "program_strip.h"

StripResult StripProgram(const std::string&, const std::string&, std::string&) { return STRIP_UNAVAILABLE; }
