// preview and the program cannot disagree: each case runs through both, and
// what preview announces (everything installed, the entry it fails at, or
// nothing at all) is what the program then does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "manifest.h"
#include "host_files.h"
#include "install_plan.h"
#include "fault_plan_posix.h"
#include "native_path_posix.h"
#include "resource.h"
#include "support/manifest_builder.h"
#include "support/registry_fixture.h"
#include "support/tool_fixture.h"
#include "update.h"
#include "window_posix.h"

namespace {

typedef nlohmann::ordered_json Json;

// Answers the program's prompts as a user who agrees: a confirm dialog gets an OK command posted
// to it as soon as it is created, and every message box returns IDOK, so no run waits for input.
class Confirming : public WindowObserver {
public:
    void OnDialogCreated(HWND hDlg, int nTemplateId) override {
        if (nTemplateId == IDD_CONFIRM) PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    }
    int OnMessageBox(const char*, const char*, UINT) override { return IDOK; }
};

// What a run does: -1 installs everything, N stops at entry N with the
// entries before it installed, kNothing changes nothing, and kRefused
// refuses the update before asking anything (its keys and catalog).
const int kEverything = -1;
const int kNothing = -2;
const int kRefused = -3;

// A path that fills all of szPath has no terminating NUL, so strnlen stops at the array's size
// instead of reading past it.
std::string PathOf(const FileEntry& entry) { return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)); }

// How the program's log says what it did with an entry of that outcome.
std::string ProgramWords(EntryOutcome outcome) {
    // Every data file the cases install holds one byte, hence "1 bytes". The log gives an
    // identical file the same words as a replaced one, and gives a failure the same description
    // preview prints, so a failing entry is matched by that text in both.
    switch (outcome) {
        case OUTCOME_NEW_DIRECTORY: return "created";
        case OUTCOME_EXISTING_DIRECTORY: return "exists";
        case OUTCOME_NEW_FILE: return "1 bytes, new";
        case OUTCOME_REPLACED_FILE:
        case OUTCOME_IDENTICAL_FILE: return "1 bytes, replaced";
        default: return std::string("not installed: ") + DescribeOutcome(outcome);
    }
}

class PreviewAgreesTest : public ToolTest {
protected:
    // The observer is set before any run so that every dialog is answered; TearDown clears it and
    // the module name override so later tests see neither.
    void SetUp() override { SetWindowObserver(&m_user); }
    void TearDown() override {
        SetWindowObserver(nullptr);
        OverrideModuleFileName("");
    }

    // Maps preview's JSON result onto the verdicts, checked in this order: installed, then a
    // failed entry's index, then a stop whose text starts with "would refuse: ", and otherwise
    // nothing. Output that is not JSON records a failure, and the 0 returned only lets the case go
    // on.
    int PreviewVerdict() {
        const ToolResult result = Run({"preview", Path("bundle"), "--install", Path("inst"), "--json"});
        if (!Json::accept(result.strOut)) {
            ADD_FAILURE() << result.strOut << result.strErr;
            return 0;
        }
        const Json json = Json::parse(result.strOut);
        if (json["result"]["installed"] == true) return kEverything;
        if (json["result"].contains("failed_entry")) return json["result"]["failed_entry"].get<int>();
        if (json["result"]["stops_before_install"].get<std::string>().rfind("would refuse: ", 0) == 0) return kRefused;
        return kNothing;
    }

