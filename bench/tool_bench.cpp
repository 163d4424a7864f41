/*
 * Holds the scratch folder's path and the name that messages begin with ("bench" until
 * SetBenchName). Every helper that fails ends in Die, which prints that name, removes g_strRoot's
 * tree if one is set and exits with 1.
 */
#include "tool_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>

#include <sstream>

#include "host_files.h"
#include "tool.h"

std::string g_strRoot;

namespace {

const char* g_pszName = "bench";

}  // namespace

void SetBenchName(const char* pszName) { g_pszName = pszName; }

void RemoveRoot() {
    if (!g_strRoot.empty()) RemoveHostTree(g_strRoot);
}

void Die(const std::string& strMessage) {
    std::fprintf(stderr, "%s: %s\n", g_pszName, strMessage.c_str());
    RemoveRoot();
    std::exit(1);
}

// The steady clock's epoch is arbitrary, so only the difference of two calls means anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // An even count averages the two middle values: {9, 1, 4, 2} sorts to {1, 2, 4, 9} and gives
    // (2 + 4) / 2 = 3.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Quoted(const std::string& str) { return "'" + str + "'"; }

std::string Under(const std::string& strRelative) { return JoinHostPath(g_strRoot, strRelative); }

void Write(const std::string& strPath, const std::string& strBytes) {
    std::string strError;
    if (!WriteHostFile(strPath, strBytes, strError)) Die(strPath + ": " + strError);
}

void Tool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    if (RunTool(args, out, err) != 0) Die("updtool " + args[0] + " failed: " + err.str());
}

void Shell(const std::string& strCommand) {
    const int nStatus = std::system(strCommand.c_str());
    // A shell that cannot start, a command that a signal ends, and a nonzero exit all die.
    if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) Die(strCommand + ": failed");
}
