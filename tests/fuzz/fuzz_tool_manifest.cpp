// The vendor tool reading either manifest, a catalog or a key file as anyone
// may have written it: dump as text and as JSON, and check a bundle, never
// crash and answer with their documented exit codes.
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const std::string s_strBundle = FuzzScratchNative() + "bundle";
    static const bool s_bMade = [] {
        mkdir(s_strBundle.c_str(), 0700);
        mkdir((s_strBundle + "/data").c_str(), 0700);
        return true;
    }();
    (void)s_bMade;
    if (nSize < 1) return 0;
    const std::string strFile = s_strBundle + "/Updateinf.dat";
    WriteFuzzFile(FuzzScratchPath("bundle/Updateinf.dat"), pData + 1, nSize - 1);
    std::vector<std::string> args;
    switch (pData[0] % 7) {
        case 0: args = {"dump", strFile, "--kind", "update"}; break;
        case 1: args = {"dump", strFile, "--kind", "uninstall"}; break;
        case 2: args = {"dump", strFile, "--json"}; break;
        case 3: args = {"check", s_strBundle}; break;
        case 4: args = {"dump", strFile, "--kind", "catalog"}; break;
        case 5: args = {"dump", strFile, "--kind", "catalog", "--json"}; break;
        default: args = {"dump", strFile, "--kind", "keys", "--json"}; break;
    }
    std::ostringstream out;
    std::ostringstream err;
    const int nExit = RunTool(args, out, err);
    if (nExit != TOOL_OK && nExit != TOOL_FAILED) std::abort();
    if (nExit == TOOL_FAILED && err.str().empty()) std::abort();  // a refusal says why
    return 0;
}