    // Runs the program on the same arranged state and reads its verdict from the exit code and the
    // uninstall manifest. The program finds its install folder through the key's Dir value and its
    // bundle through the overridden module path; both are set before the run.
    int ProgramVerdict(size_t nEntries) {
        std::string strInstall;
        EXPECT_TRUE(SystemFormOfPath(Path("inst"), strInstall));
        // Dir holds the install folder in the system's form of the path, ending in a backslash.
        m_key.SetString("Dir", strInstall + "\\");
        OverrideModuleFileName(Path("bundle/Update"));
        const std::string strBefore = Read("inst/Uninstallinf.dat");
        const int nCode = RunUpdate(nullptr, Quiet());
        // A run that stops early leaves its tables to the process's end.
        FreeManifestTables();
        if (nCode == EXIT_INSTALLED) return kEverything;
        const std::string strAfter = Read("inst/Uninstallinf.dat");
        // A refused run must leave the uninstall manifest byte for byte as it was.
        if (nCode == EXIT_NOT_VERIFIED) {
            EXPECT_EQ(strBefore, strAfter);
            return kRefused;
        }
        // After any other failure, an unchanged manifest means nothing was installed.
        if (strAfter == strBefore) return kNothing;
        // Stopped part-way: the manifest lists the entries it installed.
        const uint32_t nRecords = static_cast<uint32_t>((strAfter.size() - UNINSTALL_HEADER_SIZE) / FILE_ENTRY_SIZE);
        const uint32_t nOld = static_cast<uint32_t>((strBefore.size() - UNINSTALL_HEADER_SIZE) / FILE_ENTRY_SIZE);
        // EXIT_INSTALLED has already returned above, so fewer than all entries may have been added
        // here.
        EXPECT_LT(nRecords - nOld, nEntries);
        return static_cast<int>(nRecords - nOld);
    }

    // Runs the program over bundle/ and inst/, quiet, with a log; its exit code.
    int RunProgram(std::string& strLog) {
        // Sets up the run the same way as ProgramVerdict, plus a log path; the log is read and
        // then deleted, so the next case starts without one.
        std::string strInstall;
        EXPECT_TRUE(SystemFormOfPath(Path("inst"), strInstall));
        m_key.SetString("Dir", strInstall + "\\");
        OverrideModuleFileName(Path("bundle/Update"));
        CommandLine line = Quiet();
        line.strLogPath = Path("run.log");
        const int nCode = RunUpdate(nullptr, line);
        FreeManifestTables();
        strLog = Read("run.log");
        Remove("run.log");
        return nCode;
    }

    static CommandLine Quiet() {
        CommandLine line;
        line.bSwitches = true;
        line.ui = UI_QUIET;
        return line;
    }

    // Signs the bundle with a key made for the case; the install gets
    // strInstalled's public key, or keeps none when it is empty.
    bool SignWith(const std::string& strKey, const std::string& strInstalled) {
        // Keys persist across cases because the loops remove only bundle, inst and elsewhere, so
        // each key pair is made once and reused. Both pairs exist before signing, so any pairing
        // of signing key and installed key can be chosen.
        for (const std::string& strName : {std::string("vendor"), std::string("other")}) {
            if (Exists(strName + ".pem")) continue;
            if (Run({"keygen", "--key", Path(strName + ".pem"), "--public", Path(strName + ".dat")}).nExit != 0) {
                return false;
            }
        }
        // The install's key file holds strInstalled's public key; with an empty name the install
        // keeps none.
        if (!strInstalled.empty()) MakeFile("inst/Updatekey.dat", Read(strInstalled + ".dat"));
        return Run({"sign", Path("bundle"), "--key", Path(strKey + ".pem")}).nExit == 0;
    }

    // Its SubKey is written into each update manifest, so the program reads Dir from this key.
    TestRegistryKey m_key;
    Confirming m_user;
};

