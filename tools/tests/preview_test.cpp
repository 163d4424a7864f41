// updtool preview: every entry's outcome over a real install folder, what the
// uninstall manifest would gain, and the result the program would show.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_files.h"
#include "support/manifest_builder.h"
#include "support/test_signer.h"
#include "support/tool_fixture.h"
#include "update_keys.h"
#include "winapi.h"

namespace {

// ordered_json keeps an object's keys in the order they were written, and two such objects compare
// equal only with their keys in the same order.
typedef nlohmann::ordered_json Json;

// Each test lays out a bundle folder and an install folder, then runs the tool's preview over
// them, reading its text output, its JSON output, or both.
class ToolPreviewTest : public ToolTest {
protected:
    // Writes only the update manifest (product "P", registry key "Software\P", value "Dir") and an
    // empty data folder. Each file entry's source must be made under data/ by the caller, which
    // lets tests leave a source out on purpose.
    void Bundle(const std::vector<FileEntry>& entries, const std::string& strFolder = "bundle") {
        MakeFile(strFolder + "/Updateinf.dat", UpdateManifestBytes("P", "Software\\P", "Dir", entries));
        MakeFolder(strFolder + "/data");
    }
    // The uninstall manifest gets the given records, 0 as its second number and lTotal as its
    // total amount. The preview's "before" figures come from these.
    void Installed(const std::vector<FileEntry>& records, int32_t lTotal, const std::string& strFolder = "inst") {
        MakeFile(strFolder + "/Uninstallinf.dat", UninstallManifestBytes(records, 0, lTotal));
    }
    // The bundle and install names are relative to the test folder and go through Path() before
    // they reach the tool.
    ToolResult Preview(bool bJson, const std::string& strBundle = "bundle", const std::string& strInstall = "inst") {
        std::vector<std::string> args = {"preview", Path(strBundle), "--install", Path(strInstall)};
        if (bJson) args.push_back("--json");
        return Run(args);
    }
    // Both expectations run before the parse, so a wrong exit code or non-JSON output is reported
    // with the tool's own text. An empty Json is returned instead of letting parse throw on bad
    // output.
    Json PreviewJson(int nExit) {
        const ToolResult result = Preview(true);
        EXPECT_EQ(nExit, result.nExit) << result.strErr;
        EXPECT_TRUE(Json::accept(result.strOut)) << result.strOut;
        return Json::accept(result.strOut) ? Json::parse(result.strOut) : Json();
    }
};

TEST_F(ToolPreviewTest, EachEntryTheGainAndTheCounts) {
    // Seven entries that cover every outcome: an existing folder, a replaced file, an identical
    // one, a read-only one, a new folder, a new file in it, and "same.txt" listed a second time.
    Bundle({MakeEntry("bin\\"), MakeEntry("bin\\app.exe", 7, 1), MakeEntry("same.txt", 4), MakeEntry("ro.txt", 2),
            MakeEntry("new\\sub\\"), MakeEntry("new\\sub\\n.txt", 3, 5), MakeEntry("same.txt", 4)});
    MakeFile("bundle/data/bin/app.exe", "version");
    MakeFile("bundle/data/same.txt", "same");
    MakeFile("bundle/data/ro.txt", "rw");
    MakeFile("bundle/data/new/sub/n.txt", "new");
    MakeFile("inst/bin/app.exe", "old");
    MakeFile("inst/same.txt", "same");
    MakeFile("inst/ro.txt", "ro");
    // The record's path is upper-case, yet "bin\app.exe" is not gained again, so records match
    // bundle entries without regard to case. The total 7 is app.exe's 3 plus same.txt's 4.
    Installed({MakeEntry("bin\\"), MakeEntry("BIN\\APP.EXE", 3), MakeEntry("same.txt", 4)}, 7);
    // The copier resets the attribute and replaces the file: no failure.
    std::string strSystem;
    // The attribute is set through the system form of the path, as the Windows call needs it.
    ASSERT_TRUE(SystemFormOfPath(Path("inst/ro.txt"), strSystem));
    ASSERT_TRUE(SetFileAttributesA(strSystem.c_str(), FILE_ATTRIBUTE_READONLY));

    const ToolResult text = Preview(false);
    EXPECT_EQ(0, text.nExit) << text.strErr;
    // The total goes 7 -> 16: app.exe's amount rises from 3 to 7 (+4), and ro.txt (2), the new
    // folder (0) and n.txt (3) are gained, so 7 + 4 + 2 + 0 + 3 = 16. Only paths not yet in the
    // manifest are gained, and the doubled "same.txt" is listed once among the files waited for.
    EXPECT_EQ("keys: no key file (Updatekey.dat in the install folder)\n"
              "update: would accept: no catalog, nothing checked\n"
              "release: no release recorded -> no release named: no releases\n"
              "entry 0 'bin\\': existing directory\n"
              "entry 1 'bin\\app.exe': replaced file (3 -> 7 bytes)\n"
              "entry 2 'same.txt': identical file (4 bytes)\n"
              "entry 3 'ro.txt': replaced file (2 -> 2 bytes)\n"
              "entry 4 'new\\sub\\': new directory\n"
              "entry 5 'new\\sub\\n.txt': new file (3 bytes)\n"
              "entry 6 'same.txt': identical file (4 bytes)\n"
              "files a run waits for while other programs use them (Windows): 3\n"
              "  'bin\\app.exe' (program)\n"
              "  'same.txt'\n"
              "  'ro.txt'\n"
              "the uninstall manifest gains 3 entries\n"
              "  file 'ro.txt', amount 2, info 0\n"
              "  directory 'new\\sub\\', amount 0, info 0\n"
              "  file 'new\\sub\\n.txt', amount 3, info 5\n"
              "uninstall manifest: entries 3 -> 6, added 0 -> 2, total amount 7 -> 16\n"
              "result: installed (7 entries)\n",
              text.strOut);

    // The same run as JSON must agree with the text, entry by entry.
    const Json json = PreviewJson(0);
    EXPECT_EQ(Json::parse(R"({"index": 1, "path": "bin\\app.exe", "outcome": "replaced_file", "old_size": 3,
                              "new_size": 7})"),
              json["entries"][1]);
    // The doubled entry still has its own slot, so there is one slot for each bundle entry.
    EXPECT_EQ(7u, json["entries"].size());
    EXPECT_EQ(Json::parse(R"([{"path": "bin\\app.exe", "kind": "program"}, {"path": "same.txt", "kind": "file"},
                              {"path": "ro.txt", "kind": "file"}])"),
              json["checked_for_use"]);
    // entry_count 6 is the 3 records already there plus the 3 gained.
    EXPECT_EQ(Json::parse(R"({"entry_count": 6, "added_count": 2, "total_amount": 16})"), json["uninstall"]["after"]);
    EXPECT_EQ(Json::parse(R"({"kind": "directory", "path": "new\\sub\\", "amount": 0, "info": 0})"),
              json["uninstall"]["gained"][1]);
    EXPECT_EQ(Json::parse(R"({"installed": true})"), json["result"]);
    // Nothing was touched.
    EXPECT_EQ("old", Read("inst/bin/app.exe"));
    EXPECT_FALSE(Exists("inst/new"));
    EXPECT_EQ(3u, LoadUninstall("inst/Uninstallinf.dat").size());
}

