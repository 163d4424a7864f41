// updtool check: the verdict on a bundle folder and the reason for it.
#include <gtest/gtest.h>

#include <functional>

#include "host_files.h"
#include "support/manifest_builder.h"
#include "support/test_signer.h"
#include "support/tool_fixture.h"
#include "update_keys.h"

namespace {

// Each test builds a bundle folder in the fixture's scratch area, runs the tool's check command on
// it and reads the exit code, error stream and output stream from the ToolResult.
class ToolCheckTest : public ToolTest {
protected:
    // Items under data/: a name ending with '/' is a folder.
    void MakeBundle(const std::vector<FileEntry>& entries, const std::vector<std::string>& data) {
        // The whole bundle is removed first, so one test can build several bundles in a row
        // without an earlier case's files turning up in the next case's data/ folder.
        Remove("bundle");
        // Product, registry key and value stay fixed and only the entries change, so each verdict
        // comes from the entries measured against data/ alone.
        MakeFile("bundle/Updateinf.dat", UpdateManifestBytes("Sample", "Software\\Sample", "InstallDir", entries));
        MakeFolder("bundle/data");
        for (const std::string& strItem : data) {
            // Data items are written with '/', while entries use '\\'; a trailing '/' makes a
            // folder, and any other item becomes a file whose contents are "contents of " plus its
            // name.
            if (strItem.back() == '/') {
                // substr drops the trailing '/', so "bin/" makes the folder bundle/data/bin.
                MakeFolder("bundle/data/" + strItem.substr(0, strItem.size() - 1));
            } else {
                MakeFile("bundle/data/" + strItem, "contents of " + strItem);
            }
        }
    }

