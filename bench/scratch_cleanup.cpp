/*
 * Keeps the folder's path in a fixed buffer and the child's pid in a volatile global, so the
 * handler reads both without allocating. It kills and reaps that child, forks rm on the folder,
 * and waits for rm before exiting.
 */
#include "scratch_cleanup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

char g_szRoot[PATH_MAX];
volatile pid_t g_childPid = 0;

void OnSignal(int nSignal) {
    if (g_childPid > 0) {
        kill(g_childPid, SIGKILL);
        waitpid(g_childPid, nullptr, 0);
    }
    if (g_szRoot[0] != '\0') {
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("rm", "rm", "-rf", "--", g_szRoot, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    _exit(128 + nSignal);
}

}  // namespace

void RemoveOnSignal(const char* pszRoot) {
    // A path longer than PATH_MAX - 1 bytes is cut short but still terminated.
    std::snprintf(g_szRoot, sizeof g_szRoot, "%s", pszRoot);
    for (int nSignal : kSignals) signal(nSignal, OnSignal);
}

const char* ScratchRoot() { return g_szRoot; }

void SetChildOnSignal(pid_t pid) { g_childPid = pid; }

void DefaultSignals() {
    for (int nSignal : kSignals) signal(nSignal, SIG_DFL);
}
