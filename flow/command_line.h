// The program's switches, for runs that nobody attends:
//   /passive    no confirmation and no message box; the progress dialog shows
//   /quiet      no window at all
//   /log FILE   appends a log of the run to FILE
//   /wait SECONDS   unattended, how long files in use are waited for (0 to 3600; 60 without it)
// Case does not matter, and -x is /x. Any switch turns on exit codes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How long an unattended run waits for files in use, without /wait, and at most.
const unsigned DEFAULT_WAIT_SECONDS = 60;
const unsigned MAX_WAIT_SECONDS = 3600;

enum UiLevel { UI_FULL, UI_PASSIVE, UI_QUIET };

struct CommandLine {
    // false: an unknown switch, /log without FILE, /wait without 0 to 3600, a
    // switch twice, or /passive with /quiet
    bool bValid = true;
    bool bSwitches = false;  // any switch given, valid or not
    UiLevel ui = UI_FULL;
    std::string strLogPath;  // code page bytes as given; empty: no log
    size_t nLogArgument = 0; // with a log path: which argument (from 0) it was
    bool bRecover = false;   // /recover: only finish an interrupted update, then exit
    unsigned nWaitSeconds = DEFAULT_WAIT_SECONDS;
};

// Parses the text after the program's name, as WinMain receives it:
// arguments are separated by blanks, and double quotes keep blanks inside one.
CommandLine ParseCommandLine(const char* pszArgs);

// The same rules for arguments that come apart already, as a program started
// with a list of them receives them.
CommandLine ParseArguments(const std::vector<std::string>& args);

// The usage text shown for a bad command line, in code page 932.
extern const char* const TEXT_USAGE;