    // Only the bundle path is passed and never --public, so no test of this fixture has a
    // signature checked.
    ToolResult Check() { return Run({"check", Path("bundle")}); }
};

// One row of the Verdicts table: the manifest's entries, the items under data/, the expected exit
// code, and the messages that must each appear in the error stream.
struct Verdict {
    const char* pszName;
    std::vector<FileEntry> entries;
    std::vector<std::string> data;
    // 0 means check reports "would install" and 1 means "would not install"; a row may expect
    // warnings and still exit 0.
    int nExit;
    std::vector<std::string> messages;  // in the error stream
};

// "unlisted file", "source in another case", "repeated entry" and the code page 932 row expect a
// warning with exit 0, so in these cases warnings alone never refuse a bundle.
TEST_F(ToolCheckTest, Verdicts) {
    const Verdict cases[] = {
        {"good", {MakeEntry("bin\\"), MakeEntry("bin\\a.exe", 5), MakeEntry("top.txt")},
         {"bin/a.exe", "top.txt"}, 0, {}},
        {"a directory entry creates every folder on its path",
         {MakeEntry("a\\b\\"), MakeEntry("a\\x.txt"), MakeEntry("a\\b\\y.txt")}, {"a/x.txt", "a/b/y.txt"}, 0, {}},
        {"folders are matched regardless of case", {MakeEntry("Bin\\"), MakeEntry("bin\\a.exe")}, {"bin/a.exe"}, 0,
         {}},
        {"missing source", {MakeEntry("top.txt")}, {}, 1,
         {"error: entry 0 'top.txt': its source 'data\\top.txt' is missing"}},
        {"directory entry after its file", {MakeEntry("bin\\a.exe"), MakeEntry("bin\\")}, {"bin/a.exe"}, 1,
         {"error: entry 0 'bin\\a.exe' comes before entry 1 'bin\\', which creates its folder 'bin\\'"}},
        {"no directory entry for the folder", {MakeEntry("bin\\a.exe")}, {"bin/a.exe"}, 1,
         {"error: entry 0 'bin\\a.exe' needs the folder 'bin\\', which no directory entry creates"}},
        {"only the folder's parent is created", {MakeEntry("a\\"), MakeEntry("a\\b\\c.txt")}, {"a/b/c.txt"}, 1,
         {"error: entry 1 'a\\b\\c.txt' needs the folder 'a\\b\\'"}},
        {"unlisted file", {MakeEntry("top.txt")}, {"top.txt", "extra/more.txt"}, 0,
         {"warning: 'data\\extra\\more.txt' is listed by no entry"}},
        {"file entry whose source is a folder", {MakeEntry("bin")}, {"bin/"}, 1,
         {"error: entry 0 'bin' is a file entry, but its source 'data\\bin' is a folder"}},
        {"directory entry whose source is a file", {MakeEntry("conf\\")}, {"conf"}, 1,
         {"error: entry 0 'conf\\' is a directory entry, but 'data\\conf' is a file"}},
        {"a file named 表 reads as a directory entry", {MakeEntry("\x95\x5c")}, {"表"}, 1,
         {"error: entry 0 '表' is a directory entry, but 'data\\表' is a file (its last character's second byte is "
          "0x5C, so the program takes the entry for a folder)"}},
        {"source in another case", {MakeEntry("Top.txt")}, {"top.txt"}, 0,
         {"warning: entry 0 'Top.txt' differs in case from its source 'data\\top.txt'"}},
        {"repeated entry", {MakeEntry("top.txt"), MakeEntry("top.txt")}, {"top.txt"}, 0,
         {"warning: entry 1 'top.txt' repeats entry 0"}},
        {"bad path", {MakeEntry("..\\evil.txt")}, {}, 1,
         {"error: Updateinf.dat: entry 0 '..\\evil.txt': the path has a '..' component"}},
        {"name without code page 932 form in data", {MakeEntry("top.txt")}, {"top.txt", "😀.txt"}, 0,
         {"warning: 'data\\' holds '😀.txt', whose name has no code page 932 form"}},
    };
    for (const Verdict& c : cases) {
        // Every row runs inside one test, so SCOPED_TRACE labels each failure with the row's name.
        SCOPED_TRACE(c.pszName);
        // MakeBundle wipes the previous row's bundle before it writes this one.
        MakeBundle(c.entries, c.data);
        const ToolResult result = Check();
        EXPECT_EQ(c.nExit, result.nExit) << result.strErr;
        for (const std::string& strMessage : c.messages) {
            // Each message is searched for with the "updtool: check: " prefix, so a message
            // written without the prefix fails the same way as a missing message; other lines may
            // surround it.
            EXPECT_NE(std::string::npos, result.strErr.find("updtool: check: " + strMessage))
                << strMessage << " in\n" << result.strErr;
        }
        // When a row expects no messages, the error stream must be completely empty, so an
        // unexpected warning fails rows such as "good".
        if (c.messages.empty()) {
            EXPECT_EQ("", result.strErr);
        }
        // The verdict phrase depends only on the expected exit code: 0 gives "would install",
        // anything else gives "would not install".
        const char* pszVerdict = c.nExit == 0 ? "': would install: " : "': would not install: ";
        EXPECT_NE(std::string::npos, result.strOut.find(pszVerdict)) << result.strOut;
    }
}

TEST_F(ToolCheckTest, VerdictLineCountsEntriesAndWarnings) {
    MakeBundle({MakeEntry("bin\\"), MakeEntry("bin\\a.exe"), MakeEntry("top.txt")}, {"bin/a.exe", "top.txt", "x"});
    const ToolResult result = Check();
    EXPECT_EQ(0, result.nExit);
    EXPECT_EQ("'" + Path("bundle") + "': would install: 3 entries (1 directory, 2 files), 1 warning\n",
              result.strOut);

    // The file entries "a" and "b" have no sources, giving 2 errors, and the unlisted "x" gives 1
    // warning; the refusing line counts errors and warnings but no entries.
    MakeBundle({MakeEntry("a"), MakeEntry("b")}, {"x"});
    const ToolResult refused = Check();
    EXPECT_EQ(1, refused.nExit);
    EXPECT_EQ("'" + Path("bundle") + "': would not install: 2 errors, 1 warning\n", refused.strOut);
}

TEST_F(ToolCheckTest, MalformedManifestsAreNamedByTheirProblem) {
    struct Case {
        const char* pszName;
        std::string strBytes;
        const char* pszMessage;
    };
    std::string strCountBeyond = UpdateManifestBytes("P", "K", "V", {MakeEntry("a"), MakeEntry("b")});
    // The expected message reads this byte as the entry count, now 3 for a manifest built with 2;
    // 804 bytes for 3 entries makes 268 bytes each, and the 536 bytes after the 396-byte header
    // hold exactly 2 of them.
    strCountBeyond[384] = 3;
    std::string strUnterminated = UpdateManifestBytes("P", "K", "V", {});
    // Bytes 128 through 255 are all set to 'k', so this 128-byte text has no NUL; the expected
    // message names it as the registry key.
    for (int i = 128; i < 256; ++i) strUnterminated[i] = 'k';
    const Case cases[] = {
        {"short", std::string(100, '\0'), "the file is 100 bytes, shorter than the 396-byte header"},
        {"count", strCountBeyond, "the header counts 3 entries (804 bytes), but the file has 536 bytes after"},
        {"unterminated", strUnterminated, "a header text has no terminating NUL within its 128 bytes (the registry key)"},
        {"product", UpdateManifestBytes(std::string(61, 'P'), "K", "V", {}), "the product name is longer than 60 bytes (61 bytes)"},
        {"the release record", UpdateManifestBytes("P", "K", "V", {MakeEntry("Updaterelease.dat")}),
         "entry 0 'Updaterelease.dat': the path names a file the updater keeps for itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // An empty entry list and an empty data/ leave the manifest as the only thing at fault;
        // the next line overwrites its Updateinf.dat with the case's bytes.
        MakeBundle({}, {});
        MakeFile("bundle/Updateinf.dat", c.strBytes);
        const ToolResult result = Check();
        EXPECT_EQ(1, result.nExit);
        // Faults in the manifest's layout are reported with "Updateinf.dat: " after "error: ", the
        // same form the Verdicts table's "bad path" row expects.
        EXPECT_NE(std::string::npos, result.strErr.find(std::string("updtool: check: error: Updateinf.dat: ") +
                                                          c.pszMessage))
            << result.strErr;
        EXPECT_NE(std::string::npos, result.strOut.find("would not install")) << result.strOut;
    }
}

TEST_F(ToolCheckTest, MissingPartsOfTheBundle) {
    MakeBundle({MakeEntry("top.txt")}, {"top.txt"});
    // Only the manifest is removed and data/ stays, so the error can only come from the unreadable
    // Updateinf.dat.
    Remove("bundle/Updateinf.dat");
    ToolResult result = Check();
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("error: cannot read Updateinf.dat")) << result.strErr;

    MakeBundle({MakeEntry("top.txt"), MakeEntry("two.txt")}, {});
    // Without data/ there is a single message, and it gives the number of file entries left
    // without sources: 2 here.
    Remove("bundle/data");
    result = Check();
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("there is no data folder, so none of the 2 file entries"))
        << result.strErr;