TEST_F(PreviewAgreesTest, PreviewAnnouncesWhatTheProgramDoes) {
    struct Case {
        const char* pszWhat;
        std::vector<FileEntry> entries;
        std::function<bool()> arrange;  // false: cannot be arranged here
        int nVerdict;
    };
    const Case cases[] = {
        {"new and replaced files", {MakeEntry("a.txt"), MakeEntry("d\\"), MakeEntry("d\\b.txt")},
         [this] {
             MakeFile("inst/a.txt", "old");
             return true;
         },
         kEverything},
        {"an uninstall record without its NUL", {MakeEntry("a.txt")},
         [this] {
             // Replaces the seeded uninstall manifest with one whose single record has a
             // 260-character path, the record without its NUL; preview and the program must both
             // still install everything.
             MakeFile("inst/Uninstallinf.dat", UninstallManifestBytes({MakeEntry(std::string(260, 'u'))}));
             return true;
         },
         kEverything},
        {"a missing source", {MakeEntry("a.txt"), MakeEntry("gone.txt")}, [] { return true; },
         kNothing},
        {"a link to a folder where a file must go", {MakeEntry("a.txt"), MakeEntry("plugins")},
         [this] {
             // bundle gets a file named plugins, and inst gets a link named plugins to a folder:
             // a.txt installs, and entry 1 stops the run.
             MakeFolder("elsewhere");
             MakeFile("bundle/data/plugins", "file");
             return symlink(Path("elsewhere").c_str(), Path("inst/plugins").c_str()) == 0;
         },
         1},
        {"a file where a folder must go", {MakeEntry("a.txt"), MakeEntry("d\\"), MakeEntry("d\\b.txt")},
         [this] {
             MakeFile("inst/d", "a file");
             return true;
         },
         1},
        // An immutable folder refuses new files even to root, as a folder
        // without write permission refuses them to others.
        {"signed with the install's key", {MakeEntry("a.txt"), MakeEntry("d\\"), MakeEntry("d\\b.txt")},
         [this] { return SignWith("vendor", "vendor"); }, kEverything},
        {"signed with another key", {MakeEntry("a.txt")}, [this] { return SignWith("other", "vendor"); }, kRefused},
        {"a key file but no catalog", {MakeEntry("a.txt")},
         [this] {
             // A key file is present but the bundle was never signed, so there is no catalog to
             // check and the update must be refused.
             MakeFile("inst/Updatekey.dat", std::string(1, '\x04') + std::string(64, '\x01'));
             return true;
         },
         kRefused},
        {"no key file and a catalog that a data file no longer matches", {MakeEntry("a.txt")},
         [this] {
             // Signs without installing a key, then changes a.txt so the catalog no longer
             // matches; the mismatch is refused even though no key is installed.
             const bool bSigned = SignWith("vendor", "");
             MakeFile("bundle/data/a.txt", "changed");
             return bSigned;
         },
         kRefused},
        {"a pipe for a source", {MakeEntry("a.txt"), MakeEntry("p.txt")},
         [this] { return mkfifo(Path("bundle/data/p.txt").c_str(), 0600) == 0; }, kNothing},
        {"a pipe at the key file's name", {MakeEntry("a.txt")},
         [this] { return mkfifo(Path("inst/Updatekey.dat").c_str(), 0600) == 0; }, kRefused},
        {"a link to a file elsewhere where a file goes", {MakeEntry("a.txt")},
         [this] {
             // inst/a.txt is a link to a file outside inst, and the run still installs everything.
             MakeFile("elsewhere/target.txt", "theirs");
             return symlink(Path("elsewhere/target.txt").c_str(), Path("inst/a.txt").c_str()) == 0;
         },
         kEverything},
        {"an install folder where no file can be made", {MakeEntry("a.txt")},
         [this] {
             // chattr returns 0 only where the tool exists and may set the immutable flag;
             // elsewhere the case is skipped.
             const std::string strCommand = "chattr +i '" + Path("inst") + "' 2>/dev/null";
             return std::system(strCommand.c_str()) == 0;
         },
         kNothing},
    };
    // Each case starts from fresh bundle, inst and elsewhere folders. In the pipe cases a FIFO
    // stands where a data file or the key file is read: a piped source changes nothing, and a
    // piped key file refuses the update.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Remove("bundle");
        Remove("inst");
        Remove("elsewhere");
        // The update manifest names product P, the fixture key's subkey and its Dir value, and the
        // case's entries.
        MakeFile("bundle/Updateinf.dat", UpdateManifestBytes("P", m_key.SubKey(), "Dir", c.entries));
        MakeFile("bundle/Update", "");
        // a.txt and d\b.txt get one byte each; an entry with no data file, such as gone.txt, has
        // no source.
        MakeFile("bundle/data/a.txt", "a");
        MakeFile("bundle/data/d/b.txt", "b");
        // The seeded manifest holds one record, kept.txt, the baseline that ProgramVerdict counts
        // new records against.
        MakeFile("inst/Uninstallinf.dat", UninstallManifestBytes({MakeEntry("kept.txt", 4)}, 0, 4));
        // A case that cannot be set up here prints a note and is passed over, not failed.
        if (!c.arrange()) {
            std::printf("skipped: %s cannot be arranged on this machine\n", c.pszWhat);
            continue;
        }
        // Preview runs first, before the program changes inst, so both judge the same arranged
        // state.
        const int nPreview = PreviewVerdict();
        const int nProgram = ProgramVerdict(c.entries.size());
        // Clears the immutable flag before the next case's Remove, which could not delete an
        // immutable folder; where the flag was never set, the command just fails quietly.
        std::system(("chattr -i '" + Path("inst") + "' 2>/dev/null").c_str());
        EXPECT_EQ(c.nVerdict, nPreview);
        EXPECT_EQ(nPreview, nProgram);
    }
}

