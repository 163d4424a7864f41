// updtool register writes a native install's entry as the program reads it:
// the program's own registry services find the folder in Windows form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host_files.h"
#include "registry.h"
#include "support/tool_fixture.h"

namespace {

class RegisterTest : public ToolTest {
protected:
    // What the program reads from strFile under key and value, or "(none)".
    std::string ProgramReads(const std::string& strFile, const std::string& strKey, const std::string& strValue) {
        setenv("UPDATE_REGISTRY_FILE", strFile.c_str(), 1);
        CRegistry registry;
        char sz[512] = {};
        uint32_t nRead = 0;
        const bool bRead = registry.Open(HKEY_CURRENT_USER, strKey) && registry.QueryValue(strValue, sz, 511, &nRead);
        unsetenv("UPDATE_REGISTRY_FILE");
        return bRead ? std::string(sz) : "(none)";
    }
};

TEST_F(RegisterTest, TheProgramReadsWhatRegisterWrites) {
    MakeFolder("opt/サンプル製品");
    ToolResult result = Run({"register", "--key", "Software\\サンプル工房\\製品", "--value", "InstallDir", "--dir",
                             Path("opt/サンプル製品"), "--file", Path("config/update/registry.reg")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    // The folder in the Windows form the program takes, with its backslash, in code page 932.
    std::string strExpected = "C:" + Path("opt/");
    for (char& c : strExpected) c = c == '/' ? '\\' : c;
    strExpected += "\x83\x54\x83\x93\x83\x76\x83\x8b\x90\xbb\x95\x69\\";
    EXPECT_EQ(strExpected, ProgramReads(Path("config/update/registry.reg"),
                                        "Software\\\x83\x54\x83\x93\x83\x76\x83\x8b\x8d\x48\x96\x5b\\\x90\xbb\x95\x69",
                                        "InstallDir"));
    EXPECT_EQ(0u, Read("config/update/registry.reg").find("REGEDIT4\r\n"));

    // Another run adds a section at the end: the later value wins, the rest stays.
    MakeFolder("elsewhere");
    MakeFile("other.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Keep\"=\"me\"\n");
    for (const char* pszDir : {"opt/サンプル製品", "elsewhere"}) {
        result = Run({"register", "--key", "Software\\P", "--value", "Dir", "--dir", Path(pszDir), "--file",
                      Path("other.reg")});
        ASSERT_EQ(0, result.nExit) << result.strErr;
    }
    std::string strElsewhere = "C:" + Path("elsewhere") + "\\";
    for (char& c : strElsewhere) c = c == '/' ? '\\' : c;
    EXPECT_EQ(strElsewhere, ProgramReads(Path("other.reg"), "Software\\P", "Dir"));
    EXPECT_EQ("me", ProgramReads(Path("other.reg"), "Software\\Other", "Keep"));
    EXPECT_EQ(0u, Read("other.reg").find("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Keep\"=\"me\"\n"));
}

// A double-byte character whose second byte is 0x5C (ソ, 表) is one character
// in the file, not a character and a backslash to escape: the program and
// regedit, which read the file by characters, read the names as given.
TEST_F(RegisterTest, ASecondByteLikeABackslashIsNoEscape) {
    MakeFolder("opt/ソフト表示");
    const ToolResult result = Run({"register", "--key", "Software\\表示", "--value", "ソフト", "--dir",
                                   Path("opt/ソフト表示"), "--file", Path("registry.reg")});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    const std::string strName = "\x83\x5C\x83\x74\x83\x67\x95\x5C\x8E\xA6";  // ソフト表示
    std::string strExpected = "C:" + Path("opt/");
    for (char& c : strExpected) c = c == '/' ? '\\' : c;
    strExpected += strName + "\\";
    EXPECT_EQ(strExpected, ProgramReads(Path("registry.reg"), "Software\\\x95\x5C\x8E\xA6", "\x83\x5C\x83\x74\x83\x67"));
    // In the file only the separators are doubled.
    std::string strLine = "\r\n\"\x83\x5C\x83\x74\x83\x67\"=\"C:";
    for (const char c : Path("opt/")) strLine += c == '/' ? std::string("\\\\") : std::string(1, c);
    strLine += strName + "\\\\\"\r\n";
    EXPECT_NE(std::string::npos, Read("registry.reg").find(strLine)) << Read("registry.reg");
}

TEST_F(RegisterTest, WhatCannotBeWrittenLeavesTheFileAsItWas) {
    MakeFolder("inst");
    MakeFile("notes.reg", "Windows Registry Editor Version 5.00\n");
    MakeFile("file.txt", "x");
    const struct {
        std::vector<std::string> args;
        const char* pszMessage;
    } cases[] = {
        {{"--key", "Software\\P", "--value", "Dir", "--dir", Path("inst"), "--file", Path("notes.reg")},
         "is no REGEDIT4 file"},
        {{"--key", "Software\\P", "--value", "Dir", "--dir", Path("file.txt"), "--file", Path("notes.reg")},
         "is not a folder"},
        {{"--key", "Software\\P]", "--value", "Dir", "--dir", Path("inst"), "--file", Path("notes.reg")},
         "no brackets"},
        {{"--key", "\\Software", "--value", "Dir", "--dir", Path("inst"), "--file", Path("notes.reg")},
         "is a key under HKEY_CURRENT_USER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszMessage);
        std::vector<std::string> args = {"register"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(1, result.nExit);
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszMessage)) << result.strErr;
        EXPECT_EQ("Windows Registry Editor Version 5.00\n", Read("notes.reg"));
    }
}

// Without --file, the file is the program's own here: under XDG_CONFIG_HOME.
TEST_F(RegisterTest, WithoutFileTheProgramsOwnFile) {
    MakeFolder("inst");
    setenv("XDG_CONFIG_HOME", Path("xdg").c_str(), 1);
    const ToolResult result = Run({"register", "--key", "Software\\P", "--value", "Dir", "--dir", Path("inst")});
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(0, result.nExit) << result.strErr;
    EXPECT_TRUE(Exists("xdg/update/registry.reg"));
}

}  // namespace

// --windows-dir writes the folder as Windows names it (an install under
// Wine), with its final backslash; what is no whole Windows folder is refused.
TEST_F(RegisterTest, AWindowsFolderIsWrittenAsGiven) {
    const struct {
        const char* pszGiven;
        const char* pszRead;  // what the program reads; nullptr: refused, nothing written
    } cases[] = {
        {"C:\\Program Files\\Sample Editor", "C:\\Program Files\\Sample Editor\\"},
        {"D:\\サンプル\\", "D:\\\x83\x54\x83\x93\x83\x76\x83\x8b\\"},
        {"C:\\一覧表", "C:\\\x88\xea\x97\x97\x95\x5c\\"},  // 表 ends with 0x5C: still no separator
        {"Program Files\\Sample", nullptr},
        {"C:relative", nullptr},
        {"C:\\\xf0\x9f\x98\x80", nullptr},  // no code page 932 form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszGiven);
        const std::string strFile = Path("wine.reg");
        if (Exists("wine.reg")) Remove("wine.reg");
        const ToolResult result =
            Run({"register", "--key", "Software\\P", "--value", "Dir", "--windows-dir", c.pszGiven, "--file", strFile});
        if (c.pszRead == nullptr) {
            EXPECT_EQ(1, result.nExit);
            EXPECT_NE(std::string::npos, result.strErr.find("nothing written")) << result.strErr;
            EXPECT_FALSE(Exists("wine.reg"));
        } else {
            ASSERT_EQ(0, result.nExit) << result.strErr;
            EXPECT_EQ(c.pszRead, ProgramReads(strFile, "Software\\P", "Dir"));
        }
    }
    // One folder or the other.
    EXPECT_EQ(2, Run({"register", "--key", "Software\\P", "--value", "Dir", "--file", Path("wine.reg")}).nExit);
    EXPECT_EQ(2, Run({"register", "--key", "Software\\P", "--value", "Dir", "--dir", Path(""), "--windows-dir",
                      "C:\\x", "--file", Path("wine.reg")})
                     .nExit);
}
