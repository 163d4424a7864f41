// The built updtool program: exit codes, streams, and arguments that only
// survive as UTF-8 (on Windows, taken from the wide command line).
#include <gtest/gtest.h>

#include "support/manifest_builder.h"
#include "support/tool_fixture.h"

namespace {

class ToolExecutableTest : public ToolTest {
protected:
    // Sends the built program's two streams to stdout.txt and stderr.txt in the fixture's
    // directory and reads them back after it exits, so each call overwrites what the previous call
    // left there. The exit code is passed on as the program returned it.
    ToolResult RunProgram(const std::vector<std::string>& args) {
        const int nExit = RunUpdtoolProgram(args, Path("stdout.txt"), Path("stderr.txt"));
        return ToolResult{nExit, Read("stdout.txt"), Read("stderr.txt")};
    }
};

// A 10-byte Updateinf.dat makes dump fail on the header length. This gives one case for each exit
// code: --help gives 0, a failed read gives 1, and a wrong command line gives 2.
TEST_F(ToolExecutableTest, ExitCodesAndStreams) {
    MakeFile("Updateinf.dat", std::string(10, '\0'));
    struct Case {
        std::vector<std::string> args;
        int nExit;
        const char* pszOut;  // in the output stream, or nullptr for none at all
        const char* pszErr;
    };
    // In the exit-2 and exit-1 cases nothing may reach the output stream. In the --help case
    // nothing may reach the error stream.
    const Case cases[] = {
        {{"--help"}, 0, "example:", nullptr},
        {{}, 2, nullptr, "usage:"},
        {{"frobnicate"}, 2, nullptr, "updtool: unknown command 'frobnicate'"},
        {{"dump", Path("Updateinf.dat")}, 1, nullptr,
         "the file is 10 bytes, shorter than the 396-byte header"},
    };
    for (const Case& c : cases) {
        const ToolResult result = RunProgram(c.args);
        EXPECT_EQ(c.nExit, result.nExit) << result.strErr;
        if (c.pszOut == nullptr) {
            EXPECT_EQ("", result.strOut);
        } else {
            EXPECT_NE(std::string::npos, result.strOut.find(c.pszOut)) << result.strOut;
        }
        // pszErr works like pszOut: nullptr demands an empty error stream, and a string only has
        // to occur somewhere in it.
        if (c.pszErr == nullptr) {
            EXPECT_EQ("", result.strErr);
        } else {
            EXPECT_NE(std::string::npos, result.strErr.find(c.pszErr)) << result.strErr;
        }
    }
}

// Runs the real program so that a bundle path with a space, the Japanese product name and the
// Japanese key reach the build command intact. The manifest then holds them converted: "製品" as the
// bytes 90 bb 95 69 and "表" as 95 5c.
TEST_F(ToolExecutableTest, JapaneseArgumentsReachTheCommand) {
    MakeFile("製品 フォルダ/data/表.txt", "abc");
    const ToolResult result = RunProgram({"build", "--data", Path("製品 フォルダ/data"), "--product", "製品",
                                          "--key", "Software\\製品", "--value", "Dir"});
    ASSERT_EQ(0, result.nExit) << result.strErr;
    UpdateHeader header;
    // build writes Updateinf.dat into the parent of --data, here "製品 フォルダ", so the load reads it
    // from there.
    const std::vector<FileEntry> entries = LoadUpdate("製品 フォルダ/Updateinf.dat", &header);
    EXPECT_STREQ("\x90\xbb\x95\x69", header.szProductName);
    EXPECT_EQ((std::vector<std::string>{"\x95\x5c.txt"}), PathsOf(entries));
    // check is given that same parent directory, so it too has to accept a path with a space and
    // Japanese text.
    EXPECT_EQ(0, RunProgram({"check", Path("製品 フォルダ")}).nExit);
}

}  // namespace

