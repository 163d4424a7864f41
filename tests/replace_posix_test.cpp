// What a replaced or new file is on Linux besides its content: permission
// bits, owner and group, and the volume it is made on.
#include <gtest/gtest.h>

#include <sys/stat.h>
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
// which stands for the read-only attribute that the replace clears; a new
// file gets its source's bits less the umask, as cp gives them.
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
        {"new private file", false, 0, 0600, 022, 0600},
        {"new file drops set-user-id", false, 0, 04755, 022, 0755},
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
