// updtool zip (native build): exactly the bundle (the program, Updateinf.dat,
// Updateinf.sig, the data files the manifest lists) with its names and
// permission bits, read back with libzip and with Info-ZIP's zipinfo and unzip.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/shell_posix.h"
#include "support/program_images.h"
#include "support/tool_fixture.h"
#include "tool.h"
#include "zip_file_source.h"

namespace {

// One archive member: its contents and whether its central directory record sets the UTF-8 name
// flag.
struct Member {
    std::string strBytes;
    bool bUtf8Flag;
};

// Names (their raw bytes) and contents of the archive, with the UTF-8 flag
// (bit 11 of the general purpose flags) read from the central directory.
std::map<std::string, Member> ReadZip(const std::string& strPath, const std::string& strFileBytes) {
    std::map<std::string, Member> members;
    int nError = 0;
    // On failure nError receives libzip's error code, which is printed with the path.
    zip_t* pZip = zip_open(strPath.c_str(), ZIP_RDONLY, &nError);
    if (pZip == nullptr) {
        ADD_FAILURE() << "libzip cannot open " << strPath << ": " << nError;
        // An empty map makes the caller's checks fail without stopping the test.
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(pZip, 0); ++i) {
        // ZIP_FL_ENC_RAW returns the stored bytes without conversion, so code page 932 names stay
        // as they are in the archive.
        const char* pszName = zip_get_name(pZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        zip_stat_index(pZip, static_cast<zip_uint64_t>(i), 0, &stat);
        // The buffer is sized from the member's stat, and the read must fill it exactly.
        std::string strBytes(static_cast<size_t>(stat.size), '\0');
        zip_file_t* pFile = zip_fopen_index(pZip, static_cast<zip_uint64_t>(i), 0);
        if (pFile != nullptr) {
            EXPECT_EQ(static_cast<zip_int64_t>(strBytes.size()), zip_fread(pFile, &strBytes[0], strBytes.size()));
            zip_fclose(pFile);
        }
        // The flag starts false and is set by the central directory scan below.
        members[pszName] = Member{strBytes, false};
    }
    // The archive is only read, so it is closed with zip_discard, which writes nothing.
    zip_discard(pZip);
    // Central directory records: "PK\1\2", flags at 8, name length at 28, name at 46.
    for (size_t n = strFileBytes.find("PK\x01\x02"); n != std::string::npos; n = strFileBytes.find("PK\x01\x02", n + 4)) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(strFileBytes.data() + n);
        const size_t nName = p[28] | (p[29] << 8);
        const std::string strName(strFileBytes, n + 46, nName);
        // Only names that libzip already returned are updated, so a signature match inside member
        // data cannot add a member.
        if (members.count(strName)) members[strName].bUtf8Flag = (p[8] | (p[9] << 8)) & 0x0800;
    }
    return members;
}

// The names as a set, to compare with an expected set as a whole.
std::set<std::string> NamesOf(const std::map<std::string, Member>& members) {
    std::set<std::string> names;
    for (const auto& member : members) names.insert(member.first);
    return names;
}

class ToolZipTest : public ToolTest {
protected:
    // Every test starts from a bundle with the Windows program, a file under a Japanese-named
    // folder, an empty folder, and a manifest listing them.
    ToolZipTest() {
        MakeFile("bundle/Update.exe", WindowsProgramBytes(false));
        MakeFile("bundle/data/日本語/表.txt", "hyou");
        MakeFolder("bundle/data/empty");
        Manifest();
    }

    // Updateinf.dat listing everything in bundle/data now.
    void Manifest(const std::string& strBundle = "bundle") {
        // Without --out, build writes Updateinf.dat beside the data folder, so inside the bundle.
        const ToolResult result = Run({"build", "--data", Path(strBundle + "/data"), "--product", "P", "--key",
                                       "Software\\P", "--value", "Dir"});
        // The ASSERT returns only from this helper, and the test goes on after a failed build.
        ASSERT_EQ(0, result.nExit) << result.strErr;
    }

    // ASSERT_EQ works here because the helper returns void, and a failure ends only the helper.
    void Chmod(const std::string& strRelative, mode_t mode) {
        ASSERT_EQ(0, chmod(Path(strRelative).c_str(), mode)) << strRelative;
    }

