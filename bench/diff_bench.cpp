// Times `updtool diff` of two release trees against `diff -rq` of the same
// trees, side by side in one run: 20,000 files of 4 KiB in 200 folders, 1% of
// them changed (one byte each, same size, so both must read their contents).
// Medians of --reps runs, alternating which goes first; `sync` before each.
// The goal, printed and never enforced: diff at most 2 x diff -rq.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "codepage.h"
#include "host_files.h"
#include "scratch_cleanup.h"
#include "tool_bench.h"
#include "tool.h"

namespace {

// Both trees, the new one differing in every hundredth file.
void MakeTrees(int nFiles, size_t nFileSize) {
    const int nFolders = std::max(1, nFiles / 100);
    uint32_t nSeed = 12345;
    std::string strBytes(nFileSize, '\0');
    for (const char* pszTree : {"old", "new"}) MakeHostFolder(JoinHostPath(g_strRoot, pszTree));
    for (int i = 0; i < nFiles; ++i) {
        const std::string strFolder = "d" + std::to_string(i % nFolders);
        const std::string strName = strFolder + "/f" + std::to_string(i) + ".bin";
        if (i < nFolders) {
            for (const char* pszTree : {"old", "new"}) MakeHostFolder(JoinHostPath(JoinHostPath(g_strRoot, pszTree), strFolder));
        }
        for (char& c : strBytes) {
            nSeed = nSeed * 1103515245u + 12345u;
            c = static_cast<char>(nSeed >> 16);
        }
        Write(JoinHostPath(JoinHostPath(g_strRoot, "old"), strName), strBytes);
        if (i % 100 == 50) strBytes[nFileSize / 2] ^= 0x5A;  // one changed byte, halfway through
        Write(JoinHostPath(JoinHostPath(g_strRoot, "new"), strName), strBytes);
    }
}

double TimeToolDiff() {
    const std::string strOut = JoinHostPath(g_strRoot, "bundle");
    RemoveHostTree(strOut);
    std::ostringstream out;
    std::ostringstream err;
    std::system("sync");
    const double dStart = Now();
    const int nExit = RunTool({"diff", "--old", JoinHostPath(g_strRoot, "old"), "--new", JoinHostPath(g_strRoot, "new"),
                               "--out", strOut, "--product", "Bench", "--key", "Software\\Bench", "--value", "Dir",
                               "--exe", JoinHostPath(g_strRoot, "Update.exe")},
                              out, err);
    const double dTime = Now() - dStart;
    if (nExit != 0) Die("updtool diff failed: " + err.str());
    return dTime;
}

double TimeDiffRq() {
    const std::string strCommand = "diff -rq " + Quoted(JoinHostPath(g_strRoot, "old")) + " " +
                                   Quoted(JoinHostPath(g_strRoot, "new")) + " >/dev/null";
    std::system("sync");
    const double dStart = Now();
    const int nStatus = std::system(strCommand.c_str());
    const double dTime = Now() - dStart;
    // diff exits 1 when the trees differ, as they do.
    if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 1) Die("diff -rq did not run as expected");
    return dTime;
}

}  // namespace

int main(int argc, char** argv) {
    SetBenchName("diff_bench");
    std::string strDir;
    int nFiles = 20000;
    int nReps = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--dir" && i + 1 < argc) {
            strDir = argv[++i];
        } else if (strArg == "--files" && i + 1 < argc) {
            nFiles = std::atoi(argv[++i]);
        } else if (strArg == "--reps" && i + 1 < argc) {
            nReps = std::atoi(argv[++i]);
        } else {
            std::printf("usage: diff_bench [--dir DIR] [--files N (20000)] [--reps N (5)]\n");
            return strArg == "--help" ? 0 : 2;
        }
    }
    if (nFiles < 100 || nReps < 1) Die("--files needs at least 100 and --reps at least 1");
    UseCodePage(932);
    if (!strDir.empty()) setenv("TMPDIR", strDir.c_str(), 1);
    if (!MakeHostTempFolder("diff-bench-", g_strRoot)) Die("no temporary folder");
    RemoveOnSignal(g_strRoot.c_str());
    MakeTrees(nFiles, 4096);
    // The program this build made, stripped once here, so that each run only copies it as diff does a
    // program without debug information.
    const std::string strStrip = "strip --strip-debug -o " + Quoted(JoinHostPath(g_strRoot, "Update.exe")) + " " +
                                 Quoted(UPDATE_BUILT_PROGRAM);
    if (std::system(strStrip.c_str()) != 0) Die("strip of the program failed");

    std::vector<double> tool;
    std::vector<double> reference;
    for (int nRep = 0; nRep < nReps; ++nRep) {
        if (nRep % 2 == 0) {
            tool.push_back(TimeToolDiff());
            reference.push_back(TimeDiffRq());
        } else {
            reference.push_back(TimeDiffRq());
            tool.push_back(TimeToolDiff());
        }
    }
    const double dTool = Median(tool);
    const double dReference = Median(reference);
    std::printf("diff_bench (%s build): %d files of 4 KiB in %d folders, %d changed, under %s; medians of %d\n",
                BENCH_BUILD_TYPE, nFiles, std::max(1, nFiles / 100), nFiles / 100, g_strRoot.c_str(), nReps);
    std::printf("  updtool diff  %8.3f s\n  diff -rq      %8.3f s\n  ratio         %8.2f (goal <= 2.00)\n", dTool,
                dReference, dTool / dReference);
    RemoveRoot();
    return 0;
}
