// Times `updtool zip` of a bundle against Info-ZIP's `zip -r` of the same
// folder, side by side in one run. The bundle is shaped like a release: many
// small text files, some already compressed files (images, a video: random
// bytes) and one large text file; by default 5,102 files, about 253 MiB.
// Medians of --reps runs, alternating which goes first; `sync` before each.
// The goal, printed and never enforced: updtool zip at most 1.5 x zip -r.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "codepage.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "scratch_cleanup.h"
#include "tool_bench.h"
#include "tool.h"

namespace {

class Bytes {
public:
    // Incompressible, as an image or a video already is.
    std::string Random(size_t n) {
        std::string str(n, '\0');
        for (size_t i = 0; i < n; i += 8) {
            const uint64_t x = Next();
            for (size_t j = 0; j < 8 && i + j < n; ++j) str[i + j] = static_cast<char>(x >> (8 * j));
        }
        return str;
    }

    // Words of a small vocabulary, as text and program data are: deflate takes about two thirds off.
    std::string Text(size_t n) {
        static const char* const kWords[] = {"update", "install", "folder", "file",   "manifest", "product",
                                             "version", "data",   "entry",  "amount", "registry", "value",
                                             "0x5C",    "表",     "日本語", "\n",     "=",        "1.0"};
        std::string str;
        str.reserve(n + 16);
        while (str.size() < n) {
            str += kWords[Next() % (sizeof kWords / sizeof kWords[0])];
            str += Next() % 7 == 0 ? std::to_string(Next() % 100000) : " ";
        }
        str.resize(n);
        return str;
    }

private:
    uint64_t Next() {
        m_n ^= m_n << 13;
        m_n ^= m_n >> 7;
        m_n ^= m_n << 17;
        return m_n;
    }
    uint64_t m_n = 0x9E3779B97F4A7C15ull;
};

struct Shape {
    int nSmall;         // text files of 8 KiB, 100 to a folder
    int nImages;        // random files of 1 MiB
    size_t nLargeText;  // one text file
    size_t nVideo;      // one random file
};

// bundle/ with data/, Updateinf.dat listing it and the native program.
uint64_t MakeBundle(const Shape& shape) {
    Bytes bytes;
    uint64_t nTotal = 0;
    const std::string strData = Under("bundle/data");
    MakeHostFolder(Under("bundle"));
    MakeHostFolder(strData);
    for (int i = 0; i < shape.nSmall; ++i) {
        const std::string strFolder = JoinHostPath(strData, "text" + std::to_string(i / 100));
        if (i % 100 == 0) MakeHostFolder(strFolder);
        Write(JoinHostPath(strFolder, "t" + std::to_string(i) + ".txt"), bytes.Text(8192));
        nTotal += 8192;
    }
    MakeHostFolder(JoinHostPath(strData, "images"));
    for (int i = 0; i < shape.nImages; ++i) {
        Write(JoinHostPath(strData, "images/i" + std::to_string(i) + ".png"), bytes.Random(1 << 20));
        nTotal += 1 << 20;
    }
    MakeHostFolder(JoinHostPath(strData, "media"));
    Write(JoinHostPath(strData, "media/intro.dat"), bytes.Random(shape.nVideo));
    Write(JoinHostPath(strData, "levels.txt"), bytes.Text(shape.nLargeText));
    nTotal += shape.nVideo + shape.nLargeText;
    std::string strError;
    if (!CopyHostFile(UPDATE_BUILT_PROGRAM, Under("bundle/Update"), strError)) Die(strError);
    std::ostringstream out;
    std::ostringstream err;
    if (RunTool({"build", "--data", strData, "--product", "Bench", "--key", "Software\\Bench", "--value", "Dir"}, out,
                err) != 0) {
        Die("updtool build failed: " + err.str());
    }
    return nTotal;
}

double TimeToolZip() {
    const std::string strOut = Under("tool.zip");
    RemoveHostFile(strOut);
    std::ostringstream out;
    std::ostringstream err;
    std::system("sync");
    const double dStart = Now();
    const int nExit = RunTool({"zip", Under("bundle"), "--out", strOut}, out, err);
    const double dTime = Now() - dStart;
    if (nExit != 0) Die("updtool zip failed: " + err.str());
    return dTime;
}

double TimeInfoZip() {
    RemoveHostFile(Under("infozip.zip"));
    const std::string strCommand = "cd " + Quoted(g_strRoot) + " && zip -r -q infozip.zip bundle";
    std::system("sync");
    const double dStart = Now();
    const int nStatus = std::system(strCommand.c_str());
    const double dTime = Now() - dStart;
    if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) Die("zip -r did not run as expected");
    return dTime;
}

