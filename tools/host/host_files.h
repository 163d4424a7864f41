// Whole files and folders named by UTF-8 paths, whatever the system's code
// page, for the vendor tool and its tests. Errors come back as texts.
#pragma once

#include <cstdint>
#include <string>

// Reads at most nMaxBytes from the start of strPath into strBytes; nFileSize
// gets the whole file's size.
bool ReadHostFile(const std::string& strPath, uint64_t nMaxBytes, std::string& strBytes,
                  uint64_t& nFileSize, std::string& strError);

// Creates or empties strPath and writes strBytes, pushed to the disk. For
// tests and benchmarks: the tool's commands write through WriteFileBeside.
bool WriteHostFile(const std::string& strPath, const std::string& strBytes, std::string& strError);

// Creates a new file in the folder of strPath under a name of its own: made
// exclusively (never an existing file, never through a link), from random
// letters, another tried when one is taken. Writes strBytes, pushed to the
// disk; strTemp gets its path. On failure nothing is left. bPrivate: created
// readable and writable by its owner alone (0600), never more even for a
// moment, where the system keeps permission bits.
bool WriteFileBeside(const std::string& strPath, const std::string& strBytes, std::string& strTemp,
                     std::string& strError, bool bPrivate = false);

// Gives the file strFrom the name strTo only when nothing has that name: an
// existing file or link there makes it fail, and both stay as they were.
bool MoveToNewName(const std::string& strFrom, const std::string& strTo, std::string& strError);

// Makes a new folder in the folder of strPath the same way; strTemp gets its path.
bool MakeFolderBeside(const std::string& strPath, std::string& strTemp, std::string& strError);

// Moves the folder strFrom to strTo, which must be missing or an empty
// folder; anything with contents there makes it fail, untouched.
bool MoveFolderOver(const std::string& strFrom, const std::string& strTo, std::string& strError);

// Gives a file exactly the permission bits nMode (rwx for owner, group,
// others), whatever the umask; nothing to do where the system keeps none.
bool SetHostPermissions(const std::string& strPath, uint32_t nMode, std::string& strError);

// Creates or resizes strPath to nSize bytes, zeros where it grows (without
// writing them, where the file system allows).
bool SetHostFileSize(const std::string& strPath, uint64_t nSize);

// Moves strFrom over strTo, replacing what was there.
bool ReplaceHostFile(const std::string& strFrom, const std::string& strTo, std::string& strError);

bool RemoveHostFile(const std::string& strPath);

// Whether both paths name the same existing file or folder, links followed.
bool SameHostItem(const std::string& strA, const std::string& strB);

// True when the folder exists afterwards.
bool MakeHostFolder(const std::string& strPath);

// Makes strLink a link to the folder strTarget (a path relative to the
// link's folder); false where the system or the user may not make links.
bool MakeHostFolderLink(const std::string& strTarget, const std::string& strLink);

// Removes a file or a folder with everything in it; links are removed, not followed.
void RemoveHostTree(const std::string& strPath);

// A new empty folder in the system's temporary folder, its name starting with strPrefix.
bool MakeHostTempFolder(const std::string& strPrefix, std::string& strPath);

// The name for strPath that CFile and the other services of winapi.h take
// (system code page bytes); false when that code page cannot name it.
bool SystemFormOfPath(const std::string& strPath, std::string& strSystem);

// Whether c separates folders in a path of this system.
bool IsHostSeparator(char c);

// strFolder and strName joined with this system's separator.
std::string JoinHostPath(const std::string& strFolder, const std::string& strName);

// strPath made absolute, as this system names it; false when it cannot be.
bool FullHostPath(const std::string& strPath, std::string& strFull);
