// Times and weighs a release shipped as patches against the same shipped
// whole: a 64 MiB file with 1 % of its 4 KiB blocks changed and 256 KiB
// inserted, and 1,000 small files (4 KiB) of which 100 changed. Measured:
// `updtool diff --delta` (its time), the zipped bundle with patches against
// the one without, and the native Update applying the 64 MiB file's patch
// against copying that file whole (each a bundle of that file alone, the
// install restored before each run): the runs, and the file's own time as
// the run's log gives it (from its start to its copy in place; the patch's
// base is judged before that). Medians of --reps runs, the order rotating;
// `sync` before each. The goals, printed and never enforced: diff --delta
// under 5 s; the zipped bundle at most 3 % of the one without patches;
// applying the patch at most 1.5 x the copy.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codepage.h"
#include "host_contents.h"
#include "host_files.h"
#include "scratch_cleanup.h"
#include "tool.h"
#include "tool_bench.h"

namespace {

const size_t kBigSize = size_t(64) << 20;
const size_t kBlock = 4096;
const int kSmallFiles = 1000;
const int kSmallChanged = 100;
const char kRegistryKey[] = "Software\\DeltaBench";

uint64_t SizeOf(const std::string& strPath) {
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0) Die(strPath + ": cannot be read");
    return static_cast<uint64_t>(st.st_size);
}

std::string Random(size_t nSize, std::mt19937_64& random) {
    std::string str(nSize, '\0');
    for (size_t i = 0; i < nSize; i += 8) {
        const uint64_t nBits = random();
        std::memcpy(&str[i], &nBits, nSize - i < 8 ? nSize - i : 8);
    }
    return str;
}

std::string SmallPath(int nFile) { return "small/f" + std::to_string(nFile / 100) + "/" + std::to_string(nFile) + ".dat"; }

// old/ and new/, the two releases; big-old/ and big-new/, the 64 MiB file alone.
void MakeReleases() {
    std::mt19937_64 random(37);
    std::string strBig = Random(kBigSize, random);
    for (const char* pszTree : {"old", "new", "big-old", "big-new"}) MakeHostFolder(Under(pszTree));
    Write(Under("old/big.dat"), strBig);
    Write(Under("big-old/big.dat"), strBig);
    const size_t nBlocks = kBigSize / kBlock;
    for (size_t i = 0; i < nBlocks / 100; ++i) {
        strBig.replace((random() % nBlocks) * kBlock, kBlock, Random(kBlock, random));
    }
    strBig.insert(kBigSize / 2, Random(size_t(256) << 10, random));
    Write(Under("new/big.dat"), strBig);
    Write(Under("big-new/big.dat"), strBig);
    for (const char* pszTree : {"old/small", "new/small"}) MakeHostFolder(Under(pszTree));
    for (int i = 0; i < kSmallFiles; ++i) {
        if (i % 100 == 0) {
            MakeHostFolder(Under("old/small/f" + std::to_string(i / 100)));
            MakeHostFolder(Under("new/small/f" + std::to_string(i / 100)));
        }
        std::string strSmall = Random(kBlock, random);
        Write(Under("old/" + SmallPath(i)), strSmall);
        if (i % (kSmallFiles / kSmallChanged) == 0) strSmall.replace(100, 16, Random(16, random));
        Write(Under("new/" + SmallPath(i)), strSmall);
    }
}

std::vector<std::string> DiffArgs(const std::string& strOld, const std::string& strNew, const std::string& strOut) {
    return {"diff",       "--old",          Under(strOld),   "--new",          Under(strNew),
            "--out",      Under(strOut),    "--product",     "Bench",          "--key",
            kRegistryKey, "--value",        "Dir",           "--sign-key",     Under("key.pem"),
            "--release",  "2",              "--label",       "2.0",            "--applies-from",
            "1"};
}

double TimeDiff(bool bDelta, const std::string& strOut) {
    Shell("rm -rf " + Quoted(Under(strOut)));
    std::vector<std::string> args = DiffArgs("old", "new", strOut);
    if (bDelta) args.push_back("--delta");
    const double dStart = Now();
    Tool(args);
    return Now() - dStart;
}

// The install of release 1 of the big file alone, restored before each run.
void RestoreInstall() {
    Shell("rm -rf " + Quoted(Under("inst")) + " && cp -a " + Quoted(Under("installed")) + " " + Quoted(Under("inst")));
}

// The milliseconds the run's log gives big.dat's install: from its start to
// its copy in place (the file's line ends with them).
double FileSeconds(const std::string& strLog) {
    std::string strText;
    std::string strError;
    uint64_t nSize = 0;
    if (!ReadHostFile(strLog, uint64_t(1) << 20, strText, nSize, strError)) Die(strLog + ": " + strError);
    const size_t nLine = strText.find("big.dat': ");
    const size_t nEnd = nLine == std::string::npos ? nLine : strText.find(" ms\n", nLine);
    const size_t nAt = nEnd == std::string::npos ? nEnd : strText.rfind(' ', nEnd - 1);
    if (nAt == std::string::npos) Die(strLog + " gives no time for big.dat");
    return std::atof(strText.c_str() + nAt + 1) / 1000;
}

