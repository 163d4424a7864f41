// Times three ways of installing the same tree, side by side in one run:
//   (a) InstallEntries of this build,
//   (b) a plain open/read/write/close loop with the copier's chunk size,
//   (c) cp -r of the data tree.
// Scenario 4 times a signed install instead: InstallEntries matching each
// file against a catalog as it copies, the same unsigned, cp -r followed by
// openssl dgst -sha256 of the copies, and cp -r alone.
// (a) and (b) run in a forked child each, so that the child's ru_maxrss is
// the peak of that method alone; (c) is a child anyway.
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codepage.h"
#include "copier.h"
#include "file_services.h"
#include "manifest.h"
#include "merge.h"
#include "native_path_posix.h"
#include "scratch_cleanup.h"
#include "sha256.h"
#include "update_catalog.h"

#ifndef BENCH_BUILD_TYPE
#define BENCH_BUILD_TYPE "unknown"
#endif

namespace {

// ---- cleanup ----

int RemoveOne(const char* pszPath, const struct stat*, int, struct FTW*) {
    return (remove(pszPath) == 0 || errno == ENOENT) ? 0 : -1;
}

// Removes the tree bottom-up. FTW_DEPTH reports a folder after its contents, so remove() finds it
// empty. FTW_PHYS removes a symbolic link itself rather than following it. At most 32 descriptors
// stay open during the walk. Errors are not reported, so a path that does not exist is a silent
// no-op.
void RemoveTree(const std::string& strPath) {
    nftw(strPath.c_str(), RemoveOne, 32, FTW_DEPTH | FTW_PHYS);
}

// Flushes stdout first, so the table printed so far appears before the message. Then it removes
// the folder ScratchRoot() names when that is non-empty, and exits with status 1. A child of
// InChild that calls this flushes and exits through exit(), not _exit().
[[noreturn]] void Die(const char* pszFormat, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "copy_bench: ");
    va_list args;
    va_start(args, pszFormat);
    std::vfprintf(stderr, pszFormat, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    if (ScratchRoot()[0] != '\0') RemoveTree(ScratchRoot());
    std::exit(1);
}

// Monotonic seconds as a double. The epoch of steady_clock is unspecified, so only differences
// between two calls mean anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- the trees ----

// A tree is described, not held: entry i is computed on demand, so the parent
// carries no per-entry memory into the children whose peak is measured.
struct Tree {
    bool bLarge;          // nFiles files at the top; otherwise nDirs folders of nPerDir files
    uint32_t nFiles;
    uint32_t nDirs;
    uint32_t nPerDir;
    uint64_t nFileSize;

    // Count includes one entry per folder plus its files; FileCount counts only the files. For
    // example, 200 folders of 100 files give Count 200 * 101 = 20200 and FileCount 20000. A large
    // tree has no folders, so both equal nFiles.
    uint32_t Count() const { return bLarge ? nFiles : nDirs * (1 + nPerDir); }
    uint32_t FileCount() const { return bLarge ? nFiles : nDirs * nPerDir; }
};

// Entry i in update-table order (each folder before its files), Windows form.
// The long shared folder prefix keeps the merge's comparisons from ending
// in their first eight bytes.
bool EntryOf(const Tree& tree, uint32_t i, char (&szPath)[MAX_PATH], const char* pszExtension = "bin") {
    // Returns true only for a folder entry. Large trees name their files by index alone, so entry
    // 3 is "large_03.bin".
    if (tree.bLarge) {
        std::snprintf(szPath, sizeof szPath, "large_%02u.%s", i, pszExtension);
        return false;
    }
    // Each group of 1 + nPerDir entries is one folder followed by its files. With nPerDir 100:
    // entry 101 gives nDir 1 and nInDir 0, the folder "content_folder_001\". Entry 102 gives item
    // 1*100 + 1 - 1 = 100, "content_folder_001\item_00100.bin". So item numbers run on across
    // folders and never repeat.
    const uint32_t nDir = i / (1 + tree.nPerDir);
    const uint32_t nInDir = i % (1 + tree.nPerDir);
    if (nInDir == 0) {
        std::snprintf(szPath, sizeof szPath, "content_folder_%03u\\", nDir);
        return true;
    }
    std::snprintf(szPath, sizeof szPath, "content_folder_%03u\\item_%05u.%s", nDir,
                  nDir * tree.nPerDir + nInDir - 1, pszExtension);
    return false;
}

// Joins base and relative path and turns every backslash into a slash. It then drops one trailing
// slash, so a folder entry names the folder itself. For example, "/t/data" plus
// "content_folder_001\" becomes "/t/data/content_folder_001".
std::string NativeOf(const std::string& strBase, const char* pszRelative) {
    std::string str = strBase + "/" + pszRelative;
    std::replace(str.begin(), str.end(), '\\', '/');
    if (str.size() > 1 && str.back() == '/') str.pop_back();
    return str;
}

// Fills whole 8-byte words from a xorshift sequence started from the seed. Equal seeds give equal
// bytes, and the + 1 makes seed 0 start the state at 1 rather than 0, which xorshift would never
// leave.
void Fill(std::vector<unsigned char>& bytes, uint64_t nSeed) {
    uint64_t x = nSeed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&bytes[i], &x, 8);
    }
}

// Loops until all n bytes are written, so short writes continue where they stopped. EINTR retries,
// while any other failure, or a write of zero bytes, ends the program through Die.
void PutAll(int fd, const void* p, size_t n, const std::string& strPath) {
    const char* pc = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t k = write(fd, pc, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) Die("write %s: %s", strPath.c_str(), std::strerror(errno));
        pc += k;
        n -= static_cast<size_t>(k);
    }
}

