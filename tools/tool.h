// updtool: prepares and inspects what the updater reads. RunTool parses the
// command line (UTF-8 arguments after the program's name) and runs one
// command; main() only supplies the console.
#pragma once

#include <ostream>
#include <string>
#include <vector>

enum ToolExit {
    TOOL_OK = 0,
    TOOL_FAILED = 1,  // refused input, a bundle that would not install, a file that cannot be written
    TOOL_USAGE = 2,   // the command line itself is wrong
};

// The whole command line after the program's name. bTerminal: err is a
// terminal, where long commands may show their progress.
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool bTerminal = false);
