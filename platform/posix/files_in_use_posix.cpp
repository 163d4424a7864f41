// Files in use over POSIX: a rename replaces a file whoever reads it, and
// nothing names the readers, so no file is in use for an update.
#include "files_in_use.h"

bool FileInUse(LPCSTR) { return false; }

std::vector<std::string> ProgramsUsing(const std::vector<std::string>&) { return {}; }