// An existing entry of that name is accepted, so trees can be rebuilt over folders left in place.
void MakeDir(const std::string& strPath) {
    if (mkdir(strPath.c_str(), 0777) != 0 && errno != EEXIST) {
        Die("mkdir %s: %s", strPath.c_str(), std::strerror(errno));
    }
}

// Writes the tree's files; nSalt > 0 gives other contents (an older install).
void MakeTree(const Tree& tree, const std::string& strBase, uint64_t nSalt) {
    // Large trees reuse one 1 MiB block for every write. Small trees allocate a block of exactly
    // nFileSize, so each file is a single write.
    MakeDir(strBase);
    std::vector<unsigned char> block(tree.bLarge ? (1u << 20) : tree.nFileSize);
    char szPath[MAX_PATH];
    uint32_t nFile = 0;
    for (uint32_t i = 0; i < tree.Count(); ++i) {
        if (EntryOf(tree, i, szPath)) {
            MakeDir(NativeOf(strBase, szPath));
            continue;
        }
        const std::string strFile = NativeOf(strBase, szPath);
        const int fd = open(strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) Die("create %s: %s", strFile.c_str(), std::strerror(errno));
        // The seed comes from the file's 1-based ordinal among files, not from its entry index, so
        // folders do not shift it. Adding nSalt makes the same file differ between the data tree
        // (salt 0) and an older install (salt 1).
        Fill(block, (nFile++ + 1) * 7919 + nSalt);
        for (uint64_t nDone = 0; nDone < tree.nFileSize;) {
            // Each MiB differs, so no file is a repetition of one block.
            std::memcpy(block.data(), &nDone, sizeof nDone);
            // The last write of a file is short when nFileSize is not a multiple of the block. A
            // 128 MiB file takes 128 full writes; a 4096-byte file with a 4096-byte block takes
            // one.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), tree.nFileSize - nDone));
            PutAll(fd, block.data(), n, strFile);
            nDone += n;
        }
        close(fd);
    }
}

// Compares two files through buffers the caller supplies, so they are allocated once per check
// rather than per file. It reads up to a.size() bytes of A, then loops on B until it has the same
// count or B ends. False if either file fails to open, a read fails, the counts differ or the
// bytes differ.
bool SameContents(const std::string& strA, const std::string& strB, std::vector<char>& a, std::vector<char>& b) {
    const int fa = open(strA.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = open(strB.c_str(), O_RDONLY | O_CLOEXEC);
    bool bSame = fa >= 0 && fb >= 0;
    while (bSame) {
        const ssize_t na = read(fa, a.data(), a.size());
        ssize_t nb = 0;
        while (nb < na) {
            const ssize_t k = read(fb, b.data() + nb, static_cast<size_t>(na - nb));
            if (k <= 0) break;
            nb += k;
        }
        // When B comes up short, nb stays below na, which covers B being shorter than A.
        if (na < 0 || nb != na || std::memcmp(a.data(), b.data(), static_cast<size_t>(na)) != 0) bSame = false;
        if (na <= 0) break;
    }
    // A has ended here. B must end too, or it is longer than A and so differs.
    if (bSame) bSame = read(fb, b.data(), 1) == 0;
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return bSame;
}

// Checks that strDest holds the tree; empty when it does.
std::string CheckTree(const Tree& tree, const std::string& strData, const std::string& strDest,
                      bool bContents, bool bNoTemp) {
    // Checks the entries in table order and returns a message about the first problem. Folders
    // must exist as folders. Files must have exactly nFileSize bytes, must leave no "<name>.tmp"
    // beside them when bNoTemp is set, and must match the data tree byte for byte when bContents
    // is set.
    char szPath[MAX_PATH];
    // One buffer pair for the whole check; freed on return, so no child inherits it.
    const size_t nBuffer = static_cast<size_t>(std::min<uint64_t>(tree.nFileSize + 1, 1u << 20));
    // The buffers are sized nFileSize + 1 but at most 1 MiB: 4097 bytes for 4 KiB files, 1 MiB for
    // 128 MiB files. Without a contents check they stay empty.
    std::vector<char> a(bContents ? nBuffer : 0);
    std::vector<char> b(bContents ? nBuffer : 0);
    for (uint32_t i = 0; i < tree.Count(); ++i) {
        const bool bDir = EntryOf(tree, i, szPath);
        const std::string strPath = NativeOf(strDest, szPath);
        struct stat st;
        if (stat(strPath.c_str(), &st) != 0) return strPath + " missing";
        if (bDir) {
            if (!S_ISDIR(st.st_mode)) return strPath + " is no folder";
            continue;
        }
        if (static_cast<uint64_t>(st.st_size) != tree.nFileSize) return strPath + " has the wrong size";
        if (bNoTemp && stat((strPath + ".tmp").c_str(), &st) == 0) return strPath + ".tmp left behind";
        if (bContents && !SameContents(NativeOf(strData, szPath), strPath, a, b)) return strPath + " differs";
    }
    return std::string();
}

// ---- the manifest tables ----

// What the uninstall table holds before the install.
enum class Listing {
    kEmpty,      // a first install
    kSame,       // every entry of the update, in its order: each search stops at its match
    kOtherFiles  // every file under another extension: no search ever matches
};

// The number of records the uninstall table starts with: none, every entry (folders and files), or
// the files alone.
uint32_t ListingCount(const Tree& tree, Listing listing) {
    switch (listing) {
        case Listing::kEmpty: return 0;
        case Listing::kSame: return tree.Count();
        case Listing::kOtherFiles: return tree.FileCount();
    }
    // Reached only for a value outside the three enumerators.
    return 0;
}

// Zeroes the whole record before copying the characters without their terminator, so the zeroing
// supplies the NUL and clears every other field. The path must therefore be shorter than szPath.
void PutPath(FileEntry& entry, const char* pszPath, int32_t lAmount) {
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.szPath, pszPath, std::strlen(pszPath));
    entry.lAmount = lAmount;
}

