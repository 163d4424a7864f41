// What a replaced or new file is on Linux besides its content: permission
// bits, owner and group, and the volume it is made on.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "copier.h"
#include "fault_plan_posix.h"
#include "manifest_replacement.h"
#include "native_path_posix.h"
#include "support/manifest_builder.h"
#include "support/progress_probe.h"
#include "support/scratch.h"
#include "support/tables.h"

namespace {

std::string Native(const std::string& strPath) {
    std::string strNative;
    EXPECT_TRUE(ToNativePath(strPath.c_str(), strNative)) << strPath;
    return strNative;
}

struct stat StatOf(const std::string& strPath) {
    struct stat st = {};
    EXPECT_EQ(0, stat(Native(strPath).c_str(), &st)) << strPath;
    return st;
}

void ChangeMode(const std::string& strPath, mode_t mode) { ASSERT_EQ(0, chmod(Native(strPath).c_str(), mode)); }

class ReplacePosixTest : public testing::Test {
protected:
    void SetUp() override {
        g_bCancel = 0;
        ClearFaults();
        MakeDirectory(m_scratch / "data");
        MakeDirectory(m_scratch / "install");
        m_nUmask = umask(022);
    }
    void TearDown() override {
        umask(m_nUmask);
        ClearFaults();
        FreeManifestTables();
    }
    bool Install(const std::vector<FileEntry>& entries) {
        UseTables(entries, {});
        ProgressProbe probe;
        return InstallEntries(probe.Handle(), (m_scratch / "install\\").c_str(), (m_scratch / "data\\").c_str());
    }

