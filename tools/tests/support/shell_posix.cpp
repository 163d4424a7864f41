#include "support/shell_posix.h"

#include <cstdio>
#include <sys/wait.h>

int Capture(const std::string& strCommand, std::string& strOutput) {
    strOutput.clear();
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr) return -1;
    char sz[4096];
    size_t n;
    while ((n = fread(sz, 1, sizeof sz, pPipe)) > 0) strOutput.append(sz, n);
    const int nStatus = pclose(pPipe);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::string Quoted(const std::string& str) { return "'" + str + "'"; }