// One table of sites, each entry decided by one rule: the outcome preview
// announces for every entry is what the program's log then says it did,
// including which rule stopped it.
TEST_F(PreviewAgreesTest, EachSiteIsDecidedAsPreviewAnnounces) {
    struct Case {
        const char* pszWhat;
        std::vector<FileEntry> entries;
        std::function<bool()> arrange;   // false: cannot be arranged here
        std::vector<EntryOutcome> outcomes;  // of each entry preview shows, the last one failing or not
    };
    // A folder that takes no new files: immutable where the system allows
    // it (root is refused too), else without write permission.
    const auto closedFolder = [this](const std::string& strRelative) {
        // Tries the immutable flag first, which refuses root too. Otherwise it drops write
        // permission and checks access: root still passes the check despite mode 0555, so the
        // closure reports false and the case is skipped.
        const std::string strCommand = "chattr +i '" + Path(strRelative) + "' 2>/dev/null";
        if (std::system(strCommand.c_str()) == 0) return true;
        return chmod(Path(strRelative).c_str(), 0555) == 0 && access(Path(strRelative).c_str(), W_OK) != 0;
    };
    const Case cases[] = {
        {"new, replaced and identical files, a new folder", {MakeEntry("a.txt"), MakeEntry("n.txt"), MakeEntry("d\\"), MakeEntry("d\\b.txt")},
         [this] {
             MakeFile("inst/a.txt", "old");
             MakeFile("bundle/data/n.txt", "n");
             MakeFile("inst/n.txt", "n");
             return true;
         },
         {OUTCOME_REPLACED_FILE, OUTCOME_IDENTICAL_FILE, OUTCOME_NEW_DIRECTORY, OUTCOME_NEW_FILE}},
        {"an existing folder", {MakeEntry("d\\"), MakeEntry("d\\b.txt")},
         [this] {
             MakeFolder("inst/d");
             return true;
         },
         {OUTCOME_EXISTING_DIRECTORY, OUTCOME_NEW_FILE}},
        {"a read-only file", {MakeEntry("a.txt")},
         [this] {
             // A read-only file in a writable folder is still replaced; the closed-folder case
             // below gives the same file FAILS_READ_ONLY.
             MakeFile("inst/a.txt", "old");
             return chmod(Path("inst/a.txt").c_str(), 0444) == 0;
         },
         {OUTCOME_REPLACED_FILE}},
        {"a link to a file elsewhere", {MakeEntry("a.txt")},
         [this] {
             MakeFile("elsewhere/t.txt", "theirs");
             return symlink(Path("elsewhere/t.txt").c_str(), Path("inst/a.txt").c_str()) == 0;
         },
         {OUTCOME_REPLACED_FILE}},
        {"a file whose folder nothing makes", {MakeEntry("a.txt"), MakeEntry("d\\b.txt")}, [] { return true; },
         {OUTCOME_NEW_FILE, FAILS_NO_FOLDER}},
        {"a folder where a file goes", {MakeEntry("a.txt")},
         [this] {
             MakeFolder("inst/a.txt");
             return true;
         },
         {FAILS_FOLDER_IN_THE_WAY}},
        {"an earlier entry's folder where a file goes", {MakeEntry("x\\"), MakeEntry("x")},
         [this] {
             // Entry 0 makes folder x, so the file x of entry 1 finds it in the way.
             MakeFile("bundle/data/x", "x");
             return true;
         },
         {OUTCOME_NEW_DIRECTORY, FAILS_FOLDER_IN_THE_WAY}},
        {"a file where a directory goes", {MakeEntry("a.txt"), MakeEntry("d\\")},
         [this] {
             MakeFile("inst/d", "a file");
             return true;
         },
         {OUTCOME_NEW_FILE, FAILS_FILE_IN_THE_WAY}},
        {"a file on a directory's way", {MakeEntry("d\\e\\")},
         [this] {
             MakeFile("inst/d", "a file");
             return true;
         },
         {FAILS_FILE_IN_THE_WAY}},
        {"an earlier entry's file on a directory's way", {MakeEntry("a.txt"), MakeEntry("a.txt\\e\\")}, [] { return true; },
         {OUTCOME_NEW_FILE, FAILS_FILE_IN_THE_WAY}},
        {"a read-only file in a folder that takes no new files", {MakeEntry("a.txt"), MakeEntry("c\\r.txt")},
         [this, closedFolder] {
             // The same read-only file fails once its folder takes no new files.
             MakeFile("bundle/data/c/r.txt", "r");
             MakeFile("inst/c/r.txt", "old");
             return chmod(Path("inst/c/r.txt").c_str(), 0444) == 0 && closedFolder("inst/c");
         },
         {OUTCOME_NEW_FILE, FAILS_READ_ONLY}},
        {"a new file in a folder that takes no new files", {MakeEntry("c\\n.txt")},
         [this, closedFolder] {
             // inst/c exists but is closed, so the new n.txt cannot be made in it.
             MakeFile("bundle/data/c/n.txt", "n");
             MakeFolder("inst/c");
             return closedFolder("inst/c");
         },
         {FAILS_FOLDER_NOT_WRITABLE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Undoes what a previous case left, the immutable flag on inst/c and missing write
        // permission in inst, so Remove can delete them; errors are discarded because often there
        // is nothing to undo.
        std::system(("chattr -i '" + Path("inst/c") + "' 2>/dev/null; chmod -R u+w '" + Path("inst") + "' 2>/dev/null").c_str());
        Remove("bundle");
        Remove("inst");
        Remove("elsewhere");
        MakeFile("bundle/Updateinf.dat", UpdateManifestBytes("P", m_key.SubKey(), "Dir", c.entries));
        MakeFile("bundle/Update", "");
        MakeFile("bundle/data/a.txt", "a");
        MakeFile("bundle/data/d/b.txt", "b");
        // An empty uninstall manifest: no record predates the run.
        MakeFile("inst/Uninstallinf.dat", UninstallManifestBytes({}));
        if (!c.arrange()) {
            std::printf("skipped: %s cannot be arranged on this machine\n", c.pszWhat);
            continue;
        }
        // Plain text output this time, with one line per entry.
        const ToolResult preview = Run({"preview", Path("bundle"), "--install", Path("inst")});
        std::string strLog;
        const int nCode = RunProgram(strLog);
        // The run fails exactly when the last listed outcome is a failure.
        EXPECT_EQ(IsFailure(c.outcomes.back()) ? EXIT_FAILED : EXIT_INSTALLED, nCode) << strLog;
        for (size_t i = 0; i < c.outcomes.size(); ++i) {
            const std::string strPath = PathOf(c.entries[i]);
            // preview: entry N 'path': outcome
            const std::string strAnnounced = "entry " + std::to_string(i) + " '" + strPath + "': " + DescribeOutcome(c.outcomes[i]);
            EXPECT_NE(std::string::npos, preview.strOut.find(strAnnounced)) << strAnnounced << "\n" << preview.strOut;
            // the program: file|folder '/native/path': what it did
            std::string strNative = strPath;
            std::replace(strNative.begin(), strNative.end(), '\\', '/');
            const std::string strDone = (IsDirectoryEntry(c.entries[i]) ? "folder '" : "file '") + Path("inst/" + strNative) +
                                        "': " + ProgramWords(c.outcomes[i]);
            EXPECT_NE(std::string::npos, strLog.find(strDone)) << strDone << "\n" << strLog;
        }
        // Preview lists no entry past the last outcome, so it stops where the run stops.
        EXPECT_EQ(std::string::npos, preview.strOut.find("entry " + std::to_string(c.outcomes.size()) + " ")) << preview.strOut;
    }
    // Clears the same state after the last case, so no immutable flag or read-only folder is left
    // behind.
    std::system(("chattr -i '" + Path("inst/c") + "' 2>/dev/null; chmod -R u+w '" + Path("inst") + "' 2>/dev/null").c_str());
}

// The same for releases: what preview says of the installed release and of
// each removal is what the program decides and does, case by case.
TEST_F(PreviewAgreesTest, PreviewAnnouncesWhatTheProgramDoesWithAReleaseAndItsRemovals) {
    struct Case {
        const char* pszWhat;
        std::vector<std::string> removals;
        std::function<bool()> arrange;  // false: cannot be arranged here
        int nCode;                      // the program's exit code
        // How many removal lines the program's log shows.
        size_t nRemovalsRun;
    };
    // The update is release 2: a recorded 3 refuses it, a recorded 2 lets it install with no
    // removal run, and an unreadable record or a removal that the uninstall manifest does not list
    // refuses it as not verified before any removal.
    const Case cases[] = {
        {"removals of every kind", {"old.txt", "gone.txt", "p\\p.dll", "p\\", "keep\\", "link.txt"},
         [this] {
             // link.txt exists only in this case, as a link to a file outside inst; gone.txt is
             // never made, so its removal finds it already gone.
             MakeFile("elsewhere/target.txt", "theirs");
             return symlink(Path("elsewhere/target.txt").c_str(), Path("inst/link.txt").c_str()) == 0;
         },
         EXIT_INSTALLED, 6},
        {"a folder on the way that is a link", {"old.txt", "p\\p.dll"},
         [this] {
             // Replaces folder p with a link to elsewhere, which holds its own p.dll. This works
             // only as root, which can hand the link to another owner; the run logs old.txt and
             // then p\p.dll, and fails.
             Remove("inst/p");
             MakeFile("elsewhere/p.dll", "theirs");
             // Only another user's link is not followed: root makes it the owner's.
             return symlink(Path("elsewhere").c_str(), Path("inst/p").c_str()) == 0 && geteuid() == 0 &&
                    lchown(Path("inst/p").c_str(), 1000, 1000) == 0;
         },
         EXIT_FAILED, 2},
        {"an older release", {"old.txt"},
         [this] { return Run({"record-release", "--release", "3", "--label", "3", "--out", Path("inst/Updaterelease.dat")}).nExit == 0; },
         EXIT_RELEASE_REFUSED, 0},
        {"the release installed", {"old.txt"},
         [this] { return Run({"record-release", "--release", "2", "--label", "2", "--out", Path("inst/Updaterelease.dat")}).nExit == 0; },
         EXIT_INSTALLED, 0},
        {"a damaged record", {"old.txt"},
         [this] {
             MakeFile("inst/Updaterelease.dat", "USR1");
             return true;
         },
         EXIT_NOT_VERIFIED, 0},
        {"a removal the install does not list", {"old.txt", "other.txt"}, [] { return true; }, EXIT_NOT_VERIFIED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Remove("bundle");
        Remove("inst");
        Remove("elsewhere");
        // The update installs only a.txt; the removals come from the signing command below.
        MakeFile("bundle/Updateinf.dat", UpdateManifestBytes("P", m_key.SubKey(), "Dir", {MakeEntry("a.txt")}));
        MakeFile("bundle/Update", "");
        MakeFile("bundle/data/a.txt", "a");
        MakeFile("inst/old.txt", "old");
        MakeFile("inst/p/p.dll", "plug-in");
        MakeFile("inst/keep/mine.txt", "the user's");
        // The install lists all six removal targets, so every --remove of the first case is known;
        // other.txt is not listed.
        MakeFile("inst/Uninstallinf.dat",
                 UninstallManifestBytes({MakeEntry("old.txt", 3), MakeEntry("gone.txt", 1), MakeEntry("p\\"),
                                         MakeEntry("p\\p.dll", 7), MakeEntry("keep\\"), MakeEntry("link.txt", 1)},
                                        0, 12));
        // SignWith makes the keys and installs the vendor's public key; the bundle is then signed
        // again, this time with release, label and removals.
        ASSERT_TRUE(SignWith("vendor", "vendor"));
        std::vector<std::string> sign = {"sign", Path("bundle"), "--key", Path("vendor.pem"), "--release", "2", "--label", "1.1.0"};
        for (const std::string& strRemoval : c.removals) {
            sign.push_back("--remove");
            sign.push_back(strRemoval);
        }
        ToolResult result = Run(sign);
        ASSERT_EQ(0, result.nExit) << result.strErr;
        if (!c.arrange()) {
            std::printf("skipped: %s cannot be arranged on this machine\n", c.pszWhat);
            continue;
        }
        const ToolResult preview = Run({"preview", Path("bundle"), "--install", Path("inst")});
        std::string strLog;
        const int nCode = RunProgram(strLog);
        EXPECT_EQ(c.nCode, nCode) << strLog;

        // The decision: preview's release line is the program's log line.
        const size_t nRelease = preview.strOut.find("release: ");
        ASSERT_NE(std::string::npos, nRelease) << preview.strOut << preview.strErr;
        std::string strDecision = preview.strOut.substr(nRelease, preview.strOut.find('\n', nRelease) - nRelease);
        strDecision.replace(strDecision.find(" -> "), 4, ", update ");
        strDecision.replace(0, 9, "release: installed ");
        EXPECT_NE(std::string::npos, strLog.find(strDecision)) << strDecision << "\n" << strLog;
        // preview succeeds exactly where the program does.
        EXPECT_EQ(nCode == EXIT_INSTALLED ? 0 : 1, preview.nExit) << preview.strOut << preview.strErr;
        // Each removal, in the order the program runs them, with the same outcome.
        std::vector<std::string> announced;
        std::vector<std::string> done;
        // Preview's removal lines each begin a line; ": would remove" (14 characters) becomes ":
        // removed", the program's wording.
        for (size_t n = preview.strOut.find("\nremoval '"); n != std::string::npos; n = preview.strOut.find("\nremoval '", n + 1)) {
            std::string strLine = preview.strOut.substr(n + 1, preview.strOut.find('\n', n + 1) - n - 1);
            const size_t nWould = strLine.find(": would remove");
            if (nWould != std::string::npos) strLine.replace(nWould, 14, ": removed");
            announced.push_back(strLine);
        }
        // In the log, each removal line follows a prefix and a space. It is taken from after the
        // space to the line's end and cut just after ": fails" (7 characters), so a failure is
        // compared without whatever follows it.
        for (size_t n = strLog.find(" removal '"); n != std::string::npos; n = strLog.find(" removal '", n + 1)) {
            std::string strLine = strLog.substr(n + 1, strLog.find('\n', n + 1) - n - 1);
            strLine = strLine.substr(0, strLine.find(": fails") == std::string::npos ? std::string::npos : strLine.find(": fails") + 7);
            done.push_back(strLine);
        }
        EXPECT_EQ(c.nRemovalsRun, done.size()) << strLog;
        // Both lists must agree in order and in text.
        EXPECT_EQ(done, announced) << preview.strOut << "\n" << strLog;
        // The files a run on Windows would wait for: those that the removals
        // remove (a link as itself), not a folder nor a file already gone.
        if (c.nRemovalsRun == 6) {
            EXPECT_NE(std::string::npos,
                      preview.strOut.find("files a run waits for while other programs use them (Windows): 3\n"
                                          "  'old.txt'\n  'p\\p.dll' (library)\n  'link.txt'\n"))
                << preview.strOut;
        }
    }
}

}  // namespace
