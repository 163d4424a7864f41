// A bundle with patches, made by diff --delta (native build, with Debian's
// xdelta3): check holds each patch against its record and, with --old, what
// it makes; preview says what makes each patched file, by the program's own
// choice; zip packs patches\ and sign keeps the records or refuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "host_files.h"
#include "support/delta_fixture_posix.h"
#include "support/shell_posix.h"
#include "update_catalog.h"

namespace {

typedef nlohmann::ordered_json Json;

// In MakeReleases' bundle the files are brand-new.txt, data.pak and bin\app.exe, in that order.
const char kAppPatch[] = "bundle/patches/00000002.vcdiff";
// The patch path as the tool shows it in messages: relative to the bundle, with a backslash.
const char kAppPatchShown[] = "'patches\\00000002.vcdiff'";
// This is entry 3, while the patch is numbered 2, the file's index in the order given above; the
// JSON row of the preview test shows "entry": 3 and "file": 2 for the same file.
const char kAppEntry[] = "entry 3 'bin\\app.exe'";

class ToolDeltaBundleTest : public DeltaFixture {
protected:
    void SetUp() override {
        // Every test starts from a successful diff --delta whose bundle holds bin\app.exe only as
        // a patch, with no copy under data/.
        MakeReleases();
        const ToolResult result = DiffDelta();
        ASSERT_EQ(0, result.nExit) << result.strErr;
        ASSERT_TRUE(Exists(kAppPatch));
        ASSERT_FALSE(Exists("bundle/data/bin/app.exe"));
        std::string strSaid;
        // The bundle is copied once to "made", so that Restore can copy it back without running
        // diff --delta again.
        ASSERT_TRUE(Succeeds("cp -a " + Quoted(Path("bundle")) + " " + Quoted(Path("made")) + " 2>&1", strSaid))
            << strSaid;
    }

    // The bundle and the releases as SetUp made them (xdelta3 takes its time).
    void Restore() {
        Remove("bundle");
        // old/ is also removed and rebuilt because some cases edit or delete old/bin/app.exe.
        Remove("old");
        MakeReleases();
        std::string strSaid;
        // cp -a copies the made bundle back; its output is captured so that a failure shows why.
        ASSERT_TRUE(Succeeds("cp -a " + Quoted(Path("made")) + " " + Quoted(Path("bundle")) + " 2>&1", strSaid))
            << strSaid;
    }

    ToolResult Check(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"check", Path("bundle")};
        // Extra arguments such as --old or --public follow the bundle path.
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    // Updateinf.sig with one of its records changed by change; its
    // signature no longer matches, which check does not ask for without --public.
    void ChangeCatalog(const std::function<void(UpdateCatalog&)>& change) {
        UpdateCatalog catalog;
        std::string strWhy;
        // The current Updateinf.sig must parse; a failure stops the caller with the parser's
        // reason.
        ASSERT_TRUE(ParseCatalog(Read("bundle/Updateinf.sig"), catalog, strWhy)) << strWhy;
        change(catalog);
        // The edited catalog is written back with CatalogBytes, while its signature stays as it
        // was and so no longer matches.
        MakeFile("bundle/Updateinf.sig", CatalogBytes(catalog));
    }

    // An install of the old release, with the vendor's key.
    void Install() {
        // The install is removed first so that every preview case starts from a clean install of
        // the old release.
        Remove("inst");
        for (const char* pszFile : {"bin/app.exe", "data.pak", "same.txt"}) {
            // The three files are copied from old/, so the installed bin/app.exe is the file the
            // patch applies to until a case edits it.
            MakeFile(std::string("inst/") + pszFile, Read(std::string("old/") + pszFile));
        }
        // uninstall-manifest --tree runs on the install folder and must succeed before any
        // preview.
        const ToolResult manifest = Run({"uninstall-manifest", "--tree", Path("inst")});
        ASSERT_EQ(0, manifest.nExit) << manifest.strErr;
        MakeFile("inst/Updatekey.dat", Read("vendor.dat"));
    }

