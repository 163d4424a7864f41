// Times the native Update installing a release's update (whole: its
// replaced files kept as backups until it commits), the same update signed
// without a release, and the same without a catalog (an install without
// keys), over the same install, restored before each run, against the
// anchor: `cp -r` of the release's files over the install, then `sync`, on
// the same file system. Shapes: many small files (by default 20,000 of 4 KiB,
// 100 to a folder; --files, --size) and a few large ones (--large: 8 of
// 128 MiB), every one replacing a file of the same size. Medians of --reps
// runs, the order rotating; `sync` before each. The goals, printed and never
// enforced: against the anchor at most 1.5 x for small files and 1.1 x for
// large ones; a release's update at most 1.1 x the same without a release.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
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

struct Shape {
    int nFiles;
    size_t nSize;
};

// Bytes of one file, different for each file and release.
std::string Content(int nFile, size_t nSize, char cRelease) {
    std::string str(nSize, cRelease);
    const std::string strTag = std::to_string(nFile) + cRelease;
    str.replace(0, strTag.size() < nSize ? strTag.size() : nSize, strTag.substr(0, nSize));
    return str;
}

std::string RelativePath(int nFile) { return "f" + std::to_string(nFile / 100) + "/" + std::to_string(nFile) + ".dat"; }

// old/ (the installed release), bundle/ (the next one, built and signed both
// ways), the key and the registry entry for the install.
void Prepare(const Shape& shape) {
    for (const char* pszTree : {"old", "bundle/data"}) {
        const char cRelease = pszTree[0] == 'o' ? 'a' : 'b';
        MakeHostFolder(Under(pszTree[0] == 'o' ? "old" : "bundle"));
        MakeHostFolder(Under(pszTree));
        for (int i = 0; i < shape.nFiles; ++i) {
            if (i % 100 == 0) MakeHostFolder(Under(std::string(pszTree) + "/f" + std::to_string(i / 100)));
            Write(Under(std::string(pszTree) + "/" + RelativePath(i)), Content(i, shape.nSize, cRelease));
        }
    }
    std::string strError;
    if (!CopyHostFile(UPDATE_BUILT_PROGRAM, Under("bundle/Update"), strError)) Die(strError);
    Shell("chmod 755 " + Quoted(Under("bundle/Update")));
    Tool({"build", "--data", Under("bundle/data"), "--product", "Bench", "--key", "Software\\WholeBench", "--value",
          "Dir"});
    Tool({"keygen", "--key", Under("key.pem"), "--public", Under("key.dat")});
    Tool({"sign", Under("bundle"), "--key", Under("key.pem")});
    Shell("cp " + Quoted(Under("bundle/Updateinf.sig")) + " " + Quoted(Under("plain.sig")));
    Tool({"sign", Under("bundle"), "--key", Under("key.pem"), "--release", "2", "--label", "2.0"});
    Shell("cp " + Quoted(Under("bundle/Updateinf.sig")) + " " + Quoted(Under("whole.sig")));
    Shell("cp " + Quoted(Under("key.dat")) + " " + Quoted(Under("old/Updatekey.dat")));
    Tool({"uninstall-manifest", "--tree", Under("old")});
    MakeHostFolder(Under("inst"));
    Tool({"register", "--key", "Software\\WholeBench", "--value", "Dir", "--dir", Under("inst"), "--file",
          Under("registry")});
    setenv("UPDATE_REGISTRY_FILE", Under("registry").c_str(), 1);
}

void RestoreInstall() {
    Shell("rm -rf " + Quoted(Under("inst")) + " && cp -a " + Quoted(Under("old")) + " " + Quoted(Under("inst")));
}

// The anchor: the release's files copied over the install, then made durable.
double TimeCopyAndSync() {
    RestoreInstall();
    Shell("sync");
    const double dStart = Now();
    Shell("cp -r " + Quoted(Under("bundle/data")) + "/. " + Quoted(Under("inst")) + " && sync");
    return Now() - dStart;
}