namespace {

// For each command, the overall --help must list the command at the start of an indented line. The
// command's own --help must name "updtool <command>" and show each option or positional name
// indented by two spaces.
TEST_F(ToolExecutableTest, HelpListsEveryOptionOfEachCommand) {
    struct Case {
        const char* pszCommand;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"build", {"--data", "--product", "--key", "--value", "--amount", "--info", "--out"}},
        {"check", {"BUNDLE_DIR", "--public"}},
        {"dump", {"FILE", "--json", "--kind"}},
        {"uninstall-manifest", {"--tree", "--out", "--amount"}},
        {"diff", {"--old", "--new", "--out", "--product", "--key", "--value", "--exe", "--sign-key", "--amount", "--info"}},
        {"preview", {"BUNDLE_DIR", "--install", "--uninstall", "--json"}},
        {"zip", {"BUNDLE_DIR", "--out", "--names", "--allow-extra"}},
        {"keygen", {"--key", "--public"}},
        {"sign", {"BUNDLE_DIR", "--key"}},
    };
    const ToolResult all = Run({"--help"});
    EXPECT_EQ(0, all.nExit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCommand);
        EXPECT_NE(std::string::npos, all.strOut.find(std::string("\n  ") + c.pszCommand + " ")) << all.strOut;
        const ToolResult result = Run({c.pszCommand, "--help"});
        EXPECT_EQ(0, result.nExit);
        EXPECT_NE(std::string::npos, result.strOut.find(std::string("updtool ") + c.pszCommand)) << result.strOut;
        for (const std::string& strOption : c.options) {
            // The option, then at least a few words of explanation on its line.
            const size_t nAt = result.strOut.find("  " + strOption + " ");
            ASSERT_NE(std::string::npos, nAt) << strOption << " in\n" << result.strOut;
            const size_t nLineEnd = result.strOut.find('\n', nAt);
            const std::string strLine = result.strOut.substr(nAt, nLineEnd - nAt);
            // In its column on the same line, or on the next when a long type name pushes it there.
            const bool bSameLine = strLine.find("   ") != std::string::npos;
            // Otherwise the line after it must start with ten spaces, the explanation's indent.
            const bool bNextLine = result.strOut.compare(nLineEnd + 1, 10, std::string(10, ' ')) == 0;
            EXPECT_TRUE(bSameLine || bNextLine) << strOption << ": " << strLine;
        }
    }
}

// Each command line is wrong in one way: a required option is missing, there is an extra
// positional, the --amount, --names or --kind value is not accepted, or --key and --public name
// the same file. Each must exit 2 with nothing on the output stream.
TEST_F(ToolExecutableTest, WrongCommandLinesOfTheWorkflowCommands) {
    const std::vector<std::vector<std::string>> cases = {
        {"diff", "--old", "a", "--new", "b", "--product", "P", "--key", "K", "--value", "V"},  // no --out
        {"diff", "--old", "a", "--new", "b", "--out", "c", "--product", "P", "--key", "K", "--value", "V", "d"},
        {"diff", "--old", "a", "--new", "b", "--out", "c", "--product", "P", "--key", "K", "--value", "V", "--amount", "mb"},
        {"preview", "bundle"},  // no --install
        {"preview", "--install", "inst"},
        {"zip"},
        {"zip", "bundle", "--names", "latin1"},
        {"keygen", "--key", "k.pem"},  // no --public
        {"keygen", "--key", "k.pem", "--public", "k.pem"},
        {"sign", "bundle"},  // no --key
        {"sign", "--key", "k.pem"},
        {"dump", "Updateinf.sig", "--kind", "signature"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ToolResult result = Run(args);
        EXPECT_EQ(2, result.nExit) << args.back();
        // args[0] is the command, so the usage shown must be that command's own, not the general
        // one.
        EXPECT_NE(std::string::npos, result.strErr.find("usage: updtool " + args[0] + " ")) << result.strErr;
        EXPECT_EQ("", result.strOut);
    }
}

TEST_F(ToolExecutableTest, EachCommandsHelpShowsOneExampleOfItsOwn) {
    const char* const kCommands[] = {"build", "check", "dump", "uninstall-manifest", "diff", "preview", "zip", "keygen",
                                     "sign"};
    for (const char* pszCommand : kCommands) {
        SCOPED_TRACE(pszCommand);
        const ToolResult result = Run({pszCommand, "--help"});
        EXPECT_EQ(0, result.nExit);
        const std::string& strHelp = result.strOut;
        const size_t nExample = strHelp.find("example:\n");
        ASSERT_NE(std::string::npos, nExample) << strHelp;
        // The second search starts one character past the first heading, so any later "example:"
        // fails the test.
        EXPECT_EQ(std::string::npos, strHelp.find("example:", nExample + 1)) << strHelp;
        // One command line after it, this command's (continued lines end with a backslash).
        const std::string strExample = strHelp.substr(nExample);
        EXPECT_NE(std::string::npos, strExample.find(std::string("  updtool ") + pszCommand + " ")) << strExample;
        for (const char* pszOther : kCommands) {
            if (std::string(pszOther) == pszCommand) continue;
            // The trailing space keeps a name from matching as the start of some longer text.
            // Another command's line in the example section fails the test.
            EXPECT_EQ(std::string::npos, strExample.find(std::string("updtool ") + pszOther + " ")) << strExample;
        }
    }
    // The whole walk from two releases to a zip is shown once, by the tool's own help.
    const ToolResult all = Run({"--help"});
    for (const char* pszStep : {"updtool diff ", "updtool check ", "updtool preview ", "updtool zip "}) {
        EXPECT_NE(std::string::npos, all.strOut.find(pszStep)) << all.strOut;
    }
}

}  // namespace