// Each case must stop at entry nFailed. The entries before it count as done, and the JSON lists
// entries only up to the one that fails.
TEST_F(ToolPreviewTest, TheFirstEntryThatWouldFailAndWhy) {
    struct Case {
        const char* pszName;
        std::vector<FileEntry> entries;
        std::vector<std::string> data;       // files under data/
        std::vector<std::string> installed;  // a name ending with '/' is a folder
        // Index of the entry expected to fail.
        size_t nFailed;
        const char* pszReason;
        const char* pszText;
    };
    // The last three cases rely on earlier entries: a folder or file that an earlier entry would
    // make is seen by the later one even though nothing is made on disk. In the last case, "x\y\"
    // also yields "x", so "x\y.txt" passes and "q\r.txt" fails.
    const Case cases[] = {
        {"a folder where the file must go", {MakeEntry("a.txt")}, {"a.txt"}, {"a.txt/"}, 0, "folder_in_the_way",
         "fails: a folder stands where the file must go"},
        {"a file where a folder must go", {MakeEntry("d\\e\\")}, {}, {"d"}, 0, "file_in_the_way",
         "fails: a file stands where a folder must go"},
        {"a file whose folder no entry makes", {MakeEntry("x\\y.txt")}, {"x/y.txt"}, {}, 0, "no_folder",
         "fails: its folder does not exist"},
        {"a folder made by an earlier entry where the file must go", {MakeEntry("a\\"), MakeEntry("a")}, {"a"}, {}, 1,
         "folder_in_the_way", "fails: a folder stands where the file must go"},
        {"a file copied by an earlier entry where a folder must go", {MakeEntry("a"), MakeEntry("a\\b\\")}, {"a"}, {},
         1, "file_in_the_way", "fails: a file stands where a folder must go"},
        {"a folder made by an earlier entry is there", {MakeEntry("x\\y\\"), MakeEntry("x\\y.txt"), MakeEntry("q\\r.txt")},
         {"x/y.txt", "q/r.txt"}, {}, 2, "no_folder", "fails: its folder does not exist"},
    };
    // Both folders are removed and rebuilt for each case, so nothing carries over from the case
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Remove("bundle");
        Remove("inst");
        Bundle(c.entries);
        for (const std::string& strFile : c.data) MakeFile("bundle/data/" + strFile, "data");
        for (const std::string& strItem : c.installed) {
            if (strItem.back() == '/') {
                // The trailing '/' only marks the item as a folder; it is stripped before the
                // folder is made.
                MakeFolder("inst/" + strItem.substr(0, strItem.size() - 1));
            } else {
                MakeFile("inst/" + strItem, "installed");
            }
        }
        // One record is already installed, so the gained list is one shorter than the entry count
        // after.
        Installed({MakeEntry("kept.txt", 4)}, 4);

        const Json json = PreviewJson(1);
        EXPECT_EQ(c.nFailed + 1, json["entries"].size());
        EXPECT_EQ(false, json["result"]["installed"]);
        EXPECT_EQ(c.nFailed, json["result"]["failed_entry"]);
        EXPECT_EQ(c.pszReason, json["result"]["reason"]);
        // The entries before it stay merged: only theirs are gained.
        EXPECT_EQ(json["uninstall"]["after"]["entry_count"].get<size_t>() - 1, json["uninstall"]["gained"].size());
        const ToolResult text = Preview(false);
        EXPECT_EQ(1, text.nExit);
        // The text must name the same failing index as the JSON.
        EXPECT_NE(std::string::npos, text.strOut.find("result: fails at entry " + std::to_string(c.nFailed)))
            << text.strOut;
        EXPECT_NE(std::string::npos, text.strOut.find(c.pszText)) << text.strOut;
    }
}