    ScratchDir m_scratch;
    mode_t m_nUmask = 022;
};

// A replaced file keeps its permission bits but for the owner's write bit,
// which stands for the read-only attribute that the replace clears. A new
// file is 0644, or 0755 when its source is executable by its owner, less the
// umask: the bundle's modes are not signed, so nothing more comes from them.
TEST_F(ReplacePosixTest, ReplacedFileKeepsItsModeAndANewOneTakesItsSources) {
    struct ModeCase {
        const char* pszWhat;
        bool bInstalled;       // a file stands at the destination
        mode_t installedMode;
        mode_t sourceMode;
        mode_t umaskMode;
        mode_t expected;
    };
    const ModeCase cases[] = {
        {"executable replaced", true, 0755, 0644, 022, 0755},
        {"private file replaced by a public one", true, 0600, 0644, 022, 0600},
        {"group-writable kept whatever the umask", true, 0664, 0600, 077, 0664},
        {"read-only replaced, writable after", true, 0555, 0644, 022, 0755},
        {"set-group-id kept", true, 02750, 0644, 022, 02750},
        {"new executable", false, 0, 0755, 022, 0755},
        {"new file under a strict umask", false, 0, 0755, 077, 0700},
        {"new file from a private source", false, 0, 0600, 022, 0644},
        {"new file drops set-user-id", false, 0, 04755, 022, 0755},
        {"new file from a world-writable program, umask 0", false, 0, 0777, 0, 0755},
        {"new file from a world-writable text, umask 0", false, 0, 0666, 0, 0644},
        {"new file executable by its group only", false, 0, 0654, 022, 0644},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strDest = m_scratch / "install\\app";
        RemoveTree(strDest);
        if (c.bInstalled) {
            WriteBytes(strDest, "old");
            ChangeMode(strDest, c.installedMode);
        }
        WriteBytes(m_scratch / "data\\app", "new");
        ChangeMode(m_scratch / "data\\app", c.sourceMode);
        umask(c.umaskMode);
        EXPECT_TRUE(Install({MakeEntry("app", 3, 0)}));
        umask(022);
        EXPECT_EQ("new", ReadBytes(strDest));
        EXPECT_EQ(c.expected, StatOf(strDest).st_mode & 07777);
        EXPECT_EQ(ListFolder(m_scratch / "install"), std::vector<std::string>{"app"});
        RemoveTree(m_scratch / "data\\app");
    }
}

// Owner and group come over where the process may give them (root may).
TEST_F(ReplacePosixTest, ReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner";
    const std::string strDest = m_scratch / "install\\app";
    WriteBytes(strDest, "old");
    ASSERT_EQ(0, chown(Native(strDest).c_str(), 4321, 4322));
    WriteBytes(m_scratch / "data\\app", "new");
    EXPECT_TRUE(Install({MakeEntry("app", 3, 0)}));
    EXPECT_EQ("new", ReadBytes(strDest));
    EXPECT_EQ(4321u, StatOf(strDest).st_uid);
    EXPECT_EQ(4322u, StatOf(strDest).st_gid);
}

// As root, owner, group and set-id bits all come over, whichever of owner
// and group differs from the process's.
TEST_F(ReplacePosixTest, RootKeepsOwnerGroupAndSetIdBits) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner";
    struct OwnerCase {
        const char* pszWhat;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    const OwnerCase cases[] = {
        {"the group alone differs", 0, 4322, 0640},
        {"the group alone differs, set-group-id", 0, 4322, 02755},
        {"another user's set-id program", 4321, 4322, 06755},
        {"another user's set-user-id program, root's group", 4321, 0, 04755},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strDest = m_scratch / "install\\app";
        RemoveTree(strDest);
        WriteBytes(strDest, "old");
        ASSERT_EQ(0, chown(Native(strDest).c_str(), c.uid, c.gid));
        ChangeMode(strDest, c.mode);
        WriteBytes(m_scratch / "data\\app", "new");
        EXPECT_TRUE(Install({MakeEntry("app", 3, 0)}));
        const struct stat st = StatOf(strDest);
        EXPECT_EQ("new", ReadBytes(strDest));
        EXPECT_EQ(c.uid, st.st_uid);
        EXPECT_EQ(c.gid, st.st_gid);
        EXPECT_EQ(c.mode, st.st_mode & 07777);
    }
}

// A process that cannot give the copy the replaced file's owner never makes
// a set-id file of its own: the bits come over only with owner and group.
// As root, the replace runs in a child that has become another user.
TEST_F(ReplacePosixTest, SetIdBitsComeOnlyWithOwnerAndGroup) {
    const std::string strInstall = m_scratch / "install";
    const std::string strDest = m_scratch / "install\\app";
    WriteBytes(strDest, "old");
    WriteBytes(m_scratch / "data\\app", "new");
    const uid_t nUser = geteuid() == 0 ? 65534 : geteuid();
    const gid_t nGroup = geteuid() == 0 ? 65534 : getegid();
    if (geteuid() == 0) {
        // Owned by root, set-user-id, in a folder the other user may write.
        ASSERT_EQ(0, chown(Native(strDest).c_str(), 0, 0));
        ASSERT_EQ(0, chmod(Native(strInstall).c_str(), 0777));
        ASSERT_EQ(0, chmod(Native(m_scratch.Path()).c_str(), 0755));
        ASSERT_EQ(0, chmod(Native(m_scratch / "data").c_str(), 0755));
        ASSERT_EQ(0, chmod(Native(m_scratch / "data\\app").c_str(), 0644));
    } else {
        GTEST_SKIP() << "needs a file of another owner: run as root";
    }
    ChangeMode(strDest, 06755);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nGroup) != 0 || setuid(nUser) != 0) _exit(10);
        _exit(Install({MakeEntry("app", 3, 0)}) ? 0 : 11);
    }
    int nStatus = 0;
    ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
    ASSERT_TRUE(WIFEXITED(nStatus));
    ASSERT_EQ(0, WEXITSTATUS(nStatus));
    const struct stat st = StatOf(strDest);
    EXPECT_EQ("new", ReadBytes(strDest));
    EXPECT_EQ(nUser, st.st_uid);
    EXPECT_EQ(0755u, st.st_mode & 07777);
}

// A link where a file goes is replaced by a regular file made as a new one;
// what it led to keeps its content, owner and mode, read-only and set-id
// bits included.
TEST_F(ReplacePosixTest, LinkAtTheDestinationIsReplacedNeverFollowed) {
    struct LinkCase {
        const char* pszWhat;
        mode_t targetMode;
        mode_t sourceMode;
        mode_t expected;
    };
    const LinkCase cases[] = {
        {"to a set-user-id program", 04755, 0755, 0755},
        {"to a read-only file", 0444, 0644, 0644},
        {"to a private file", 0600, 0755, 0755},
    };
    const std::string strTarget = m_scratch / "outside";
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strDest = m_scratch / "install\\app";
        RemoveTree(strDest);
        RemoveTree(strTarget);
        WriteBytes(strTarget, "target");
        if (geteuid() == 0) {
            ASSERT_EQ(0, chown(Native(strTarget).c_str(), 4321, 4322));
        }
        ChangeMode(strTarget, c.targetMode);
        const struct stat stBefore = StatOf(strTarget);
        ASSERT_EQ(0, symlink(Native(strTarget).c_str(), Native(strDest).c_str()));
        WriteBytes(m_scratch / "data\\app", "new");
        ChangeMode(m_scratch / "data\\app", c.sourceMode);
        EXPECT_TRUE(Install({MakeEntry("app", 3, 0)}));
        struct stat stDest = {};
        ASSERT_EQ(0, lstat(Native(strDest).c_str(), &stDest));
        EXPECT_TRUE(S_ISREG(stDest.st_mode));
        EXPECT_EQ(c.expected, stDest.st_mode & 07777);
        EXPECT_EQ(geteuid(), stDest.st_uid);
        EXPECT_EQ("new", ReadBytes(strDest));
        const struct stat stAfter = StatOf(strTarget);
        EXPECT_EQ(stBefore.st_mode, stAfter.st_mode);
        EXPECT_EQ(stBefore.st_uid, stAfter.st_uid);
        EXPECT_EQ(stBefore.st_gid, stAfter.st_gid);
        ChangeMode(strTarget, 0644);
        EXPECT_EQ("target", ReadBytes(strTarget));
        RemoveTree(m_scratch / "data\\app");
    }
}