    // Folders need no sources.
    MakeBundle({MakeEntry("bin\\")}, {});
    Remove("bundle/data");
    // A bundle whose only entry is a directory entry passes even though it has no data folder.
    EXPECT_EQ(0, Check().nExit);

    // A bundle path that does not exist is refused with exit 1 and "is not a folder", not with the
    // usage exit code 2.
    result = Run({"check", Path("nowhere")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("is not a folder")) << result.strErr;
}

TEST_F(ToolCheckTest, SourcesThroughALinkedFolderAreFound) {
    // The file lives at data/real/a.exe, and data/bin is then made as a link to data/real, so the
    // entry bin\a.exe can only be found through the link.
    MakeBundle({MakeEntry("bin\\"), MakeEntry("bin\\a.exe")}, {"real/a.exe"});
    // Where the host cannot make folder links the helper returns false, and the test is skipped
    // rather than failed.
    if (!MakeHostFolderLink("real", Path("bundle/data/bin"))) GTEST_SKIP() << "no folder links here";
    const ToolResult result = Check();
    EXPECT_EQ(0, result.nExit) << result.strErr;
    // The link draws a warning, but the check still exits 0.
    EXPECT_NE(std::string::npos, result.strErr.find("warning: 'data\\bin' is a link to a folder")) << result.strErr;
    // The link is not walked, so its file is not counted twice.
    EXPECT_NE(std::string::npos, result.strOut.find(", 2 warnings\n")) << result.strOut;
}

// A bundle of two files and a folder, its catalog signed by m_signer.
class ToolCheckCatalogTest : public ToolCheckTest {
protected:
    // The catalog test calls this again before each case, so it rebuilds the bundle, its data, the
    // catalog and the three key files from scratch each time.
    void SetUp() override {
        // Entries are 0 a.txt, 1 d\, 2 d\b.txt, which is why the failing rows name entry 2. Data
        // is written on the next lines with set contents so that the catalog's contents match.
        MakeBundle({MakeEntry("a.txt"), MakeEntry("d\\"), MakeEntry("d\\b.txt")}, {});
        MakeFile("bundle/data/a.txt", "abc");
        MakeFile("bundle/data/d/b.txt", "bee");
        // The catalog is built from the manifest's bytes and the contents of the two file entries,
        // in entry order ("abc" for a.txt, "bee" for d\b.txt), and is signed with m_signer.
        MakeFile("bundle/Updateinf.sig", MakeCatalog(Read("bundle/Updateinf.dat"), {"abc", "bee"}, m_signer));
        MakeFile("own.dat", KeyFileBytes({m_signer.PublicKey()}));
        MakeFile("other.dat", KeyFileBytes({m_other.PublicKey()}));
        // both.dat holds the other key first and m_signer's key second, which is why that row
        // expects "signed with key 2 of".
        MakeFile("both.dat", KeyFileBytes({m_other.PublicKey(), m_signer.PublicKey()}));
    }