TEST_F(ToolPreviewTest, AFolderEndingInA5CByteIsMadeByItsEntry) {
    // 表 is 0x95 0x5C: the entry is a directory entry without a separator of its own.
    Bundle({MakeEntry("\x95\x5c"), MakeEntry("\x95\x5c\\x.txt")});
    MakeFile("bundle/data/表/x.txt", "x");
    Installed({}, 0);
    // Installed({}, 0) gives an empty manifest, so both entries are new.
    const Json json = PreviewJson(0);
    ASSERT_EQ(2u, json["entries"].size());
    EXPECT_EQ("new_directory", json["entries"][0]["outcome"]);
    EXPECT_EQ("new_file", json["entries"][1]["outcome"]);
}

TEST_F(ToolPreviewTest, PathsTooLongForTheProgram) {
    // Folders as deep as the program still takes them; each entry's path then
    // passes MAX_PATH (260 bytes with the NUL).
    std::string strSystem;
    // The test root's system form sets how long the generated folder names must be.
    ASSERT_TRUE(SystemFormOfPath(Path(""), strSystem));
    // One more byte for the backslash that follows the root.
    const size_t nRoot = strSystem.size() + 1;
    // A root shorter than 100 bytes keeps the subtractions below from going negative.
    ASSERT_LT(nRoot, 100u) << strSystem;
    // Root (nRoot - 1) + '\' + (242 - nRoot) 'i's = 242 bytes, 243 with the backslash that ends
    // it.
    const std::string strInstall = std::string(243 - nRoot - 1, 'i');  // 243 bytes with its backslash
    const std::string strBundle = std::string(246 - nRoot - 1, 'b');   // 246 bytes with its backslash
    struct Case {
        const char* pszName;
        std::string strBundle;
        std::string strInstall;
        std::string strPath;
        const char* pszReason;
    };
    // Each pair is a longest accepted path and the same path one byte longer: 259 bytes plus the
    // NUL fills MAX_PATH exactly, and 260 passes it. A directory entry with 16 'd's plus its
    // backslash is 17 bytes, which is already over.
    const Case cases[] = {
        // 243 + 16 = 259 bytes; the copy is made in the install folder
        {"longest destination", "bundle", strInstall, std::string(16, 'f'), nullptr},
        {"destination one byte over", "bundle", strInstall, std::string(17, 'f'), "destination_too_long"},
        {"directory over", "bundle", strInstall, std::string(16, 'd') + "\\", "destination_too_long"},
        // 246 + "data\" + 8 = 259
        {"longest source", strBundle, "inst", std::string(8, 'f'), nullptr},
        {"source one byte over", strBundle, "inst", std::string(9, 'f'), "source_too_long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Remove(c.strBundle);
        Remove(c.strInstall);
        Bundle({MakeEntry(c.strPath)}, c.strBundle);
        // A directory entry has no source file to make.
        if (c.strPath.back() != '\\') MakeFile(c.strBundle + "/data/" + c.strPath, "x");
        Installed({}, 0, c.strInstall);
        // The bundle and install folders differ by case, so Preview()'s defaults cannot be used.
        const ToolResult result = Run({"preview", Path(c.strBundle), "--install", Path(c.strInstall), "--json"});
        ASSERT_TRUE(Json::accept(result.strOut)) << result.strOut << result.strErr;
        const Json json = Json::parse(result.strOut);
        if (c.pszReason == nullptr) {
            EXPECT_EQ(0, result.nExit) << result.strOut;
        } else {
            EXPECT_EQ(1, result.nExit);
            EXPECT_EQ(c.pszReason, json["result"]["reason"]) << result.strOut;
        }
    }
    // One byte more and the program would not take the install folder at all.
    Installed({}, 0, strInstall + "i");
    Bundle({});
    const ToolResult result = Preview(false, "bundle", strInstall + "i");
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("the program would install nothing: not installed: the install "
                                                     "folder's path is 244 bytes; the program takes at most 243"))
        << result.strErr;
}

