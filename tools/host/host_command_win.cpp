// The Windows build runs no other program: the tools it would run are Linux ones.
#include "host_command.h"

bool RunHostCommand(const std::vector<std::string>& args, std::string&, int&, std::string& strError) {
    strError = "this build runs no other program (" + args[0] + "); use the native updtool";
    return false;
}
