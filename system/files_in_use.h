// Whether other programs hold files that an update is about to replace or
// remove, and which programs they are, so that the update can wait for them
// before it changes anything. One implementation over Win32 (platform/win32)
// and one over POSIX (platform/posix).
#pragma once

#include <string>
#include <vector>

#include "winapi.h"

// Whether another program uses the file at pszPath (the link itself where
// one stands, never what it leads to) so that it cannot be replaced or
// removed now. Win32: the file cannot be opened for deletion and writing
// with every share mode granted, because another handle does not share one
// of them or because the system has it mapped as a running program or a
// loaded library. POSIX: never, since a file is replaced by a rename, which
// waits on no reader. Anything else that stops the open (the file is gone,
// read-only, refused to this user) is not use: the update meets it at its
// own step. Below the confined folder the caller holds the way (file_services.h).
bool FileInUse(LPCSTR pszPath);

// The programs that the system names as using any of the files at paths,
// each once, as code page text: on Win32 the Restart Manager's names
// (rstrtmgr.dll from the system folder, where the system has one); none
// natively, nor where the system names none.
std::vector<std::string> ProgramsUsing(const std::vector<std::string>& paths);