// The program opens every source after the confirmation and before its
// first change: one that cannot be opened means nothing is installed.
TEST_F(ToolPreviewTest, SourceThatCannotBeOpenedStopsBeforeAnyChange) {
    // "b.txt" gets no source file, so entry 1 is the one that cannot be opened. Entry 0, whose
    // source exists, does not clear the whole run.
    Bundle({MakeEntry("a.txt"), MakeEntry("b.txt")});
    MakeFile("bundle/data/a.txt", "a");
    // The install folder exists and holds a manifest, so only the missing source can stop the run.
    MakeFolder("inst");
    Installed({MakeEntry("kept.txt", 4)}, 4);
    const ToolResult result = Preview(false);
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("the program would install nothing: a source cannot be opened, "
                                                     "which the program finds before its first change: entry 1 'b.txt'"))
        << result.strErr;
    const Json json = PreviewJson(1);
    EXPECT_EQ(false, json["result"]["installed"]);
}

// With no uninstall manifest, text mode prints nothing on stdout and gives the whole reason on
// stderr. The JSON mode carries the same reason as stops_before_install.
TEST_F(ToolPreviewTest, WithoutAnUninstallManifestNothingWouldBeInstalled) {
    Bundle({MakeEntry("a.txt")});
    MakeFile("bundle/data/a.txt", "a");
    MakeFolder("inst");
    ToolResult result = Preview(false);
    EXPECT_EQ(1, result.nExit);
    EXPECT_EQ("", result.strOut);
    EXPECT_NE(std::string::npos, result.strErr.find("updtool: preview: the program would install nothing: not "
                                                     "installed: cannot read '"))
        << result.strErr;
    const Json json = PreviewJson(1);
    EXPECT_EQ(false, json["result"]["installed"]);
    EXPECT_NE(std::string::npos, json["result"]["stops_before_install"].get<std::string>().find("not installed"));

    // A manifest elsewhere is taken with --uninstall.
    MakeFile("elsewhere.dat", UninstallManifestBytes({}));
    result = Run({"preview", Path("bundle"), "--install", Path("inst"), "--uninstall", Path("elsewhere.dat")});
    EXPECT_EQ(0, result.nExit) << result.strErr;
    // A broken update manifest: the program shows that it has no update information.
    MakeFile("bundle/Updateinf.dat", "short");
    result = Preview(false);
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("no update information: Updateinf.dat: the file is 5 bytes"))
        << result.strErr;
}

