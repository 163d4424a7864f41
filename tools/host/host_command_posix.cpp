// posix_spawnp, both output streams into one pipe.
#include "host_command.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool RunHostCommand(const std::vector<std::string>& args, std::string& strSaid, int& nExit, std::string& strError) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child. Only the dup2 copies, placed on
    // descriptors 1 and 2, survive the exec, because dup2 clears the flag on the new descriptor.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        strError = std::string("cannot run ") + args[0] + ": " + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (const std::string& strArg : args) argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int nSpawn = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading. Otherwise read would never see end of file
    // after the child exits.
    close(fds[1]);
    if (nSpawn != 0) {
        close(fds[0]);
        strError = "cannot run " + args[0] + ": " + std::strerror(nSpawn);
        return false;
    }
    strSaid.clear();
    char sz[4096];
    // Drains the pipe to end of file before waiting. Waiting first could leave a child that fills
    // the pipe blocked forever.
    for (;;) {
        const ssize_t n = read(fds[0], sz, sizeof sz);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        strSaid.append(sz, static_cast<size_t>(n));
    }
    close(fds[0]);
    int nStatus = 0;
    // Retries when a signal interrupts the wait. The exit status is read only after the child has
    // really been reaped.
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return true;
}
