// Shell commands for the native tool tests: what a command prints on its
// standard output and how it exited, and paths quoted for the shell.
#pragma once

#include <string>

// The exit status of strCommand run by sh, its standard output in strOutput;
// -1 when it could not be run or did not exit.
int Capture(const std::string& strCommand, std::string& strOutput);

// Whether strCommand exited with 0; what it printed in strOutput.
inline bool Succeeds(const std::string& strCommand, std::string& strOutput) {
    return Capture(strCommand, strOutput) == 0;
}

// str in single quotes (the tests' paths hold none).
std::string Quoted(const std::string& str);