    // Both signers are fields, so each SetUp call within one test signs with the same key that
    // own.dat and both.dat hold.
    TestSigner m_signer;
    TestSigner m_other;
};

TEST_F(ToolCheckCatalogTest, TheCatalogIsHeldAgainstEveryByteOfTheBundle) {
    struct Case {
        const char* pszName;
        std::function<void()> change;
        const char* pszPublic;  // a key file for --public, or null
        int nExit;
        const char* pszMessage;  // in the verdict on success, in the errors on failure
    };
    const Case cases[] = {
        {"unchanged, signature not asked for", [] {}, nullptr, 0,
         "; Updateinf.sig matches every file, its signature not checked (give --public); it names no release\n"},
        {"unchanged, signed with the one key", [] {}, "own.dat", 0, ", signed with key 1 of '"},
        {"signed with the second of two keys", [] {}, "both.dat", 0, ", signed with key 2 of '"},
        {"signed with another key", [] {}, "other.dat", 1, "error: the program refuses the update: the catalog is not signed with an installed key"},
        {"a data file changed, same size", [this] { MakeFile("bundle/data/d/b.txt", "bea"); }, nullptr, 1,
         "error: entry 2 'd\\b.txt': 'data\\d\\b.txt' is not the file Updateinf.sig lists (same size, other bytes)"},
        {"a data file of another size", [this] { MakeFile("bundle/data/a.txt", "abcd"); }, "own.dat", 1,
         "a.txt' has 4 bytes, the catalog lists 3"},
        {"Updateinf.dat changed", [this] {
             // The product name changes to "Other" while the entries and data stay, so every data
             // file still matches, but the manifest's bytes no longer match the catalog's record
             // of them.
             MakeFile("bundle/Updateinf.dat", UpdateManifestBytes("Other", "Software\\Sample", "InstallDir",
                                                                  {MakeEntry("a.txt"), MakeEntry("d\\"),
                                                                   MakeEntry("d\\b.txt")}));
         }, nullptr, 1, "error: the program refuses the update: Updateinf.dat is not the one the catalog lists"},
        {"a catalog of fewer files",
         [this] { MakeFile("bundle/Updateinf.sig", MakeCatalog(Read("bundle/Updateinf.dat"), {"abc"}, m_signer)); },
         nullptr, 1, "error: the program refuses the update: the catalog lists 1 file, the update has 2"},
        {"a catalog cut short",
         [this] {
             const std::string strSig = Read("bundle/Updateinf.sig");
             // Dropping the last byte gives 183 bytes, where a catalog stating 2 files must have
             // 184.
             MakeFile("bundle/Updateinf.sig", strSig.substr(0, strSig.size() - 1));
         },
         nullptr, 1, "error: the program refuses the update: the catalog is malformed: 183 bytes, where a catalog of the 2 files it states has 184"},
        {"no catalog's magic",
         [this] {
             std::string strSig = Read("bundle/Updateinf.sig");
             // The fourth byte becomes '3', so the file starts with neither magic the message
             // names, USG1 or USG2.
             strSig[3] = '3';
             MakeFile("bundle/Updateinf.sig", strSig);
         },
         nullptr, 1, "error: the program refuses the update: the catalog is malformed: it starts with neither USG1 nor USG2"},
        {"a signature changed",
         [this] {
             std::string strSig = Read("bundle/Updateinf.sig");
             // Flipping the lowest bit of the last byte breaks the signature; with own.dat, the
             // expected message is the same one a catalog signed with another key gets.
             strSig[strSig.size() - 1] ^= 1;
             MakeFile("bundle/Updateinf.sig", strSig);
         },
         "own.dat", 1, "error: the program refuses the update: the catalog is not signed with an installed key"},
        {"no catalog where --public asks for one", [this] { Remove("bundle/Updateinf.sig"); }, "own.dat", 1,
         "error: the program refuses the update: the update has no catalog (Updateinf.sig)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // SetUp runs again for each row, which undoes the previous row's change and restores the
        // signed catalog.
        SetUp();
        c.change();
        // --public is added only when the row names a key file; without it, a passing verdict says
        // the signature was not checked.
        std::vector<std::string> args = {"check", Path("bundle")};
        if (c.pszPublic != nullptr) {
            args.push_back("--public");
            args.push_back(Path(c.pszPublic));
        }
        const ToolResult result = Run(args);
        EXPECT_EQ(c.nExit, result.nExit) << result.strErr;
        if (c.nExit == 0) {
            EXPECT_EQ("", result.strErr);
            EXPECT_NE(std::string::npos, result.strOut.find(c.pszMessage)) << result.strOut;
        } else {
            // On failure the error stream must begin with this prefix (find returns 0), not merely
            // contain it.
            EXPECT_EQ(0u, result.strErr.find("updtool: check: error: ")) << result.strErr;
            EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
            // Each failing row must produce exactly one error in the verdict.
            EXPECT_NE(std::string::npos, result.strOut.find("': would not install: 1 error, ")) << result.strOut;
        }
    }
}

TEST_F(ToolCheckCatalogTest, APublicKeyFileThatHoldsNoKeysIsRefused) {
    const struct {
        const char* pszName;
        std::string strBytes;
        const char* pszMessage;
    } cases[] = {
        {"part of a key", std::string(64, '\x04'), "is no key file: 64 bytes, where a key file holds 1 to 8 keys"},
        {"no uncompressed point", "\x05" + std::string(64, '\x01'), "is no key file: key 1 is no uncompressed point"},
        {"nine keys", std::string(9 * 65, '\x04'), "is no key file: 585 bytes, more than 8 keys take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A key takes 65 bytes and a file may hold 1 to 8 of them: 64 bytes is not a whole key,
        // and 9 × 65 = 585 is one key too many.
        MakeFile("keys.dat", c.strBytes);
        const ToolResult result = Run({"check", Path("bundle"), "--public", Path("keys.dat")});
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find("updtool: check: '" + Path("keys.dat") + "' " + c.pszMessage))
            << result.strErr;
        // A key file that cannot be used stops the run before any verdict, so nothing is written
        // to the output stream.
        EXPECT_EQ("", result.strOut);
    }
    const ToolResult missing = Run({"check", Path("bundle"), "--public", Path("none.dat")});
    EXPECT_EQ(1, missing.nExit);
    // A key file that does not exist gets its own message, separate from the malformed cases
    // above.
    EXPECT_NE(std::string::npos, missing.strErr.find("cannot read '" + Path("none.dat") + "'")) << missing.strErr;
}

TEST_F(ToolCheckTest, WrongCommandLinesAreUsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"check", "a", "b"}, {"check", "--json", "a"}}) {
        const ToolResult result = Run(args);
        EXPECT_EQ(2, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find("usage: updtool check BUNDLE_DIR [--public FILE]")) << result.strErr;
    }
}

}  // namespace