// Both archives unpack whole, as Info-ZIP's unzip tests them.
void CheckArchives() {
    for (const char* pszZip : {"tool.zip", "infozip.zip"}) {
        const std::string strCommand = "unzip -tqq " + Quoted(Under(pszZip));
        if (std::system(strCommand.c_str()) != 0) Die(std::string("unzip -t finds ") + pszZip + " broken");
    }
}

uint64_t SizeOf(const char* pszRelative) {
    uint64_t nSize = 0;
    KindOfPath(Under(pszRelative), &nSize);
    return nSize;
}

}  // namespace

int main(int argc, char** argv) {
    SetBenchName("zip_bench");
    std::string strDir;
    Shape shape = {5000, 100, 64u << 20, 48u << 20};
    int nReps = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--dir" && i + 1 < argc) {
            strDir = argv[++i];
        } else if (strArg == "--small-files" && i + 1 < argc) {
            shape.nSmall = std::atoi(argv[++i]);
        } else if (strArg == "--images" && i + 1 < argc) {
            shape.nImages = std::atoi(argv[++i]);
        } else if (strArg == "--reps" && i + 1 < argc) {
            nReps = std::atoi(argv[++i]);
        } else {
            std::printf("usage: zip_bench [--dir DIR] [--small-files N (5000)] [--images N (100)] [--reps N (5)]\n");
            return strArg == "--help" ? 0 : 2;
        }
    }
    if (shape.nSmall < 0 || shape.nImages < 0 || nReps < 1) Die("counts must not be negative, --reps at least 1");
    UseCodePage(932);
    if (!strDir.empty()) setenv("TMPDIR", strDir.c_str(), 1);
    if (!MakeHostTempFolder("zip-bench-", g_strRoot)) Die("no temporary folder");
    RemoveOnSignal(g_strRoot.c_str());
    const uint64_t nTotal = MakeBundle(shape);

    std::vector<double> tool;
    std::vector<double> reference;
    for (int nRep = 0; nRep < nReps; ++nRep) {
        if (nRep % 2 == 0) {
            tool.push_back(TimeToolZip());
            reference.push_back(TimeInfoZip());
        } else {
            reference.push_back(TimeInfoZip());
            tool.push_back(TimeToolZip());
        }
        if (nRep == 0) CheckArchives();
    }
    const double dTool = Median(tool);
    const double dReference = Median(reference);
    const int nFiles = shape.nSmall + shape.nImages + 2;
    std::printf("zip_bench (%s build): %d data files, %.1f MiB (%d text files of 8 KiB, %d random of 1 MiB, "
                "%.0f MiB text, %.0f MiB random), under %s; medians of %d\n",
                BENCH_BUILD_TYPE, nFiles, nTotal / 1048576.0, shape.nSmall, shape.nImages,
                shape.nLargeText / 1048576.0, shape.nVideo / 1048576.0, g_strRoot.c_str(), nReps);
    std::printf("  updtool zip  %8.3f s  %8.1f MiB\n  zip -r       %8.3f s  %8.1f MiB\n  ratio        %8.2f "
                "(goal <= 1.50)\n",
                dTool, SizeOf("tool.zip") / 1048576.0, dReference, SizeOf("infozip.zip") / 1048576.0,
                dTool / dReference);
    RemoveRoot();
    return 0;
}