// One run: its time, and big.dat's own in *pdFile.
double TimeRun(const std::string& strBundle, double* pdFile) {
    RestoreInstall();
    Shell("rm -f " + Quoted(Under("run.log")) + " && sync");
    const double dStart = Now();
    const int nStatus =
        std::system((Quoted(Under(strBundle + "/Update")) + " --quiet --log " + Quoted(Under("run.log"))).c_str());
    const double dTime = Now() - dStart;
    if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        Die("Update of " + strBundle + " did not install (exit " +
            std::to_string(WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1) + ")");
    }
    bool bSame = false;
    std::string strError;
    if (!SameHostContents(Under("inst/big.dat"), Under("big-new/big.dat"), bSame, strError) || !bSame) {
        Die(strBundle + " did not install the new big.dat");
    }
    *pdFile = FileSeconds(Under("run.log"));
    return dTime;
}

}  // namespace

int main(int argc, char** argv) {
    SetBenchName("delta_bench");
    std::string strDir;
    int nReps = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--dir" && i + 1 < argc) {
            strDir = argv[++i];
        } else if (strArg == "--reps" && i + 1 < argc) {
            nReps = std::atoi(argv[++i]);
        } else {
            std::printf("usage: delta_bench [--dir DIR] [--reps N (5)]\n");
            return strArg == "--help" ? 0 : 2;
        }
    }
    if (nReps < 1) Die("--reps at least 1");
    UseCodePage(932);
    if (!strDir.empty()) setenv("TMPDIR", strDir.c_str(), 1);
    if (!MakeHostTempFolder("delta-bench-", g_strRoot)) Die("no temporary folder");
    RemoveOnSignal(g_strRoot.c_str());
    MakeReleases();
    Tool({"keygen", "--key", Under("key.pem"), "--public", Under("key.dat")});

    // The vendor's side: diff with and without patches, then zip.
    std::vector<double> diffTimes[2];
    for (int nRep = 0; nRep < nReps; ++nRep) {
        for (int k = 0; k < 2; ++k) {
            const bool bDelta = (k + nRep) % 2 == 0;
            diffTimes[bDelta ? 1 : 0].push_back(TimeDiff(bDelta, bDelta ? "delta" : "full"));
        }
    }
    Tool({"zip", Under("delta"), "--out", Under("delta.zip")});
    Tool({"zip", Under("full"), "--out", Under("full.zip")});
    const uint64_t nDeltaZip = SizeOf(Under("delta.zip"));
    const uint64_t nFullZip = SizeOf(Under("full.zip"));

    // The customer's side: the big file alone, by its patch and whole.
    std::vector<std::string> args = DiffArgs("big-old", "big-new", "big-delta");
    args.push_back("--delta");
    Tool(args);
    Tool(DiffArgs("big-old", "big-new", "big-full"));
    Shell("cp -a " + Quoted(Under("big-old")) + " " + Quoted(Under("installed")));
    Shell("cp " + Quoted(Under("key.dat")) + " " + Quoted(Under("installed/Updatekey.dat")));
    Tool({"record-release", "--release", "1", "--label", "1.0", "--out", Under("installed/Updaterelease.dat")});
    Tool({"uninstall-manifest", "--tree", Under("installed")});
    MakeHostFolder(Under("inst"));
    Tool({"register", "--key", kRegistryKey, "--value", "Dir", "--dir", Under("inst"), "--file", Under("registry")});
    setenv("UPDATE_REGISTRY_FILE", Under("registry").c_str(), 1);
    std::vector<double> runTimes[2];
    std::vector<double> fileTimes[2];
    for (int nRep = 0; nRep < nReps; ++nRep) {
        for (int k = 0; k < 2; ++k) {
            const bool bDelta = (k + nRep) % 2 == 0;
            double dFile = 0;
            runTimes[bDelta ? 1 : 0].push_back(TimeRun(bDelta ? "big-delta" : "big-full", &dFile));
            fileTimes[bDelta ? 1 : 0].push_back(dFile);
        }
    }

    const double dDiffFull = Median(diffTimes[0]);
    const double dDiffDelta = Median(diffTimes[1]);
    const double dCopy = Median(runTimes[0]);
    const double dPatch = Median(runTimes[1]);
    const double dFileCopy = Median(fileTimes[0]);
    const double dFilePatch = Median(fileTimes[1]);
    std::printf("delta_bench (%s build): a 64 MiB file (1 %% of its 4 KiB blocks changed, 256 KiB inserted) and "
                "%d files of 4 KiB (%d changed), under %s; medians of %d\n",
                BENCH_BUILD_TYPE, kSmallFiles, kSmallChanged, g_strRoot.c_str(), nReps);
    std::printf("  updtool diff              %8.3f s\n", dDiffFull);
    std::printf("  updtool diff --delta      %8.3f s  (goal < 5 s)\n", dDiffDelta);
    std::printf("  zipped bundle, whole      %12llu bytes\n", static_cast<unsigned long long>(nFullZip));
    std::printf("  zipped bundle, patches    %12llu bytes  %6.2f %% of the whole (goal <= 3 %%)\n",
                static_cast<unsigned long long>(nDeltaZip), 100.0 * double(nDeltaZip) / double(nFullZip));
    std::printf("  Update, 64 MiB copied     %8.3f s  the file itself %.3f s\n", dCopy, dFileCopy);
    std::printf("  Update, 64 MiB patched    %8.3f s  the file itself %.3f s: %.2f x the copy (goal <= 1.5 x); "
                "the run %.2f x\n",
                dPatch, dFilePatch, dFilePatch / dFileCopy, dPatch / dCopy);
    RemoveRoot();
    return 0;
}