    ToolResult Preview(bool bJson) {
        std::vector<std::string> args = {"preview", Path("bundle"), "--install", Path("inst")};
        // Without --json the preview is read as text lines; with it the output is parsed as JSON.
        if (bJson) args.push_back("--json");
        return Run(args);
    }
};

TEST_F(ToolDeltaBundleTest, CheckHoldsEachPatchAgainstItsRecordAndWithOldWhatItMakes) {
    const std::string strPatch = Read(kAppPatch);
    struct Case {
        const char* pszName;
        std::function<void()> change;
        bool bOld;             // with --old
        int nExit;
        std::string strMessage;  // on the output when it passes, in the errors when it fails
    };
    // The old file's path as check quotes it in messages.
    const std::string strOldApp = "'" + Path("old/bin/app.exe") + "'";
    const Case cases[] = {
        {"as made", [] {}, false, 0,
         "; Updateinf.sig matches every file and 1 patch (1 file only as a patch), its signature not checked"},
        {"as made, decoded against --old", [] {}, true, 0,
         std::string(kAppEntry) + ": its patch makes from " + strOldApp + " the file Updateinf.sig lists (65536 bytes)\n"},
        {"a patch changed by one byte", [&] {
             std::string strChanged = strPatch;
             // Flipping one bit of the last byte keeps the patch's size, so the message reports
             // "same size, other bytes".
             strChanged[strChanged.size() - 1] ^= 1;
             MakeFile(kAppPatch, strChanged);
         },
         false, 1,
         std::string(kAppEntry) + ": its patch " + kAppPatchShown +
             " is not the patch Updateinf.sig lists (same size, other bytes)"},
        {"a patch missing", [this] { Remove(kAppPatch); }, false, 1,
         "/bundle/patches/00000002.vcdiff' cannot be opened"},
        {"--old holds another file where the patch applies",
         [this] { MakeFile("old/bin/app.exe", Edited(m_strOldApp, 0, "?")); }, true, 1,
         std::string(kAppEntry) + ": " + strOldApp + " is not the file its patch applies to (same size, other bytes)"},
        {"--old lacks the file", [this] { Remove("old/bin/app.exe"); }, true, 1,
         std::string(kAppEntry) + ": the file its patch applies to cannot be read: '" + Path("old/bin/app.exe") + "'"},
        {"the record of the file it makes is another file's",
         [this] { ChangeCatalog([](UpdateCatalog& catalog) { catalog.files[2].hash[0] ^= 1; }); }, true, 1,
         std::string(kAppEntry) + ": its patch makes another file from " + strOldApp +
             " than Updateinf.sig lists (same size, other bytes)"},
        {"a patch whose record was made to match a broken patch", [&] {
             // The patch loses its last byte, and the record below is given its new size and
             // SHA-256, so every record check passes and only decoding against --old can fail;
             // that is why the row runs with --old.
             const std::string strCut = strPatch.substr(0, strPatch.size() - 1);
             MakeFile(kAppPatch, strCut);
             ChangeCatalog([&strCut](UpdateCatalog& catalog) {
                 catalog.release.patches[0].nPatchSize = strCut.size();
                 Sha256Of(strCut.data(), strCut.size(), catalog.release.patches[0].patchHash);
             });
         },
         true, 1, std::string(kAppEntry) + ": its patch cannot be applied to " + strOldApp + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_NO_FATAL_FAILURE(Restore());
        c.change();
        // --old is passed only to rows that ask for it; the others check only the patches'
        // records.
        const ToolResult result = Check(c.bOld ? std::vector<std::string>{"--old", Path("old")} : std::vector<std::string>{});
        EXPECT_EQ(c.nExit, result.nExit) << result.strErr;
        if (c.nExit == 0) {
            EXPECT_EQ("", result.strErr);
            EXPECT_NE(std::string::npos, result.strOut.find(c.strMessage)) << result.strOut;
        } else {
            // Unlike the catalog test, the prefix only has to appear somewhere in the error
            // stream, not at its start.
            EXPECT_NE(std::string::npos, result.strErr.find("updtool: check: error: ")) << result.strErr;
            EXPECT_NE(std::string::npos, result.strErr.find(c.strMessage)) << result.strErr;
            EXPECT_NE(std::string::npos, result.strOut.find("': would not install: 1 error, ")) << result.strOut;
        }
    }
}

// What check --old makes goes to a folder of its own in the temporary
// folder, which is gone afterwards, whether the patch decodes or not.
TEST_F(ToolDeltaBundleTest, CheckOldLeavesNothingInTheTemporaryFolder) {
    // tmp/ is made once and must still be empty after both passes.
    MakeFolder("tmp");
    for (const bool bBroken : {false, true}) {
        SCOPED_TRACE(bBroken ? "a patch that cannot be decoded" : "a patch that decodes");
        // The first pass works on the bundle as SetUp made it; only the second pass changes it, so
        // no Restore is needed between them.
        if (bBroken) {
            // A byte of the patch changed, and its record made to match.
            std::string strPatch = Read(kAppPatch);
            // The size stays the same and only the hash is updated to match, so the patch passes
            // its record check but cannot be decoded.
            strPatch[strPatch.size() - 1] ^= 1;
            MakeFile(kAppPatch, strPatch);
            ChangeCatalog([&strPatch](UpdateCatalog& catalog) {
                Sha256Of(strPatch.data(), strPatch.size(), catalog.release.patches[0].patchHash);
            });
        }
        // TMPDIR points at tmp/ for this check, so anything check --old leaves in its temporary
        // folder would show up there.
        const EnvironmentVariable temporary("TMPDIR", Path("tmp"));
        const ToolResult result = Check({"--old", Path("old")});
        EXPECT_EQ(bBroken ? 1 : 0, result.nExit) << result.strErr;
        // tmp/ must be empty whether the decode succeeded (exit 0) or failed (exit 1).
        EXPECT_TRUE(Names("tmp").empty());
    }
}

// A file in patches\ that no record names is no patch: check warns of it,
// zip refuses it unless told to take it; a named one is never a stray.
TEST_F(ToolDeltaBundleTest, AFileNoPatchRecordNamesIsAStray) {
    // The bundle as made has no warnings and zips without error, so the stray below is the only
    // cause of what follows.
    ToolResult result = Check();
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_EQ("", result.strErr);
    EXPECT_NE(std::string::npos, result.strOut.find(", 0 warnings;")) << result.strOut;
    ASSERT_EQ(0, Run({"zip", Path("bundle"), "--out", Path("bundle.zip")}).nExit);

    // The number 00000001 would fit data.pak's file index, but data.pak ships whole under data/,
    // so no patch record names this file.
    MakeFile("bundle/patches/00000001.vcdiff", "not listed");
    result = Check();
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos,
              result.strErr.find("warning: 'patches\\00000001.vcdiff' is listed by no patch record of Updateinf.sig"))
        << result.strErr;
    // zip refuses the stray with exit 1 and no archive, unless --allow-extra is given.
    result = Run({"zip", Path("bundle"), "--out", Path("stray.zip")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("'patches\\00000001.vcdiff' is listed by no patch record of "
                                                    "Updateinf.sig (give --allow-extra to ship it all the same)"))
        << result.strErr;
    EXPECT_FALSE(Exists("stray.zip"));
}

TEST_F(ToolDeltaBundleTest, ZipStoresThePatchesAndWhatItUnpacksStillChecks) {
    ToolResult result = Run({"zip", Path("bundle"), "--out", Path("bundle.zip")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    std::string strList;
    ASSERT_TRUE(Succeeds("zipinfo -1 " + Quoted(Path("bundle.zip")), strList)) << strList;
    // The list holds app.exe only as patches/00000002.vcdiff; data/bin/ is present only as a
    // folder.
    EXPECT_EQ("Update\nUpdateinf.dat\nUpdateinf.sig\ndata/\ndata/bin/\ndata/brand-new.txt\ndata/data.pak\npatches/\n"
              "patches/00000002.vcdiff\n",
              strList);
    std::string strSaid;
    // The archive is unpacked into a fresh folder, the way a customer would get it.
    ASSERT_TRUE(Succeeds("mkdir " + Quoted(Path("customer")) + " && unzip -q " + Quoted(Path("bundle.zip")) + " -d " +
                             Quoted(Path("customer")) + " 2>&1",
                         strSaid))
        << strSaid;
    // The stored patch must equal the bundle's patch byte for byte.
    EXPECT_TRUE(Read(kAppPatch) == Read("customer/patches/00000002.vcdiff"));
    // The unpacked copy must pass the full check: vendor signature plus decoding against old/.
    result = Run({"check", Path("customer"), "--public", Path("vendor.dat"), "--old", Path("old")});
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("and 1 patch (1 file only as a patch), signed with key 1"))
        << result.strOut;

    // A patch the catalog lists must be there, and of its size.
    for (const bool bMissing : {true, false}) {
        // The bundle is not restored between the two passes: the first deletes the patch, and the
        // second writes the 5-byte "short" in its place.
        SCOPED_TRACE(bMissing ? "missing" : "cut short");
        if (bMissing) {
            Remove(kAppPatch);
        } else {
            MakeFile(kAppPatch, "short");
        }
        // zip holds each listed patch against its record before it writes anything, so broken.zip
        // must not exist afterwards.
        result = Run({"zip", Path("bundle"), "--out", Path("broken.zip")});
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos,
                  result.strErr.find(bMissing ? std::string(kAppPatchShown) + " (the patch of " + kAppEntry + ") is missing"
                                              : std::string(kAppPatchShown) + " has 5 bytes, Updateinf.sig lists "))
            << result.strErr;
        EXPECT_FALSE(Exists("broken.zip"));
    }
}

// The program's own choice (patch_choice.h) for each patched file, from the
// installed file: the patch where it is the patch's base, else the full
// copy, else the program refuses the update with its message, naming the file.
TEST_F(ToolDeltaBundleTest, PreviewSaysWhatMakesEachPatchedFile) {
    struct Case {
        const char* pszName;
        bool bKeepFull;
        bool bInstalledChanged;
        int nExit;
        const char* pszUse;
        const char* pszUseKey;
    };
    const Case cases[] = {
        {"the installed file is the base", false, false, 0, "patch from the installed file", "patch_from_installed"},
        {"the installed file changed, a full copy in the bundle", true, true, 0,
         "full copy: the installed file is not the one the patch applies to", "full_copy"},
        {"the installed file changed, no full copy", false, true, 1,
         "neither: the installed file is not the one the patch applies to, and the bundle holds no full copy",
         "no_base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_NO_FATAL_FAILURE(Restore());
        // This row needs a bundle that also holds app.exe in full, so diff --delta runs again with
        // --keep-full.
        if (c.bKeepFull) {
            Remove("bundle");
            ASSERT_EQ(0, DiffDelta({"--keep-full"}).nExit);
        }
        ASSERT_NO_FATAL_FAILURE(Install());
        // The installed app.exe is edited so that it is no longer the patch's base; the
        // replaced-file line below still reports 65536 bytes.
        if (c.bInstalledChanged) MakeFile("inst/bin/app.exe", Edited(m_strOldApp, 0, "?"));
        // The installed bytes are saved so the test can show afterwards that preview left them
        // untouched.
        const std::string strInstalled = Read("inst/bin/app.exe");

        const ToolResult text = Preview(false);
        EXPECT_EQ(c.nExit, text.nExit) << text.strErr;
        // The install records no release, so the release line starts from "no release recorded".
        EXPECT_NE(std::string::npos, text.strOut.find("release: no release recorded -> 1.1 (release 2): 0 removals\n"
                                                      "patch for entry 3 'bin\\app.exe': " +
                                                      std::string(c.pszUse) + "\n"))
            << text.strOut;
        const Json json = Json::parse(Preview(true).strOut);
        // The whole "patches" array is compared: one element for entry 3, file 2, with the case's
        // use key.
        EXPECT_EQ(Json::parse(std::string(R"([{"entry": 3, "file": 2, "path": "bin\\app.exe", "use": ")") +
                              c.pszUseKey + "\"}]"),
                  json["patches"]);
        if (c.nExit == 0) {
            const std::string strEntry = "entry 3 'bin\\app.exe': replaced file (65536 -> 65536 bytes)";
            // Only the first row makes the file from its patch; in the full-copy row the
            // replaced-file line must end without ", from its patch".
            const bool bFromPatch = c.pszUseKey == std::string("patch_from_installed");
            EXPECT_NE(std::string::npos, text.strOut.find(strEntry + (bFromPatch ? ", from its patch\n" : "\n")))
                << text.strOut;
            // value() returns false when "from_patch" is missing, so the full-copy row passes
            // whether the key is absent or false.
            EXPECT_EQ(bFromPatch, json["entries"][3].value("from_patch", false)) << json["entries"][3];
            EXPECT_NE(std::string::npos, text.strOut.find("result: installed (4 entries")) << text.strOut;
        } else {
            // The quoted text is the program's own refusal message, followed by the file it names.
            const std::string strRefusal =
                "would refuse with 「インストールされているファイルが、このアップデートの対象と異なります」: "
                "'bin\\app.exe' is not the file its patch applies to";
            EXPECT_NE(std::string::npos, text.strErr.find("updtool: preview: the program would install nothing: " +
                                                          strRefusal))
                << text.strErr;
            // When the update is refused, the text output has no lines for individual entries.
            EXPECT_EQ(std::string::npos, text.strOut.find("entry 0")) << text.strOut;
            // stops_before_install must begin with the same refusal text (find returns 0).
            EXPECT_EQ(0u, json["result"]["stops_before_install"].get<std::string>().find(strRefusal)) << json["result"];
        }
        // Nothing was touched.
        EXPECT_EQ(strInstalled, Read("inst/bin/app.exe"));
        // brand-new.txt exists only in the new release, so its absence shows that preview
        // installed nothing.
        EXPECT_FALSE(Exists("inst/brand-new.txt"));
    }
}

// sign keeps the patch records, with the records of the files they make,
// only from a catalog of this very Updateinf.dat whose patches are as listed.
TEST_F(ToolDeltaBundleTest, SignKeepsThePatchRecordsOrRefusesWritingNothing) {
    // Release 3 with label 1.1.1; the same argument list is reused by the failing cases.
    const std::vector<std::string> signRelease3 = {"sign", Path("bundle"), "--key", Path("vendor.pem"), "--release",
                                                   "3", "--label", "1.1.1"};
    ToolResult result = Run(signRelease3);
    ASSERT_EQ(0, result.nExit) << result.strErr;
    // sign takes over the bundle's one patch record and reports "1 patch kept".
    EXPECT_NE(std::string::npos, result.strOut.find(", release 1.1.1 (release 3), applies from any release, 0 removals, "
                                                    "1 patch kept, signed with key "))
        << result.strOut;
    // The newly signed catalog passes with the vendor key and with --old, and names release 3.
    result = Check({"--public", Path("vendor.dat"), "--old", Path("old")});
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("and 1 patch (1 file only as a patch), signed with key 1 of '"))
        << result.strOut;
    EXPECT_NE(std::string::npos, result.strOut.find("; release 1.1.1 (release 3)")) << result.strOut;

    const std::string strCatalog = Read("bundle/Updateinf.sig");
    const std::string strPatch = Read(kAppPatch);
    struct Case {
        const char* pszName;
        std::function<void()> change;
        std::vector<std::string> args;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"no release named", [] {}, {"sign", Path("bundle"), "--key", Path("vendor.pem")},
         "patches are listed only by a catalog that names a release (give --release and --label)"},
        {"a patch changed", [this, &strPatch] { MakeFile(kAppPatch, strPatch + "x"); }, signRelease3,
         "'patches\\00000002.vcdiff' has "},
        {"a patch removed", [this] { Remove(kAppPatch); }, signRelease3, "'patches\\00000002.vcdiff' is missing"},
        {"Updateinf.dat made anew", [this] {
             std::string strManifest = Read("bundle/Updateinf.dat");
             strManifest[0] ^= 1;  // the product's name
             MakeFile("bundle/Updateinf.dat", strManifest);
         },
         signRelease3, "Updateinf.sig lists another Updateinf.dat, so its 1 patch cannot be taken over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_NO_FATAL_FAILURE(Restore());
        // Each case signs release 3 again first, so strBefore is a good catalog; after the change,
        // the case's command must fail, say "nothing written" and leave Updateinf.sig byte for
        // byte as it was.
        ASSERT_EQ(0, Run(signRelease3).nExit);
        const std::string strBefore = Read("bundle/Updateinf.sig");
        c.change();
        // The "no release named" row signs without --release and --label, and the tool refuses to
        // keep patches in a catalog that names no release.
        result = Run(c.args);
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("nothing written")) << result.strErr;
        EXPECT_EQ(strBefore, Read("bundle/Updateinf.sig"));
    }
}

}  // namespace