// One run of the program with the catalog given (null: none, and the
// install without keys); the install restored first.
double TimeRun(const char* pszCatalog) {
    RestoreInstall();
    if (pszCatalog != nullptr) {
        Shell("cp " + Quoted(Under(pszCatalog)) + " " + Quoted(Under("bundle/Updateinf.sig")));
    } else {
        Shell("rm -f " + Quoted(Under("bundle/Updateinf.sig")) + " " + Quoted(Under("inst/Updatekey.dat")));
    }
    Shell("sync");
    const double dStart = Now();
    const int nStatus = std::system((Quoted(Under("bundle/Update")) + " --quiet").c_str());
    const double dTime = Now() - dStart;
    if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        Die(std::string("Update with ") + (pszCatalog != nullptr ? pszCatalog : "no catalog") + " did not install (exit " +
            std::to_string(WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1) + ")");
    }
    return dTime;
}

// What a run left: the new release, and nothing of the program's own.
void CheckInstall(const Shape& shape) {
    for (int i : {0, shape.nFiles - 1}) {
        bool bSame = false;
        std::string strError;
        if (!SameHostContents(Under("inst/" + RelativePath(i)), Under("bundle/data/" + RelativePath(i)), bSame,
                              strError) ||
            !bSame) {
            Die("the install does not hold the new release's " + RelativePath(i));
        }
    }
    const int nStatus = std::system(("find " + Quoted(Under("inst")) + " -name '~u*' | grep -q .").c_str());
    if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) Die("the run left files of its own in the install");
}

}  // namespace

int main(int argc, char** argv) {
    SetBenchName("whole_bench");
    std::string strDir;
    Shape shape = {20000, 4096};
    int nReps = 5;
    bool bLarge = false;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--dir" && i + 1 < argc) {
            strDir = argv[++i];
        } else if (strArg == "--large") {
            bLarge = true;
            shape = {8, size_t(128) << 20};
        } else if (strArg == "--files" && i + 1 < argc) {
            shape.nFiles = std::atoi(argv[++i]);
        } else if (strArg == "--size" && i + 1 < argc) {
            shape.nSize = static_cast<size_t>(std::atoll(argv[++i]));
        } else if (strArg == "--reps" && i + 1 < argc) {
            nReps = std::atoi(argv[++i]);
        } else {
            std::printf("usage: whole_bench [--dir DIR] [--large] [--files N (20000; 8 with --large)] "
                        "[--size BYTES (4096; 128 MiB with --large)] [--reps N (5)]\n");
            return strArg == "--help" ? 0 : 2;
        }
    }
    if (shape.nFiles < 1 || nReps < 1) Die("--files and --reps at least 1");
    UseCodePage(932);
    if (!strDir.empty()) setenv("TMPDIR", strDir.c_str(), 1);
    if (!MakeHostTempFolder("whole-bench-", g_strRoot)) Die("no temporary folder");
    RemoveOnSignal(g_strRoot.c_str());
    Prepare(shape);

    // Each repetition runs the four in another order, so that none always
    // comes first after the restore.
    std::vector<double> times[4];
    const char* const catalogs[3] = {"whole.sig", "plain.sig", nullptr};
    for (int nRep = 0; nRep < nReps; ++nRep) {
        for (int k = 0; k < 4; ++k) {
            const int nWhich = (k + nRep) % 4;
            if (nWhich == 3) {
                times[3].push_back(TimeCopyAndSync());
                continue;
            }
            times[nWhich].push_back(TimeRun(catalogs[nWhich]));
            CheckInstall(shape);
        }
    }
    const double dWhole = Median(times[0]);
    const double dPlain = Median(times[1]);
    const double dNone = Median(times[2]);
    const double dAnchor = Median(times[3]);
    std::printf("whole_bench (%s build): %d files of %zu bytes replaced, under %s; medians of %d\n", BENCH_BUILD_TYPE,
                shape.nFiles, shape.nSize, g_strRoot.c_str(), nReps);
    std::printf("  cp -r, then sync          %8.3f s\n", dAnchor);
    std::printf("  release (whole)           %8.3f s  %6.2f x the anchor\n", dWhole, dWhole / dAnchor);
    std::printf("  signed, without a release %8.3f s  %6.2f x the anchor\n", dPlain, dPlain / dAnchor);
    std::printf("  without a catalog         %8.3f s  %6.2f x the anchor\n", dNone, dNone / dAnchor);
    std::printf("  goals: <= %s x the anchor; release <= 1.10 x without one (now %.2f)\n", bLarge ? "1.10" : "1.50",
                dWhole / dPlain);
    RemoveRoot();
    return 0;
}
