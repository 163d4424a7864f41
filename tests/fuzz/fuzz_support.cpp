/*
 * Gives each fuzz process one scratch folder, made on the first call under /dev/shm when that is a
 * folder and /tmp otherwise, named with the process id, and emptied and removed at normal exit.
 * Names inside it are handed out in the program's path form, and WriteFuzzFile converts them back
 * and writes the input whole. Every failure aborts.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "native_path_posix.h"

namespace {

// Level 0 is the folder itself, skipped so it stays; a failed remove returns nonzero, which stops
// the walk.
int RemoveEntry(const char* pszPath, const struct stat*, int, struct FTW* pFtw) {
    return pFtw->level == 0 ? 0 : remove(pszPath);
}

}  // namespace

const std::string& FuzzScratchNative() {
    static const std::string s_strDir = [] {
        struct stat st;
        const std::string strBase = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        const std::string strDir = strBase + "/update-fuzz-" + std::to_string(getpid()) + "/";
        if (mkdir(strDir.c_str(), 0700) != 0) {
            std::perror(strDir.c_str());
            std::abort();
        }
        // Removed at exit; a crash leaves it for whoever looks into the crash.
        static const std::string s_strRemove = strDir;
        std::atexit([] {
            EmptyFolder(s_strRemove);
            rmdir(s_strRemove.c_str());
        });
        return strDir;
    }();
    return s_strDir;
}

std::string FuzzScratchPath(const std::string& strName) {
    std::string strPath;
    if (!FromNativePath(FuzzScratchNative() + strName, strPath)) std::abort();
    return strPath;
}

void WriteFuzzFile(const std::string& strPath, const uint8_t* pData, size_t nSize) {
    std::string strNative;
    if (!ToNativePath(strPath.c_str(), strNative)) std::abort();
    const int fd = open(strNative.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = write(fd, pData + nDone, nSize - nDone);
        if (n <= 0) std::abort();
        nDone += static_cast<size_t>(n);
    }
    close(fd);
}

void EmptyFolder(const std::string& strNative) {
    nftw(strNative.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
