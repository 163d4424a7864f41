// What updtool's commands return, and the process exits with.
#pragma once

enum ToolExit {
    TOOL_OK = 0,
    TOOL_FAILED = 1,  // refused input, a bundle that would not install, a file that cannot be written
    TOOL_USAGE = 2,   // the command line itself is wrong
};
