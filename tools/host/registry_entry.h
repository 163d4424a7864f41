// An entry of the registry as the program reads it, written by the tool for a
// native install: on Linux, HKEY_CURRENT_USER is a REGEDIT4 file of the user
// who runs the update.
#pragma once

#include <string>

// Adds [HKEY_CURRENT_USER\<strKey>] "<strValue>"="<strData>" (all code page
// 932 bytes) to the registry file strFile, or, when it is empty, to the one
// the program reads in this environment: a section at its end, which wins
// over any earlier one, the file made with its REGEDIT4 line when missing.
// The new file is written beside it and renamed over it; then the value is
// read back with the program's own registry services. strPath gets the
// file's path. False with a message; the file is then as it was.
bool WriteRegistryEntry(const std::string& strFile, const std::string& strKey, const std::string& strValue,
                        const std::string& strData, std::string& strPath, std::string& strError);
