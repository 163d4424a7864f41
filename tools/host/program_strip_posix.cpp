// binutils' strip; what it says becomes the message.
#include "program_strip.h"

#include <unistd.h>

#include "host_command.h"

StripResult StripProgram(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    std::string strSaid;
    int nExit = 0;
    if (!RunHostCommand({"strip", "--strip-debug", "-o", strTo, strFrom}, strSaid, nExit, strError)) {
        strError += " (binutils)";
        return STRIP_FAILED;
    }
    if (nExit == 0) return STRIP_DONE;
    unlink(strTo.c_str());
    while (!strSaid.empty() && (strSaid.back() == '\n' || strSaid.back() == ' ')) strSaid.pop_back();
    strError = "strip failed" + (strSaid.empty() ? std::string() : ": " + strSaid);
    return STRIP_FAILED;
}
