#include "delta_encoder.h"

#include <vector>

#include "host_command.h"
#include "folder_walk.h"
#include "host_files.h"
#include "texts.h"

namespace {

// A path xdelta3 cannot take for an option.
std::string Operand(const std::string& strPath) { return !strPath.empty() && strPath[0] == '-' ? "./" + strPath : strPath; }

// What xdelta3 said, on one line.
std::string OneLine(std::string strSaid) {
    while (!strSaid.empty() && (strSaid.back() == '\n' || strSaid.back() == ' ')) strSaid.pop_back();
    for (char& c : strSaid) {
        if (c == '\n') c = ' ';
    }
    return strSaid.empty() ? "it gave no reason" : ShowUtf8(strSaid);
}

// xdelta3's source window (-B): the whole old file, so that any part of it
// can be copied, in a power of two from 512 KiB (its least) to 1 GiB. Its default
// (64 MiB) is set up for every file, which costs a small one 0.4 s.
uint64_t SourceWindow(const std::string& strOld) {
    uint64_t nSize = 0;
    KindOfPath(strOld, &nSize);
    uint64_t nWindow = uint64_t(512) << 10;
    while (nWindow < nSize && nWindow < (uint64_t(1) << 30)) nWindow <<= 1;
    return nWindow;
}

}  // namespace

bool DeltaEncoderReady(std::string& strError) {
    std::string strSaid;
    int nExit = 0;
    if (!RunHostCommand({"xdelta3", "-V"}, strSaid, nExit, strError)) {
        strError += "; install Debian's package xdelta3 (apt-get install xdelta3)";
        return false;
    }
    if (nExit != 0) {
        strError = "xdelta3 -V failed: " + OneLine(strSaid) + "; install Debian's package xdelta3 (apt-get install xdelta3)";
        return false;
    }
    return true;
}

// Without xdelta3's Adler-32 of each window (-n): the catalog's SHA-256 of
// the file decides what is installed, and the program would otherwise make
// one more pass over every window it decodes.
bool EncodeDelta(const std::string& strOld, const std::string& strNew, const std::string& strPatch,
                 std::string& strError) {
    std::string strSaid;
    int nExit = 0;
    if (!RunHostCommand({"xdelta3", "-e", "-9", "-S", "none", "-A", "-n", "-B", std::to_string(SourceWindow(strOld)), "-s",
                         Operand(strOld), Operand(strNew), Operand(strPatch)},
                        strSaid, nExit, strError)) {
        return false;
    }
    if (nExit == 0) return true;
    RemoveHostFile(strPatch);
    strError = "xdelta3 failed: " + OneLine(strSaid);
    return false;
}