// The uninstall manifest is a replaced file too.
TEST_F(ReplacePosixTest, RewrittenManifestKeepsItsMode) {
    UseTables({}, {});
    const std::string strManifest = m_scratch / "install\\Uninstallinf.dat";
    WriteBytes(strManifest, UninstallManifestBytes({}));
    ChangeMode(strManifest, 0640);
    g_uninstallHeader.dwAddedCount = 1;
    CManifestReplacement manifest;
    ASSERT_TRUE(manifest.Reserve(strManifest.c_str()));
    ASSERT_TRUE(manifest.Commit());
    EXPECT_TRUE(SameBytes(ManifestBytes(g_uninstallHeader, {}), ReadBytes(strManifest)));
    EXPECT_EQ(0640u, StatOf(strManifest).st_mode & 07777);
}

// A folder of the install that lies on another file system (here a link to
// one) takes its files as before: each copy is made beside its destination,
// so the replace stays a rename on one volume.
TEST_F(ReplacePosixTest, FolderOnAnotherFileSystemIsUpdated) {
    char szOther[] = "/dev/shm/updtest-XXXXXX";
    if (mkdtemp(szOther) == nullptr) GTEST_SKIP() << "no /dev/shm";
    struct stat stOther = {};
    const struct stat stHere = StatOf(m_scratch / "install");
    if (stat(szOther, &stOther) != 0 || stOther.st_dev == stHere.st_dev) {
        rmdir(szOther);
        GTEST_SKIP() << "/dev/shm is on the scratch folder's file system";
    }
    ASSERT_EQ(0, symlink(szOther, Native(m_scratch / "install\\plugins").c_str()));
    WriteBytes(m_scratch / "install\\plugins\\p.dll", "old");
    MakeDirectory(m_scratch / "data\\plugins");
    WriteBytes(m_scratch / "data\\plugins\\p.dll", "new");
    WriteBytes(m_scratch / "data\\plugins\\q.dll", "added");
    const bool bInstalled = Install({MakeEntry("plugins\\p.dll", 3, 0), MakeEntry("plugins\\q.dll", 5, 0)});
    const std::string strP = ReadBytes(m_scratch / "install\\plugins\\p.dll");
    const std::string strQ = ReadBytes(m_scratch / "install\\plugins\\q.dll");
    const std::vector<std::string> listing = ListFolder(m_scratch / "install\\plugins");
    RemoveTree(szOther);
    EXPECT_TRUE(bInstalled);
    EXPECT_EQ("new", strP);
    EXPECT_EQ("added", strQ);
    EXPECT_EQ(listing, (std::vector<std::string>{"p.dll", "q.dll"}));
}

// A link to a folder where the update has a file is a folder: nothing is
// moved over it, and the run fails there.
TEST_F(ReplacePosixTest, LinkToAFolderIsNotReplacedByAFile) {
    MakeDirectory(m_scratch / "elsewhere");
    WriteBytes(m_scratch / "elsewhere\\kept.txt", "kept");
    ASSERT_EQ(0, symlink(Native(m_scratch / "elsewhere").c_str(), Native(m_scratch / "install\\plugins").c_str()));
    WriteBytes(m_scratch / "data\\plugins", "a file");
    EXPECT_FALSE(Install({MakeEntry("plugins", 6, 0)}));
    struct stat st = {};
    ASSERT_EQ(0, lstat(Native(m_scratch / "install\\plugins").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("kept", ReadBytes(m_scratch / "install\\plugins\\kept.txt"));
    EXPECT_EQ(ListFolder(m_scratch / "install"), std::vector<std::string>{"plugins"});
    EXPECT_EQ(0u, g_uninstallHeader.dwEntryCount);
}

}  // namespace