// Sets the globals as the loaders would leave them (with the loader's capacity).
void SetTables(const Tree& tree, Listing listing) {
    // Frees the previous tables first, since each InChild child calls this once on the globals it
    // inherited from the parent.
    FreeManifestTables();
    std::memset(&g_updateHeader, 0, sizeof g_updateHeader);
    std::memset(&g_uninstallHeader, 0, sizeof g_uninstallHeader);
    const uint32_t n = tree.Count();
    const uint32_t nListed = ListingCount(tree, listing);
    g_updateHeader.dwEntryCount = n;
    // Files get lAmount 1 and folders 0 in both tables, so a table's lAmount total is its file
    // count.
    g_pUpdateEntries = new FileEntry[n];
    // Capacity covers the listed records plus every update entry, room for the case where each
    // entry is appended. In scenario 3 with 20000 small files that is 20200 + 20000 records.
    g_pUninstallEntries = new FileEntry[static_cast<size_t>(n) + nListed];
    char szPath[MAX_PATH];
    uint32_t nOut = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const bool bDir = EntryOf(tree, i, szPath);
        PutPath(g_pUpdateEntries[i], szPath, bDir ? 0 : 1);
        if (listing == Listing::kSame) {
            PutPath(g_pUninstallEntries[nOut++], szPath, bDir ? 0 : 1);
        } else if (listing == Listing::kOtherFiles && !bDir) {
            // Rewrites szPath with the "old" extension, so no update path can equal a listed one.
            // Folders are never listed in this case.
            EntryOf(tree, i, szPath, "old");
            PutPath(g_pUninstallEntries[nOut++], szPath, 1);
        }
    }
    g_uninstallHeader.dwEntryCount = nOut;
    // Matches the lAmount values written above: each listed file contributes 1 and each folder 0,
    // so both listings total FileCount.
    g_uninstallHeader.lTotalAmount = static_cast<int32_t>(listing == Listing::kEmpty ? 0 : tree.FileCount());
}

// The uninstall table's count and added count once every entry is merged.
void ExpectedCounts(const Tree& tree, Listing listing, uint32_t& nEntries, uint32_t& nAdded) {
    // With kSame, every update entry finds its own record: the count stays at nListed and nothing
    // is added. Otherwise every entry is appended. For 8 large files on an empty table that gives
    // 0 + 8 records and 8 added. For scenario 3's 20000 small files it gives 20000 + 20200 = 40200
    // records and 20000 added.
    const uint32_t nListed = ListingCount(tree, listing);
    nEntries = listing == Listing::kSame ? nListed : nListed + tree.Count();
    nAdded = listing == Listing::kSame ? 0 : tree.FileCount();
}

// ---- the merge's share inside InstallEntries ----

// The link wraps UninstallMerge::Merge, the merge that InstallEntries runs
// (-Wl,--wrap, see CMakeLists.txt), so
// the time (a) spends merging is measured inside the same run rather than
// as the difference of two noisy medians.
bool g_bTimeMerges = false;
double g_dMergeSeconds = 0;

}  // namespace

// The member function's first argument is its object.
extern "C" void __real__ZN14UninstallMerge5MergeERK9FileEntryb(UninstallMerge* pMerge, const FileEntry& entry,
                                                              bool bDirectory);

// With --wrap, the linker sends every undefined reference to the mangled Merge name here, while
// the __real_ name reaches the original. Time is added only while g_bTimeMerges is set. The
// merge-alone child inherits false, so its calls only pass through.
extern "C" void __wrap__ZN14UninstallMerge5MergeERK9FileEntryb(UninstallMerge* pMerge, const FileEntry& entry,
                                                              bool bDirectory) {
    if (!g_bTimeMerges) {
        __real__ZN14UninstallMerge5MergeERK9FileEntryb(pMerge, entry, bDirectory);
        return;
    }
    const double t0 = Now();
    __real__ZN14UninstallMerge5MergeERK9FileEntryb(pMerge, entry, bDirectory);
    g_dMergeSeconds += Now() - t0;
}

