// Running another program of this system, for the tool's steps that other
// programs do well (binutils' strip, osslsigncode, xdelta3).
#pragma once

#include <string>
#include <vector>

// Runs args[0], found on PATH, with the rest as its arguments and nothing on
// its standard input; strSaid gets what it wrote on standard output and
// error, nExit its exit status (-1 when a signal ended it). False, with the
// reason in strError, when it cannot be started, or this build starts no
// other program (the Windows one).
bool RunHostCommand(const std::vector<std::string>& args, std::string& strSaid, int& nExit, std::string& strError);
