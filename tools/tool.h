// updtool: prepares and inspects what the updater reads. RunTool parses the
// command line (UTF-8 arguments after the program's name) and runs one
// command; main() only supplies the console.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tool_exit.h"

// The whole command line after the program's name. bTerminal: err is a
// terminal, where long commands may show their progress.
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool bTerminal = false);