namespace {

// ---- one timed run ----

struct Report {
    // Report travels from child to parent through a pipe as raw bytes, so it holds only plain
    // fields.
    double dSeconds;
    double dMergeSeconds;  // (a) only: the part of dSeconds spent merging
    int32_t bOk;
    uint32_t nEntries;
    uint32_t nAdded;
};

struct Run {
    Report report;
    // Filled from ru_maxrss, which Linux reports in KiB.
    long nPeakKiB;
};

// Runs work in a forked child. The child sends back its Report through a pipe, and the parent
// reaps it with wait4 to get that child's own rusage. A short read, a non-zero exit status or
// death by a signal clears bOk.
Run InChild(const std::function<Report()>& work) {
    int fds[2];
    if (pipe(fds) != 0) Die("pipe: %s", std::strerror(errno));
    // Unflushed output would otherwise be in the child's copy of the stdio buffer too, and be
    // printed twice if the child exits through exit(), as Die does.
    std::fflush(stdout);
    // Freed memory handed back first: the child's peak starts from the parent's resident size.
    malloc_trim(0);
    const pid_t pid = fork();
    if (pid < 0) Die("fork: %s", std::strerror(errno));
    if (pid == 0) {
        DefaultSignals();
        close(fds[0]);
        Report report{0, 0, 0, 0, 0};
        try {
            // An exception must not unwind out of the child into the parent's code, so any
            // exception becomes a failed report.
            report = work();
        } catch (...) {
            report.bOk = 0;
        }
        const ssize_t nWritten = write(fds[1], &report, sizeof report);
        // _exit skips atexit handlers and stdio flushing, so the child runs none of the parent's
        // cleanup. Exit status 0 means the whole report went out.
        _exit(nWritten == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    SetChildOnSignal(pid);
    // The parent's copy of the write end must be closed. Otherwise read() would block forever
    // instead of returning 0 when the child dies without writing.
    close(fds[1]);
    Report report{0, 0, 0, 0, 0};
    size_t nRead = 0;
    while (nRead < sizeof report) {
        const ssize_t k = read(fds[0], reinterpret_cast<char*>(&report) + nRead, sizeof report - nRead);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        nRead += static_cast<size_t>(k);
    }
    close(fds[0]);
    int nStatus = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    // Reaps the child and takes its resource usage, including the peak resident size reported in
    // Run.
    wait4(pid, &nStatus, 0, &usage);
    SetChildOnSignal(0);
    if (nRead != sizeof report || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) report.bOk = 0;
    return Run{report, usage.ru_maxrss};
}

// Converts a native folder, with a trailing slash added, through FromNativePath. A name that
// cannot be represented in the code page ends the program.
std::string WindowsDir(const std::string& strNative) {
    std::string strPath;
    if (!FromNativePath(strNative + "/", strPath)) Die("%s cannot be written in the code page", strNative.c_str());
    return strPath;
}

Run RunInstallEntries(const Tree& tree, Listing listing, const std::string& strData, const std::string& strDest,
                      const std::vector<CatalogFile>* pCatalog = nullptr) {
    // Converted in the parent before the fork, so a failure stops the program itself rather than
    // failing a child.
    const std::string strInstall = WindowsDir(strDest);
    const std::string strSource = WindowsDir(strData);
    return InChild([&] {
        // The tables are built inside the child, so their memory counts toward the peak measured
        // for (a) and never lives in the parent.
        SetTables(tree, listing);
        g_bCancel = 0;
        g_bTimeMerges = true;
        const double t0 = Now();
        // As the program installs: confined to the install folder.
        ConfineChangesTo(strInstall.c_str());
        // No dialog: the window calls find no window and do nothing.
        const bool bOk = InstallEntries(nullptr, strInstall.c_str(), strSource.c_str(), nullptr, pCatalog);
        const double t1 = Now();
        // The counts left in the uninstall header go back to the caller, which compares them with
        // ExpectedCounts.
        return Report{t1 - t0, g_dMergeSeconds, bOk ? 1 : 0, g_uninstallHeader.dwEntryCount,
                      g_uninstallHeader.dwAddedCount};
    });
}

// The same tree copied with open/read/write/close and a buffer of the copier's chunk size. The
// first failing mkdir, open, read or write stops the loop with bOk false. The destination must not
// exist yet, since its mkdir must succeed.
Run RunPlainLoop(const Tree& tree, const std::string& strData, const std::string& strDest) {
    return InChild([&] {
        char szPath[MAX_PATH];
        const double t0 = Now();
        std::vector<unsigned char> buffer(COPY_CHUNK_SIZE);
        bool bOk = mkdir(strDest.c_str(), 0777) == 0;
        for (uint32_t i = 0; bOk && i < tree.Count(); ++i) {
            if (EntryOf(tree, i, szPath)) {
                bOk = mkdir(NativeOf(strDest, szPath).c_str(), 0777) == 0;
                continue;
            }
            const int fdIn = open(NativeOf(strData, szPath).c_str(), O_RDONLY | O_CLOEXEC);
            const int fdOut = open(NativeOf(strDest, szPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            bOk = fdIn >= 0 && fdOut >= 0;
            for (;;) {
                if (!bOk) break;
                // Reads until end of file. The inner loop writes each chunk in full, continuing
                // after short writes.
                const ssize_t n = read(fdIn, buffer.data(), buffer.size());
                if (n <= 0) {
                    bOk = n == 0;
                    break;
                }
                for (ssize_t nDone = 0; nDone < n;) {
                    const ssize_t k = write(fdOut, buffer.data() + nDone, static_cast<size_t>(n - nDone));
                    if (k <= 0) {
                        bOk = false;
                        break;
                    }
                    nDone += k;
                }
            }
            if (fdIn >= 0) close(fdIn);
            if (fdOut >= 0) close(fdOut);
        }
        const double t1 = Now();
        return Report{t1 - t0, 0, bOk ? 1 : 0, 0, 0};
    });
}

// A command in a child of its own, timed from fork to its end.
Run RunCommand(const std::vector<const char*>& args) {
    std::fflush(stdout);
    // Timing starts before the fork, so process creation and exec count in the command's time.
    const double t0 = Now();
    const pid_t pid = fork();
    if (pid < 0) Die("fork: %s", std::strerror(errno));
    if (pid == 0) {
        DefaultSignals();
        std::vector<char*> argv;
        for (const char* pszArg : args) argv.push_back(const_cast<char*>(pszArg));
        argv.push_back(nullptr);
        // execvp searches PATH. If the command cannot be started, the child exits with 127, which
        // the parent counts as failure.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    SetChildOnSignal(pid);
    int nStatus = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait4(pid, &nStatus, 0, &usage);
    SetChildOnSignal(0);
    const double t1 = Now();
    const bool bOk = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    return Run{Report{t1 - t0, 0, bOk ? 1 : 0, 0, 0}, usage.ru_maxrss};
}

// The destination was removed beforehand, so cp creates it as a copy of strData rather than a
// subfolder inside it. "--" keeps a path starting with "-" from being read as an option.
Run RunCpR(const std::string& strData, const std::string& strDest) {
    return RunCommand({"cp", "-r", "--", strData.c_str(), strDest.c_str()});
}

// cp -r, then openssl dgst -sha256 of every copy: a copy and a check of it
// with the usual tools.
Run RunCpAndDigest(const std::string& strData, const std::string& strDest) {
    // After the script, "sh" becomes $0 and the two paths become $1 and $2, so they reach cp and
    // openssl as single words. The glob covers only the top level of the copy, where all the files
    // of a large tree are. The digest output is discarded; only the exit status counts.
    return RunCommand({"sh", "-c", "cp -r -- \"$1\" \"$2\" && openssl dgst -sha256 \"$2\"/* >/dev/null", "sh",
                       strData.c_str(), strDest.c_str()});
}

// The catalog records of a tree's files, in entry order, from their bytes.
std::vector<CatalogFile> CatalogOf(const Tree& tree, const std::string& strData) {
    // Each file is hashed and sized in 1 MiB reads; folders are skipped. The records keep the
    // order of the files in the table. Any read failure, or a Finish that returns false, ends the
    // program.
    std::vector<CatalogFile> files;
    std::vector<unsigned char> buffer(1u << 20);
    char szPath[MAX_PATH];
    for (uint32_t i = 0; i < tree.Count(); ++i) {
        if (EntryOf(tree, i, szPath)) continue;
        const std::string strPath = NativeOf(strData, szPath);
        const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Die("%s: %s", strPath.c_str(), std::strerror(errno));
        CSha256 hash;
        CatalogFile file{0, {}};
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n < 0) Die("%s: %s", strPath.c_str(), std::strerror(errno));
            if (n == 0) break;
            hash.Add(buffer.data(), static_cast<size_t>(n));
            file.nSize += static_cast<uint64_t>(n);
        }
        close(fd);
        if (!hash.Finish(file.hash)) Die("SHA-256 is not available");
        files.push_back(file);
    }
    return files;
}

// The merge alone: every update entry against a fresh copy of the table.
Run RunMergeAlone(const Tree& tree, Listing listing) {
    // The timing includes constructing UninstallMerge as well as merging every update entry. The
    // report is always marked successful; the caller checks its counts instead.
    return InChild([&] {
        SetTables(tree, listing);
        // As InstallEntries merges: keys made once, then every entry.
        const double t0 = Now();
        UninstallMerge merge;
        for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
            merge.Merge(g_pUpdateEntries[i], IsDirectoryEntry(g_pUpdateEntries[i]));
        }
        const double t1 = Now();
        return Report{t1 - t0, 0, 1, g_uninstallHeader.dwEntryCount, g_uninstallHeader.dwAddedCount};
    });
}

// ---- scenarios ----

struct Options {
    std::string strDir;
    // nReps must be at least 1, since PrintRow takes the minimum and maximum of the times.
    // ParseNumber enforces this.
    int nReps = 5;
    uint64_t nLargeMiB = 128;
    uint32_t nSmallFiles = 20000;
    // Each digit present in this string selects the scenario of that number.
    std::string strOnly = "1234";
};

struct Figures {
    std::vector<double> times;
    // The largest peak over all repetitions.
    long nPeakKiB = 0;
};

struct Outcome {
    bool bRun = false;
    // In the signed scenario, a, b and c hold its first three methods and merge holds cp -r alone.
    double a = 0, b = 0, c = 0;
    double merge = 0;        // the merge alone
    double mergeInA = 0;     // (a)'s own merging, and the rest of (a)
    double restOfA = 0;
    long nPeakA = 0;
    long nPeakARef = 0;  // scenario 1 only: the same install with 1 MiB files
};

// Takes the vector by value, so sorting leaves the caller's data in its recorded order. Empty
// gives 0. An even count averages the middle pair, so {1, 3, 4, 9} gives 3.5.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double MiB(long nKiB) { return static_cast<double>(nKiB) / 1024.0; }

const char* const kMethodNames[3] = {"(a) InstallEntries", "(b) plain loop", "(c) cp -r"};

// Prints median, minimum and maximum, and the peak only when asked. f.times must not be empty,
// because min_element and max_element of an empty range return an end iterator that is then
// dereferenced.
void PrintRow(const char* pszName, const Figures& f, bool bPeak) {
    std::printf("  %-20s %9.3f %9.3f %9.3f", pszName, Median(f.times),
                *std::min_element(f.times.begin(), f.times.end()),
                *std::max_element(f.times.begin(), f.times.end()));
    if (bPeak) std::printf(" %9.1f", MiB(f.nPeakKiB));
    std::printf("\n");
}

// Runs (a), (b) and (c) nReps times on one tree and prints its table.
Outcome RunScenario(const Options& options, const std::string& strTitle, const std::string& strBase,
                    const Tree& tree, Listing listing, bool bInstalled, bool bMerge) {
    std::printf("\n== %s\n", strTitle.c_str());
    const std::string strData = strBase + "/data";
    const std::string strDest = strBase + "/install";
    MakeDir(strBase);
    const double tMake = Now();
    MakeTree(tree, strData, 0);
    // Flushes the new tree to disk, so its writeback does not fall inside the first timed run.
    sync();
    std::printf("  (tree made in %.1f s)\n", Now() - tMake);

    // The longest path the copier forms must fit in MAX_PATH.
    {
        char szPath[MAX_PATH];
        // The last entry has the highest numbers, so no entry's path is longer. The check sets its
        // length against the longer of the two Windows base folders.
        EntryOf(tree, tree.Count() - 1, szPath);
        const size_t nLongest = std::max(WindowsDir(strDest).size(), WindowsDir(strData).size()) +
                                std::strlen(szPath) + 4;
        if (nLongest >= MAX_PATH) Die("paths under %s are too long for MAX_PATH", strBase.c_str());
    }

    uint32_t nEntries = 0;
    uint32_t nAdded = 0;
    ExpectedCounts(tree, listing, nEntries, nAdded);
    Figures figures[3];
    Figures merge;
    Figures mergeInA;
    Figures restOfA;
    for (int nRep = 0; nRep < options.nReps; ++nRep) {
        for (int k = 0; k < 3; ++k) {
            // Rotated each repetition, to spread cache and writeback effects.
            const int m = (nRep + k) % 3;
            RemoveTree(strDest);
            // Only (a) finds an older install (salt 1) in place, so it replaces files with other
            // contents. (b) and (c) copy into an empty place, since their mkdir and cp need the
            // destination absent.
            if (m == 0 && bInstalled) MakeTree(tree, strDest, 1);
            sync();
            Run run = m == 0   ? RunInstallEntries(tree, listing, strData, strDest)
                      : m == 1 ? RunPlainLoop(tree, strData, strDest)
                               : RunCpR(strData, strDest);
            if (!run.report.bOk) Die("%s failed in repetition %d", kMethodNames[m], nRep + 1);
            if (m == 0 && (run.report.nEntries != nEntries || run.report.nAdded != nAdded)) {
                Die("InstallEntries left %u records (%u added), expected %u (%u)", run.report.nEntries,
                    run.report.nAdded, nEntries, nAdded);
            }
            // Contents are compared only in the first repetition, to keep later ones short. The
            // leftover-temporary check applies only to (a).
            const std::string strProblem = CheckTree(tree, strData, strDest, nRep == 0, m == 0);
            if (!strProblem.empty()) Die("%s: %s", kMethodNames[m], strProblem.c_str());
            figures[m].times.push_back(run.report.dSeconds);
            if (m == 0) {
                mergeInA.times.push_back(run.report.dMergeSeconds);
                // The rest of (a) is its total time minus the merge time summed by the wrapper in
                // the same child.
                restOfA.times.push_back(run.report.dSeconds - run.report.dMergeSeconds);
            }
            figures[m].nPeakKiB = std::max(figures[m].nPeakKiB, run.nPeakKiB);
            RemoveTree(strDest);
        }
        if (bMerge) {
            // Runs once per repetition after the three methods, on freshly built tables. Its
            // counts must equal those (a) had to reach.
            Run run = RunMergeAlone(tree, listing);
            if (run.report.nEntries != nEntries || run.report.nAdded != nAdded) Die("merge alone: wrong counts");
            merge.times.push_back(run.report.dSeconds);
            merge.nPeakKiB = std::max(merge.nPeakKiB, run.nPeakKiB);
        }
    }

    Outcome outcome;
    outcome.bRun = true;
    outcome.a = Median(figures[0].times);
    outcome.b = Median(figures[1].times);
    outcome.c = Median(figures[2].times);
    outcome.nPeakA = figures[0].nPeakKiB;
    outcome.mergeInA = Median(mergeInA.times);
    outcome.restOfA = Median(restOfA.times);
    std::printf("  %-20s %9s %9s %9s %9s\n", "method", "median s", "min s", "max s", "peak MiB");
    for (int m = 0; m < 3; ++m) PrintRow(kMethodNames[m], figures[m], true);
    PrintRow("  in (a): merging", mergeInA, false);
    PrintRow("  in (a): the rest", restOfA, false);
    if (bMerge) {
        outcome.merge = Median(merge.times);
        PrintRow("merge alone", merge, false);
    }
    // The ratios of the fastest runs too: the least disturbed by whatever else the machine does.
    const auto Fastest = [&](int m) { return *std::min_element(figures[m].times.begin(), figures[m].times.end()); };
    std::printf("  ratios: (a)/(b) %.2f   (a)/(c) %.2f   (of the fastest runs: %.2f, %.2f)   merging is %.0f%% of (a)\n",
                outcome.a / outcome.b, outcome.a / outcome.c, Fastest(0) / Fastest(1), Fastest(0) / Fastest(2),
                100.0 * outcome.mergeInA / outcome.a);
    // The whole scenario folder goes, data tree included, before the next scenario builds its own.
    RemoveTree(strBase);
    return outcome;
}

const char* const kSignedMethodNames[4] = {"(a) signed install", "(b) unsigned install", "(c) cp -r + dgst",
                                           "(d) cp -r"};

// Scenario 4: the large tree installed signed and unsigned, against cp -r
// with and without openssl dgst -sha256 of the copies.
Outcome RunSignedScenario(const Options& options, const std::string& strTitle, const std::string& strBase,
                          const Tree& tree) {
    std::printf("\n== %s\n", strTitle.c_str());
    const std::string strData = strBase + "/data";
    const std::string strDest = strBase + "/install";
    MakeDir(strBase);
    MakeTree(tree, strData, 0);
    // The catalog is built in the parent before any timing. Its hashing does not count in (a), and
    // each child inherits it.
    const std::vector<CatalogFile> catalog = CatalogOf(tree, strData);
    sync();
    uint32_t nEntries = 0;
    uint32_t nAdded = 0;
    ExpectedCounts(tree, Listing::kEmpty, nEntries, nAdded);
    Figures figures[4];
    for (int nRep = 0; nRep < options.nReps; ++nRep) {
        for (int k = 0; k < 4; ++k) {
            const int m = (nRep + k) % 4;
            RemoveTree(strDest);
            sync();
            // The two installs differ only in the catalog pointer. Both start from an empty table.
            Run run = m == 0   ? RunInstallEntries(tree, Listing::kEmpty, strData, strDest, &catalog)
                      : m == 1 ? RunInstallEntries(tree, Listing::kEmpty, strData, strDest)
                      : m == 2 ? RunCpAndDigest(strData, strDest)
                               : RunCpR(strData, strDest);
            if (!run.report.bOk) Die("%s failed in repetition %d", kSignedMethodNames[m], nRep + 1);
            // Only the two installs leave uninstall counts to check; the cp runs report zeros.
            if (m < 2 && (run.report.nEntries != nEntries || run.report.nAdded != nAdded)) {
                Die("InstallEntries left %u records, expected %u", run.report.nEntries, nEntries);
            }
            const std::string strProblem = CheckTree(tree, strData, strDest, nRep == 0, m < 2);
            if (!strProblem.empty()) Die("%s: %s", kSignedMethodNames[m], strProblem.c_str());
            figures[m].times.push_back(run.report.dSeconds);
            figures[m].nPeakKiB = std::max(figures[m].nPeakKiB, run.nPeakKiB);
            RemoveTree(strDest);
        }
    }
    std::printf("  %-20s %9s %9s %9s %9s\n", "method", "median s", "min s", "max s", "peak MiB");
    for (int m = 0; m < 4; ++m) PrintRow(kSignedMethodNames[m], figures[m], true);
    Outcome outcome;
    outcome.bRun = true;
    outcome.a = Median(figures[0].times);
    outcome.b = Median(figures[1].times);
    outcome.c = Median(figures[2].times);
    outcome.merge = Median(figures[3].times);  // here: cp -r alone
    outcome.nPeakA = figures[0].nPeakKiB;
    // (a)/(c) sets the signed install against copying then hashing; (b)/(d) sets the unsigned
    // install against plain cp. (a)/(b) is the cost of checking each file against the catalog.
    std::printf("  ratios: (a)/(c) %.2f   (b)/(d) %.2f   (a)/(b) %.2f\n", outcome.a / outcome.c,
                outcome.b / outcome.merge, outcome.a / outcome.b);
    RemoveTree(strBase);
    return outcome;
}

// Accepts only a full decimal number between nMin and nMax. A null or empty value, trailing
// characters or ERANGE print the range and exit with status 2. "-1" passes strtoull as the largest
// value and then fails the nMax test.
uint64_t ParseNumber(const char* pszOption, const char* pszValue, uint64_t nMin, uint64_t nMax) {
    char* pEnd = nullptr;
    errno = 0;
    const unsigned long long n = pszValue != nullptr ? std::strtoull(pszValue, &pEnd, 10) : 0;
    if (pszValue == nullptr || *pszValue == '\0' || *pEnd != '\0' || errno != 0 || n < nMin || n > nMax) {
        std::fprintf(stderr, "copy_bench: %s needs a number from %llu to %llu\n", pszOption,
                     static_cast<unsigned long long>(nMin), static_cast<unsigned long long>(nMax));
        std::exit(2);
    }
    return n;
}

void Usage(FILE* pOut) {
    std::fprintf(pOut,
                 "usage: copy_bench [--dir DIR] [--reps N] [--large-mib N] [--small-files N] [--only 1234]\n"
                 "  --dir DIR          where the temporary trees go (default $TMPDIR or /tmp)\n"
                 "  --reps N           repetitions per scenario, medians reported (default 5)\n"
                 "  --large-mib N      size of each of the 8 large files, scenarios 1 and 4 (default 128)\n"
                 "  --small-files N    files of 4 KiB in scenarios 2 and 3, 100 per folder (default 20000)\n"
                 "  --only LIST        scenarios to run, e.g. 13 (default 1234)\n");
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    const char* pszTmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it holds an absolute path.
    options.strDir = (pszTmp != nullptr && pszTmp[0] == '/') ? pszTmp : "/tmp";
    // Every option but --help takes a value.
    for (int i = 1; i < argc; i += 2) {
        const std::string strArg = argv[i];
        const char* pszValue = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strArg == "--help" || strArg == "-h") {
            Usage(stdout);
            std::exit(0);
        } else if (strArg == "--dir" && pszValue != nullptr) {
            options.strDir = pszValue;
        } else if (strArg == "--reps") {
            options.nReps = static_cast<int>(ParseNumber("--reps", pszValue, 1, 1000));
        } else if (strArg == "--large-mib") {
            options.nLargeMiB = ParseNumber("--large-mib", pszValue, 1, 1u << 20);
        } else if (strArg == "--small-files") {
            options.nSmallFiles = static_cast<uint32_t>(ParseNumber("--small-files", pszValue, 100, 1000000));
        } else if (strArg == "--only" && pszValue != nullptr) {
            options.strOnly = pszValue;
        } else {
            Usage(stderr);
            std::exit(2);
        }
    }
    return options;
}

// A label for the banner from statfs's f_type. "?" means statfs failed, and any type not listed
// prints "other".
const char* FileSystemName(const std::string& strPath) {
    struct statfs fs;
    if (statfs(strPath.c_str(), &fs) != 0) return "?";
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x01021994ul: return "tmpfs";
        case 0xEF53ul: return "ext4";
        case 0x9123683Eul: return "btrfs";
        case 0x58465342ul: return "xfs";
        case 0x794C7630ul: return "overlayfs";
        default: return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    LoadActiveCodePage();

    char szDir[PATH_MAX];
    // Resolved to an absolute path; a folder that does not exist ends the program.
    if (realpath(options.strDir.c_str(), szDir) == nullptr) Die("%s: %s", options.strDir.c_str(), std::strerror(errno));
    const std::string strTemplate = std::string(szDir) + "/copy_bench.XXXXXX";
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    // mkdtemp replaces the six X characters and creates a new folder. All scenario folders go
    // under it, and the last step of main removes it whole.
    if (mkdtemp(name.data()) == nullptr) Die("mkdtemp in %s: %s", szDir, std::strerror(errno));
    RemoveOnSignal(name.data());
    const std::string strRoot = name.data();

    std::printf("copy_bench: %s (%s), build %s, code page %u, %d repetitions, chunk %u bytes\n", strRoot.c_str(),
                FileSystemName(strRoot), BENCH_BUILD_TYPE, GetACP(), options.nReps, COPY_CHUNK_SIZE);
    std::printf("  times in seconds (wall); peak = ru_maxrss of the child doing the copy\n");

    const auto Wants = [&](char c) { return options.strOnly.find(c) != std::string::npos; };
    // Folders of about 100 files. 20000 files give 200 folders of 100, and 250 give 2 of 125.
    // Below 200 files there is one folder holding them all.
    const uint32_t nDirs = std::max<uint32_t>(1, options.nSmallFiles / 100);
    const uint32_t nPerDir = options.nSmallFiles / nDirs;
    const Tree small{false, 0, nDirs, nPerDir, 4096};
    char szTitle[256];

    Outcome large, replace, worst, signedLarge;
    if (Wants('1')) {
        // nLargeMiB << 20 is bytes: the default 128 gives 134217728 bytes per file.
        const Tree tree{true, 8, 0, 0, options.nLargeMiB << 20};
        std::snprintf(szTitle, sizeof szTitle, "1. 8 files of %llu MiB, fresh install",
                      static_cast<unsigned long long>(options.nLargeMiB));
        large = RunScenario(options, szTitle, strRoot + "/s1", tree, Listing::kEmpty, false, false);
        // The same install with 1 MiB files: its peak should be the same.
        const Tree reference{true, 8, 0, 0, 1u << 20};
        const std::string strBase = strRoot + "/s1ref";
        MakeDir(strBase);
        MakeTree(reference, strBase + "/data", 0);
        // Three runs of the 1 MiB install, keeping the largest peak, which the goal below compares
        // against.
        for (int i = 0; i < 3; ++i) {
            RemoveTree(strBase + "/install");
            const Run run = RunInstallEntries(reference, Listing::kEmpty, strBase + "/data", strBase + "/install");
            if (!run.report.bOk) Die("InstallEntries failed on 1 MiB files");
            large.nPeakARef = std::max(large.nPeakARef, run.nPeakKiB);
        }
        RemoveTree(strBase);
        std::printf("  peak of (a) with 8 files of 1 MiB: %.1f MiB\n", MiB(large.nPeakARef));
    }
    if (Wants('2')) {
        std::snprintf(szTitle, sizeof szTitle,
                      "2. %u files of 4 KiB in %u folders, replacing an install whose manifest lists them",
                      small.FileCount(), small.nDirs);
        replace = RunScenario(options, szTitle, strRoot + "/s2", small, Listing::kSame, true, true);
    }
    if (Wants('3')) {
        std::snprintf(szTitle, sizeof szTitle,
                      "3. the same tree, manifest of %u other files (*.old): every merge search fails",
                      small.FileCount());
        worst = RunScenario(options, szTitle, strRoot + "/s3", small, Listing::kOtherFiles, false, true);
    }

    if (Wants('4')) {
        std::snprintf(szTitle, sizeof szTitle, "4. 8 files of %llu MiB, fresh install, signed",
                      static_cast<unsigned long long>(options.nLargeMiB));
        signedLarge = RunSignedScenario(options, szTitle, strRoot + "/s4", Tree{true, 8, 0, 0, options.nLargeMiB << 20});
    }

    std::printf("\n== goals (not enforced)\n");
    // A goal reads "not measured" when its scenario was skipped; in that case the figure column
    // prints "-".
    const auto Verdict = [](bool bRun, bool bMet) { return !bRun ? "not measured" : bMet ? "met" : "missed"; };
    char szRatio[64];
    // Formatted even for a skipped scenario, whose zero fields give a meaningless ratio. It is
    // printed only when bRun is set.
    std::snprintf(szRatio, sizeof szRatio, "%.2f x", large.a / large.c);
    std::printf("  large files: (a) <= 1.15 x (c)        %-44s %s\n", large.bRun ? szRatio : "-",
                Verdict(large.bRun, large.a <= 1.15 * large.c));
    char szPeaks[128];
    char szSmallPeak[32] = "-";
    if (replace.bRun) std::snprintf(szSmallPeak, sizeof szSmallPeak, "%.1f", MiB(replace.nPeakA));
    std::snprintf(szPeaks, sizeof szPeaks, "(a) %.1f MiB at %llu MiB/file, %.1f at 1 MiB/file, %s small",
                  MiB(large.nPeakA), static_cast<unsigned long long>(options.nLargeMiB), MiB(large.nPeakARef),
                  szSmallPeak);
    // Independent: within 1 MiB of the same install with 1 MiB files.
    std::printf("  peak memory independent of file size  %-44s %s\n", large.bRun ? szPeaks : "-",
                Verdict(large.bRun, large.nPeakA <= large.nPeakARef + 1024));
    std::snprintf(szRatio, sizeof szRatio, "%.2f x", replace.a / replace.c);
    std::printf("  small files: (a) <= 1.3 x (c)         %-44s %s\n", replace.bRun ? szRatio : "-",
                Verdict(replace.bRun, replace.a <= 1.3 * replace.c));
    char szMerge[128];
    std::snprintf(szMerge, sizeof szMerge, "merging %.3f s vs the rest of (a) %.3f s", worst.mergeInA, worst.restOfA);
    // Uses scenario 3's own split of (a): time in the merge against time spent on everything else.
    std::printf("  worst-case merge < the copying        %-44s %s\n", worst.bRun ? szMerge : "-",
                Verdict(worst.bRun, worst.mergeInA < worst.restOfA));

    std::snprintf(szRatio, sizeof szRatio, "%.2f x", signedLarge.a / signedLarge.c);
    std::printf("  signed: (a) <= 1.0 x (cp -r + dgst)   %-44s %s\n", signedLarge.bRun ? szRatio : "-",
                Verdict(signedLarge.bRun, signedLarge.a <= signedLarge.c));

    // Removes the whole scratch folder once every scenario has finished.
    RemoveTree(strRoot);
    return 0;
}