    // zipinfo's permission string of each member.
    std::map<std::string, std::string> ZipInfoModes(const std::string& strZip) {
        std::string strListing;
        // The full listing runs only if zipinfo -1 succeeds first, so an archive that zipinfo
        // cannot list fails here.
        EXPECT_TRUE(Succeeds("zipinfo -1 " + Quoted(Path(strZip)) + " >/dev/null && zipinfo " + Quoted(Path(strZip)),
                            strListing))
            << strListing;
        std::map<std::string, std::string> modes;
        std::istringstream lines(strListing);
        std::string strLine;
        while (std::getline(lines, strLine)) {
            // "-rwxr-xr-x  3.0 unx     1024 b- defX 24-Dec-12 23:30 Update"
            if (strLine.size() < 10 || (strLine[0] != '-' && strLine[0] != 'd')) continue;
            // The permission string is the first 10 characters, and the name is taken as the text
            // after the last space.
            modes[strLine.substr(strLine.rfind(' ') + 1)] = strLine.substr(0, 10);
        }
        return modes;
    }
};

TEST_F(ToolZipTest, NamesInCodePage932OrUtf8) {
    // A file at the top of the bundle that is no part of one is warned about and not stored.
    MakeFile("bundle/notes.txt", "not part of it");
    struct Case {
        std::vector<std::string> extra;
        std::string strJapanese;  // the name of data/日本語/表.txt in the archive
        bool bFlag;
    };
    // The default names are code page 932 without the flag, and only --names utf8 stores UTF-8
    // with bit 11 set.
    const Case cases[] = {
        {{}, "data/\x93\xfa\x96\x7b\x8c\xea/\x95\x5c.txt", false},
        {{"--names", "cp932"}, "data/\x93\xfa\x96\x7b\x8c\xea/\x95\x5c.txt", false},
        {{"--names", "utf8"}, "data/日本語/表.txt", true},
    };
    for (const Case& c : cases) {
        // Each case writes a new bundle.zip, so no case reads the archive of the one before.
        Remove("bundle.zip");
        std::vector<std::string> args = {"zip", Path("bundle")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(0, result.nExit) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("warning: 'notes.txt' is no part of a bundle")) << result.strErr;
        const std::map<std::string, Member> members = ReadZip(Path("bundle.zip"), Read("bundle.zip"));
        // The folder entry is the Japanese name cut after its last '/', kept with its trailing
        // slash.
        const std::string strFolder = c.strJapanese.substr(0, c.strJapanese.rfind('/') + 1);
        EXPECT_EQ((std::set<std::string>{"Update.exe", "Updateinf.dat", "data/", "data/empty/", strFolder,
                                         c.strJapanese}),
                  NamesOf(members));
        for (const std::string& strName : {std::string("Update.exe"), std::string("Updateinf.dat"), c.strJapanese,
                                           strFolder}) {
            ASSERT_EQ(1u, members.count(strName)) << strName;
        }
        EXPECT_TRUE(WindowsProgramBytes(false) == members.at("Update.exe").strBytes);
        EXPECT_TRUE(Read("bundle/Updateinf.dat") == members.at("Updateinf.dat").strBytes);
        EXPECT_EQ("hyou", members.at(c.strJapanese).strBytes);
        EXPECT_EQ(c.bFlag, members.at(c.strJapanese).bUtf8Flag);
        // Update.exe is unflagged in every case, even with --names utf8.
        EXPECT_FALSE(members.at("Update.exe").bUtf8Flag);
    }
}

TEST_F(ToolZipTest, RefusesWithoutTouchingTheOutput) {
    MakeFile("old.zip", "an older zip");
    MakeFile("bundle/data/😀.txt", "no code page 932 form");
    // The refusal must leave the existing old.zip as it was and not overwrite it.
    ToolResult result = Run({"zip", Path("bundle"), "--out", Path("old.zip")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("😀.txt': the name has characters with no code page 932 form: "
                                                     "😀 (U+1F600)"))
        << result.strErr;
    EXPECT_EQ("an older zip", Read("old.zip"));

    // Without its manifest the folder is no bundle, and the zip refuses it before looking at
    // names.
    Remove("bundle/Updateinf.dat");
    result = Run({"zip", Path("bundle"), "--names", "utf8", "--out", Path("old.zip")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("holds no Updateinf.dat: it is no bundle")) << result.strErr;
    EXPECT_EQ("an older zip", Read("old.zip"));

    // An unknown --names value is a usage error, exit 2, and afterwards only bundle and old.zip
    // are at the top: no zip was written.
    EXPECT_EQ(2, Run({"zip", Path("bundle"), "--names", "latin1"}).nExit);
    EXPECT_EQ((std::vector<std::string>{"bundle", "old.zip"}), Names(""));
}

TEST_F(ToolZipTest, WarnsOfABundleWithoutTheProgram) {
    Remove("bundle/Update.exe");
    const ToolResult result = Run({"zip", Path("bundle")});
    // A bundle without the program is still zipped, with exit 0 and a warning.
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("holds no Update.exe; the zip will have no program to run"))
        << result.strErr;
    EXPECT_EQ(0u, ReadZip(Path("bundle.zip"), Read("bundle.zip")).count("Update.exe"));
    EXPECT_EQ(1u, ReadZip(Path("bundle.zip"), Read("bundle.zip")).count("Updateinf.dat"));
}

TEST_F(ToolZipTest, RefusesNamingEachWhatNoBundleMayHold) {
    MakeFile("secret.txt", "the vendor's secret");
    MakeFile("elsewhere/inside.txt", "not the bundle's");
    struct Case {
        const char* pszName;
        std::string strFile;    // made under bundle/data before the manifest is built, when not empty
        std::string strLink;    // made under bundle/data as a link to strTarget, after the manifest
        std::string strTarget;
        std::string strExtra;   // made under bundle/data after the manifest: listed by no entry
        std::vector<std::string> messages;
    };
    // Each case has one fault and lists every message it must produce; a folder no entry lists is
    // reported along with each file in it.
    const Case cases[] = {
        {"a backslash in a name", "", "", "", "..\\..\\..\\Windows\\evil.dll",
         {"'data\\..\\..\\..\\Windows\\evil.dll'", "backslash"}},
        {"a link to a file that the manifest lists", "notes.txt", "notes.txt", Path("secret.txt"), "",
         {"'data\\notes.txt' is a link"}},
        {"a link to a folder", "", "linked", Path("elsewhere"), "", {"'data\\linked' is a link"}},
        {"a file that no entry lists", "", "", "", "extra.txt",
         {"'data\\extra.txt' is listed by no entry (give --allow-extra to ship it all the same)"}},
        {"a folder that no entry lists", "", "", "", "more/inside.txt",
         {"'data\\more\\' is listed by no entry", "'data\\more\\inside.txt' is listed by no entry"}},
    };
    // Each refusal must leave this older bundle.zip untouched.
    MakeFile("bundle.zip", "an older zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The data folder is rebuilt for each case, so faults from earlier cases do not carry
        // over.
        Remove("bundle/data");
        MakeFile("bundle/data/日本語/表.txt", "hyou");
        if (!c.strFile.empty()) MakeFile("bundle/data/" + c.strFile, "listed");
        // The manifest is built before links and extras are made, so it lists the regular file,
        // and the link or extra file appears only afterwards.
        Manifest();
        if (!c.strLink.empty()) {
            Remove("bundle/data/" + c.strLink);
            // Path gives an absolute target, so the link points outside the bundle whatever folder
            // it sits in.
            ASSERT_EQ(0, symlink(c.strTarget.c_str(), Path("bundle/data/" + c.strLink).c_str()));
        }
        if (!c.strExtra.empty()) MakeFile("bundle/data/" + c.strExtra, "extra");
        const ToolResult result = Run({"zip", Path("bundle")});
        EXPECT_EQ(1, result.nExit);
        // A refusal prints nothing to standard output.
        EXPECT_EQ("", result.strOut);
        for (const std::string& strMessage : c.messages) {
            EXPECT_NE(std::string::npos, result.strErr.find(strMessage)) << strMessage << " in\n" << result.strErr;
        }
        EXPECT_EQ("an older zip", Read("bundle.zip"));
        // The top-level names are unchanged, so no other output file is left behind.
        EXPECT_EQ((std::vector<std::string>{"bundle", "bundle.zip", "elsewhere", "secret.txt"}), Names(""));
    }
}

TEST_F(ToolZipTest, AllowExtraShipsUnlistedFilesButNeverLinks) {
    MakeFile("bundle/data/extra.txt", "extra");
    // --allow-extra stores an unlisted regular file and warns about it.
    ToolResult result = Run({"zip", Path("bundle"), "--allow-extra"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("warning: 'data\\extra.txt' is listed by no entry; stored all the "
                                                     "same (--allow-extra)"))
        << result.strErr;
    EXPECT_EQ("extra", ReadZip(Path("bundle.zip"), Read("bundle.zip")).at("data/extra.txt").strBytes);

    MakeFile("secret.txt", "the vendor's secret");
    // A link is refused even with --allow-extra, and the refused run leaves no second.zip behind.
    ASSERT_EQ(0, symlink(Path("secret.txt").c_str(), Path("bundle/data/more.txt").c_str()));
    result = Run({"zip", Path("bundle"), "--allow-extra", "--out", Path("second.zip")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("'data\\more.txt' is a link")) << result.strErr;
    EXPECT_FALSE(Exists("second.zip"));
}

TEST_F(ToolZipTest, StoresTheSignatureAndEveryListedFileAndNothingElse) {
    // The signature is made after the manifest, and is stored though no entry lists it.
    MakeFile("bundle/Updateinf.sig", "signature");
    MakeFile("bundle/data/a.txt", "a");
    Manifest();
    // A file beside the program that is no part of a bundle gets a warning and is not stored.
    MakeFile("bundle/Update.exe.bak", "an old program");
    const ToolResult result = Run({"zip", Path("bundle"), "--names", "utf8"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const std::map<std::string, Member> members = ReadZip(Path("bundle.zip"), Read("bundle.zip"));
    EXPECT_EQ((std::set<std::string>{"Update.exe", "Updateinf.dat", "Updateinf.sig", "data/", "data/a.txt",
                                     "data/empty/", "data/日本語/", "data/日本語/表.txt"}),
              NamesOf(members));
    EXPECT_EQ("signature", members.at("Updateinf.sig").strBytes);
    EXPECT_NE(std::string::npos, result.strErr.find("warning: 'Update.exe.bak' is no part of a bundle")) << result.strErr;
}

TEST_F(ToolZipTest, FoldersAre0755AndFilesKeepTheirBitsTheProgramIsExecutable) {
    MakeFile("bundle/data/bin/app", "an executable");
    MakeFile("bundle/data/private.txt", "for the owner");
    Manifest();
    // The program is set to 0644 but must be stored executable; the empty folder is set to 0777
    // but must be stored as 0755.
    Chmod("bundle/Update.exe", 0644);
    Chmod("bundle/data/bin/app", 0755);
    // Files other than the program keep their bits, so 0600 comes back as -rw-------.
    Chmod("bundle/data/private.txt", 0600);
    Chmod("bundle/data/empty", 0777);
    ASSERT_EQ(0, Run({"zip", Path("bundle")}).nExit);
    const std::map<std::string, std::string> modes = ZipInfoModes("bundle.zip");
    const std::map<std::string, std::string> expected = {
        {"Update.exe", "-rwxr-xr-x"}, {"Updateinf.dat", "-rw-r--r--"}, {"data/", "drwxr-xr-x"},
        {"data/bin/", "drwxr-xr-x"},  {"data/bin/app", "-rwxr-xr-x"},  {"data/empty/", "drwxr-xr-x"},
        {"data/private.txt", "-rw-------"},
    };
    for (const auto& item : expected) {
        ASSERT_EQ(1u, modes.count(item.first)) << item.first;
        EXPECT_EQ(item.second, modes.at(item.first)) << item.first;
    }
    // Japanese names are in code page 932 here; zipinfo shows their folders' bits all the same.
    for (const auto& mode : modes) {
        if (mode.second[0] == 'd') {
            EXPECT_EQ("drwxr-xr-x", mode.second) << mode.first;
        }
    }
}

TEST_F(ToolZipTest, ANativeBundleUnzipsWithItsJapaneseNamesAndAnExecutableProgram) {
    Remove("bundle/Update.exe");
    // The Linux program goes into the bundle as Update, with its executable bit removed, and the
    // run reports UTF-8 names.
    MakeFile("bundle/Update", LinuxProgramBytes(false));
    Chmod("bundle/Update", 0644);
    const ToolResult result = Run({"zip", Path("bundle")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("names in UTF-8")) << result.strOut;
    std::string strOutput;
    ASSERT_TRUE(Succeeds("unzip -q " + Quoted(Path("bundle.zip")) + " -d " + Quoted(Path("out")) + " 2>&1", strOutput))
        << strOutput;
    EXPECT_EQ((std::vector<std::string>{"Update", "Updateinf.dat", "data"}), Names("out"));
    EXPECT_EQ((std::vector<std::string>{"表.txt"}), Names("out/data/日本語"));
    EXPECT_EQ("hyou", Read("out/data/日本語/表.txt"));
    // The zip gives the program its executable bit, and unzip restores it.
    EXPECT_EQ(0, access(Path("out/Update").c_str(), X_OK));
    struct stat st;
    ASSERT_EQ(0, stat(Path("out/data/empty").c_str(), &st));
    // The mask 07777 drops the file type bits, keeping only the permissions.
    EXPECT_EQ(0755u, st.st_mode & 07777);
}

TEST_F(ToolZipTest, AProgramMustBeItsPlatformsUnderItsName) {
    struct Case {
        const char* pszName;
        std::string strBytes;
        std::string strMessage;
    };
    // A program in the other platform's name is refused, and so is a file that starts like a
    // program but is none.
    const Case cases[] = {
        {"Update.exe", LinuxProgramBytes(false),
         "'Update.exe' is a Linux program (ELF, x86-64); the native program goes into a bundle as 'Update'"},
        {"Update", WindowsProgramBytes(false),
         "'Update' is a Windows program (PE32, x86); the Windows program goes into a bundle as 'Update.exe'"},
        {"Update.exe", "MZ but nothing more", "'Update.exe' is no program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strMessage);
        Remove("bundle/Update.exe");
        Remove("bundle/Update");
        MakeFile(std::string("bundle/") + c.pszName, c.strBytes);
        const ToolResult result = Run({"zip", Path("bundle")});
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.strMessage)) << result.strErr;
        // A refused run writes no bundle.zip.
        EXPECT_FALSE(Exists("bundle.zip"));
    }
    // Both at once: which one would run is not for the zip to guess.
    Remove("bundle/Update");
    MakeFile("bundle/Update.exe", WindowsProgramBytes(false));
    MakeFile("bundle/Update", LinuxProgramBytes(false));
    const ToolResult result = Run({"zip", Path("bundle")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("holds both Update.exe and Update")) << result.strErr;
}

TEST_F(ToolZipTest, ProgressOnATerminalWithTheTotal) {
    MakeFile("bundle/data/big.bin", std::string(300000, 'b'));
    Manifest();
    for (bool bTerminal : {false, true}) {
        SCOPED_TRACE(bTerminal);
        Remove("bundle.zip");
        std::ostringstream out;
        std::ostringstream err;
        // With bTerminal false the run prints no progress; with it true the bar ends at 100% and
        // "4/4 files": Update.exe, Updateinf.dat, 表.txt and big.bin, with folders not counted.
        ASSERT_EQ(0, RunTool({"zip", Path("bundle")}, out, err, bTerminal)) << err.str();
        // The last state of the bar: every file of the total.
        EXPECT_EQ(bTerminal, err.str().find("100%") != std::string::npos) << err.str();
        EXPECT_EQ(bTerminal, err.str().find("4/4 files") != std::string::npos) << err.str();
        // The bar is redrawn in place with carriage returns.
        EXPECT_EQ(bTerminal, err.str().find('\r') != std::string::npos) << err.str();
    }
}

// A file replaced by a link after the bundle was listed is refused when it
// is read, even a link to a regular file of the same size.
TEST(ZipFileSourceTest, ALinkPutInAListedFilesPlaceIsRefused) {
    // mkdtemp replaces the XXXXXX in the array itself, so szFolder holds the new folder's path.
    char szFolder[] = "/tmp/updtool-zip-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szFolder));
    const std::string strFolder = szFolder;
    const std::string strListed = strFolder + "/listed.txt";
    const std::string strOther = strFolder + "/secret.txt";
    const std::string strZip = strFolder + "/out.zip";
    // Both files hold the same 3 bytes, so neither size nor contents tell the link apart from the
    // listed file.
    for (const std::string& strPath : {strListed, strOther}) {
        FILE* pFile = std::fopen(strPath.c_str(), "wb");
        ASSERT_NE(nullptr, pFile);
        std::fputs("abc", pFile);
        std::fclose(pFile);
    }
    int nError = 0;
    zip_t* pZip = zip_open(strZip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &nError);
    ASSERT_NE(nullptr, pZip);
    // count gathers the bytes the source reads and the text of any problem.
    ZipReadCount count;
    // The source is made for the listed path with its size of 3 while that path is still a regular
    // file.
    zip_source_t* pSource = MakeZipFileSource(pZip, strListed, 3, count);
    ASSERT_NE(nullptr, pSource);
    // zip_file_add only registers the source; the file is read when zip_close writes the archive,
    // after the swap below.
    ASSERT_LE(0, zip_file_add(pZip, "listed.txt", pSource, ZIP_FL_ENC_UTF_8));
    ASSERT_EQ(0, unlink(strListed.c_str()));
    ASSERT_EQ(0, symlink(strOther.c_str(), strListed.c_str()));
    const int nClosed = zip_close(pZip);
    // The close must fail because the source refuses the link.
    EXPECT_NE(0, nClosed);
    // A close that fails leaves the archive open.
    if (nClosed != 0) zip_discard(pZip);
    EXPECT_NE(std::string::npos, count.strProblem.find("listed.txt")) << count.strProblem;
    // Nothing was read from the link's target.
    EXPECT_EQ(0u, count.nBytes);
    // The folder and the files in it are removed by hand, since they are outside the fixture's
    // scratch folder.
    for (const std::string& strPath : {strListed, strOther, strZip}) unlink(strPath.c_str());
    rmdir(szFolder);
}

}  // namespace
