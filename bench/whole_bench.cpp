// Times the native Update installing a release's update (whole: its
// replaced files kept as backups until it commits) against the same update
// signed without a release, over the same install, restored before each run.
// Two shapes: many small files (by default 20,000 of 1 KiB, 100 to a folder)
// and a few large ones (--large: 8 of 128 MiB), every one replacing a file
// of the same size. Medians of --reps runs, alternating which goes first;
// `sync` before each. The goals, printed and never enforced: small files at
// most 1.2 x the update without a release, large files within 5 %.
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
    if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) Die(strCommand + ": failed");
}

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

// One run of the program with the catalog given; the install restored first.
double TimeRun(const char* pszCatalog) {
    Shell("rm -rf " + Quoted(Under("inst")) + " && cp -a " + Quoted(Under("old")) + " " + Quoted(Under("inst")));
    Shell("cp " + Quoted(Under(pszCatalog)) + " " + Quoted(Under("bundle/Updateinf.sig")));
    Shell("sync");
    const double dStart = Now();
    const int nStatus = std::system((Quoted(Under("bundle/Update")) + " --quiet").c_str());
    const double dTime = Now() - dStart;
    if (nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        Die(std::string("Update with ") + pszCatalog + " did not install (exit " +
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
    Shape shape = {20000, 1024};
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
        } else if (strArg == "--reps" && i + 1 < argc) {
            nReps = std::atoi(argv[++i]);
        } else {
            std::printf("usage: whole_bench [--dir DIR] [--large] [--files N (20000; 8 with --large)] [--reps N (5)]\n");
            return strArg == "--help" ? 0 : 2;
        }
    }
    if (shape.nFiles < 1 || nReps < 1) Die("--files and --reps at least 1");
    UseCodePage(932);
    if (!strDir.empty()) setenv("TMPDIR", strDir.c_str(), 1);
    if (!MakeHostTempFolder("whole-bench-", g_strRoot)) Die("no temporary folder");
    RemoveOnSignal(g_strRoot.c_str());
    Prepare(shape);

    std::vector<double> whole;
    std::vector<double> plain;
    for (int nRep = 0; nRep < nReps; ++nRep) {
        if (nRep % 2 == 0) {
            whole.push_back(TimeRun("whole.sig"));
            CheckInstall(shape);
            plain.push_back(TimeRun("plain.sig"));
        } else {
            plain.push_back(TimeRun("plain.sig"));
            whole.push_back(TimeRun("whole.sig"));
            CheckInstall(shape);
        }
    }
    const double dWhole = Median(whole);
    const double dPlain = Median(plain);
    std::printf("whole_bench (%s build): %d files of %zu bytes replaced, under %s; medians of %d\n", BENCH_BUILD_TYPE,
                shape.nFiles, shape.nSize, g_strRoot.c_str(), nReps);
    std::printf("  release (whole)      %8.3f s\n  without a release    %8.3f s\n  ratio                %8.3f "
                "(goal %s)\n",
                dWhole, dPlain, dWhole / dPlain, bLarge ? "<= 1.05" : "<= 1.20");
    RemoveRoot();
    return 0;
}
