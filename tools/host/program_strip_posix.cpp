// binutils' strip, started with posix_spawnp; what it says on standard error
// becomes the message.
#include "program_strip.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

StripResult StripProgram(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        strError = std::string("cannot run strip: ") + std::strerror(errno);
        return STRIP_FAILED;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const std::vector<std::string> args = {"strip", "--strip-debug", "-o", strTo, strFrom};
    std::vector<char*> argv;
    for (const std::string& strArg : args) argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int nSpawn = posix_spawnp(&pid, "strip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (nSpawn != 0) {
        close(fds[0]);
        strError = std::string("cannot run strip (binutils): ") + std::strerror(nSpawn);
        return STRIP_FAILED;
    }
    std::string strSaid;
    char sz[1024];
    for (;;) {
        const ssize_t n = read(fds[0], sz, sizeof sz);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        strSaid.append(sz, static_cast<size_t>(n));
    }
    close(fds[0]);
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) return STRIP_DONE;
    unlink(strTo.c_str());
    while (!strSaid.empty() && (strSaid.back() == '\n' || strSaid.back() == ' ')) strSaid.pop_back();
    strError = "strip failed" + (strSaid.empty() ? std::string() : ": " + strSaid);
    return STRIP_FAILED;
}