// A missing folder, a missing folder under a missing parent, and a plain file are each reported on
// stderr with an empty stdout and exit 1.
TEST_F(ToolPreviewTest, AnInstallFolderThatIsNotThereOrNoFolderIsSaidToBeSo) {
    Bundle({MakeEntry("a.txt")});
    MakeFile("bundle/data/a.txt", "a");
    MakeFile("file.txt", "a file");
    struct Case {
        std::string strInstall;
        std::string strMessage;
    };
    const Case cases[] = {
        {Path("missing"), "not installed: the install folder '" + Path("missing") + "' does not exist"},
        {Path("missing/deeper"), "not installed: the install folder '" + Path("missing/deeper") + "' does not exist"},
        {Path("file.txt"), "not installed: '" + Path("file.txt") + "' is a file, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strInstall);
        const ToolResult result = Run({"preview", Path("bundle"), "--install", c.strInstall});
        EXPECT_EQ(1, result.nExit);
        EXPECT_EQ("", result.strOut);
        EXPECT_NE(std::string::npos, result.strErr.find(c.strMessage)) << result.strErr;
    }
}

// Updatekey.dat in the install folder and Updateinf.sig in the bundle decide,
// as the program decides before it asks anything.
TEST_F(ToolPreviewTest, TheInstallsKeysDecideWhetherTheUpdateIsAccepted) {
    // Two separate key pairs: only vendor's public key goes into the key files, and stranger signs
    // the catalogs that must not be trusted.
    const TestSigner vendor;
    const TestSigner stranger;
    enum Catalog { NO_CATALOG, SIGNED, SIGNED_BY_STRANGER, WRONG_SIZE };
    struct Case {
        const char* pszName;
        // An empty string means Updatekey.dat is not written at all.
        std::string strKeys;  // Updatekey.dat's bytes; empty: none
        Catalog catalog;
        int nExit;
        const char* pszKeys;
        const char* pszVerdict;
        const char* pszTrust;
        // Text expected somewhere in the output. The default "" is found in any output, so cases
        // without a detail pass this check.
        const char* pszDetail = "";  // also in the text
    };
    // Dropping its first byte gives the 64-byte malformed file in the last case.
    const std::string strVendor = KeyFileBytes({vendor.PublicKey()});
    // Without a key file, a catalog's sizes are still checked but its signer is not. With a key
    // file, a catalog is required and must be signed by one of its keys, reported by 1-based
    // position.
    const Case cases[] = {
        {"no keys, no catalog", "", NO_CATALOG, 0, "no key file", "would accept: no catalog, nothing checked", "none"},
        {"no keys, a matching catalog", "", SIGNED_BY_STRANGER, 0, "no key file",
         "would accept: catalog matches Updateinf.dat and 1 data file size (no key file: its signature is not checked)",
         "catalog"},
        {"signed with the installed key", strVendor, SIGNED, 0, "1 key",
         "would accept: signed with key 1, Updateinf.dat and 1 data file size match", "signed"},
        {"signed with the second of two keys", KeyFileBytes({stranger.PublicKey(), vendor.PublicKey()}), SIGNED, 0,
         "2 keys", "would accept: signed with key 2,", "signed"},
        {"signed with another key", strVendor, SIGNED_BY_STRANGER, 1, "1 key",
         "would refuse: the catalog is not signed with an installed key", "refused"},
        {"a key file and no catalog", strVendor, NO_CATALOG, 1, "1 key",
         "would refuse: the update has no catalog (Updateinf.sig)", "refused"},
        {"no keys, a catalog that does not match", "", WRONG_SIZE, 1, "no key file", "would refuse: ", "refused",
         "a.txt' has 3 bytes, the catalog lists 5\n"},
        {"a malformed key file", strVendor.substr(1), SIGNED, 1, "a malformed key file",
         "would refuse: the key file '", "refused", "Updatekey.dat' is malformed: 64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Remove("bundle");
        Remove("inst");
        Bundle({MakeEntry("a.txt")});
        MakeFile("bundle/data/a.txt", "new");
        Installed({}, 0);
        // Leaving the file out is the "no key file" state.
        if (!c.strKeys.empty()) MakeFile("inst/Updatekey.dat", c.strKeys);
        const std::string strManifest = Read("bundle/Updateinf.dat");
        // Each catalog covers the manifest's bytes and one data file. "newer" is 5 bytes against
        // a.txt's 3, which gives the size mismatch in the WRONG_SIZE case.
        if (c.catalog == SIGNED) MakeFile("bundle/Updateinf.sig", MakeCatalog(strManifest, {"new"}, vendor));
        if (c.catalog == SIGNED_BY_STRANGER) MakeFile("bundle/Updateinf.sig", MakeCatalog(strManifest, {"new"}, stranger));
        if (c.catalog == WRONG_SIZE) MakeFile("bundle/Updateinf.sig", MakeCatalog(strManifest, {"newer"}, vendor));

        const ToolResult text = Preview(false);
        EXPECT_EQ(c.nExit, text.nExit) << text.strErr;
        // find(...) == 0 requires the keys line to come first, followed directly by the update
        // verdict.
        EXPECT_EQ(0u, text.strOut.find(std::string("keys: ") + c.pszKeys + " (Updatekey.dat in the install folder)\n"
                                       "update: " + c.pszVerdict))
            << text.strOut;
        EXPECT_NE(std::string::npos, text.strOut.find(c.pszDetail)) << text.strOut;
        const Json json = PreviewJson(c.nExit);
        EXPECT_EQ(c.pszKeys, json["verification"]["keys"]);
        EXPECT_EQ(c.pszTrust, json["verification"]["trust"]);
        EXPECT_EQ(c.nExit == 0, json["verification"]["accepted"]);
        if (c.nExit == 0) {
            EXPECT_NE(std::string::npos, text.strOut.find("result: installed (1 entry)")) << text.strOut;
            EXPECT_EQ(true, json["result"]["installed"]);
        } else {
            // Refused before anything is asked: no entry is looked at.
            EXPECT_EQ(std::string::npos, text.strOut.find("entry 0")) << text.strOut;
            EXPECT_NE(std::string::npos, text.strErr.find("updtool: preview: the program would install nothing: " +
                                                           std::string(c.pszVerdict)))
                << text.strErr;
            // The stop reason is the verification reason with "would refuse: " in front.
            EXPECT_EQ("would refuse: " + json["verification"]["reason"].get<std::string>(),
                      json["result"]["stops_before_install"]);
            EXPECT_FALSE(json.contains("entries"));
        }
    }
}

}  // namespace
