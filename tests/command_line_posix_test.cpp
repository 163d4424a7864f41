// The native program's arguments against the program's own command line:
// each Windows line and its native form mean the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "native_command_line.h"

namespace {

struct FormsCase {
    const char* pszWindows;         // as WinMain receives it on Windows
    std::vector<std::string> args;  // the native program's arguments
    bool bValid;
    UiLevel ui;
    const char* pszLog;  // code page bytes; "" for none
};

void ExpectOutcome(const FormsCase& c, const CommandLine& line) {
    EXPECT_EQ(c.bValid, line.bValid);
    EXPECT_EQ(!c.args.empty(), line.bSwitches);
    EXPECT_EQ(c.ui, line.ui);
    if (c.bValid) {
        EXPECT_EQ(c.pszLog, line.strLogPath);
    }
}

TEST(NativeCommandLineTest, WindowsLineAndItsNativeFormMeanTheSame) {
    const FormsCase cases[] = {
        {"", {}, true, UI_FULL, ""},
        {"/quiet", {"--quiet"}, true, UI_QUIET, ""},
        {"/QUIET", {"--QUIET"}, true, UI_QUIET, ""},
        {"-quiet", {"-quiet"}, true, UI_QUIET, ""},
        {"/Quiet", {"/Quiet"}, true, UI_QUIET, ""},
        {"/Passive", {"--Passive"}, true, UI_PASSIVE, ""},
        {"/log run.log", {"--log", "run.log"}, true, UI_FULL, "run.log"},
        {"/LOG run.log /quiet", {"--LOG", "run.log", "--quiet"}, true, UI_QUIET, "run.log"},
        {"-passive /log \"logs\\run 1.log\"", {"-passive", "--log", "logs/run 1.log"}, true, UI_PASSIVE,
         "logs\\run 1.log"},
        {"/log \x95\x5C\\run.log", {"--log", "表/run.log"}, true, UI_FULL, "\x95\x5C\\run.log"},  // 表 ends in 0x5C
        {"/log -run.log", {"--log", "-run.log"}, true, UI_FULL, "-run.log"},
        {"/log C:\\var\\log\\update.log", {"--log", "/var/log/update.log"}, true, UI_FULL,
         "C:\\var\\log\\update.log"},
        // Accepted as on Windows, though natively no file is ever waited for.
        {"/quiet /wait 5", {"--quiet", "--wait", "5"}, true, UI_QUIET, ""},
        // Refused: exit code 64.
        {"/wait", {"--wait"}, false, UI_FULL, ""},
        {"/wait x", {"--wait", "x"}, false, UI_FULL, ""},
        {"/log /quiet", {"--log", "--quiet"}, false, UI_QUIET, ""},
        {"/log -QUIET", {"--log", "-QUIET"}, false, UI_QUIET, ""},
        {"/quiet /log", {"--quiet", "--log"}, false, UI_QUIET, ""},
        {"/log \"\"", {"--log", ""}, false, UI_FULL, ""},
        {"/quiet /QUIET", {"--quiet", "--QUIET"}, false, UI_QUIET, ""},
        {"/passive -quiet", {"--passive", "-quiet"}, false, UI_QUIET, ""},
        {"/log a.log /log b.log", {"--log", "a.log", "--log", "b.log"}, false, UI_FULL, ""},
        {"/force", {"--force"}, false, UI_FULL, ""},
        {"quiet", {"quiet"}, false, UI_FULL, ""},
        {"/", {"--"}, false, UI_FULL, ""},
        {"/quiet extra", {"--quiet", "extra"}, false, UI_QUIET, ""},
    };
    for (const FormsCase& c : cases) {
        SCOPED_TRACE(c.pszWindows);
        {
            SCOPED_TRACE("Windows");
            ExpectOutcome(c, ParseCommandLine(c.pszWindows));
        }
        const NativeCommandLine native = TranslateNativeArguments(c.args);
        {
            SCOPED_TRACE("native");
            ExpectOutcome(c, native.line);
        }
        // What the native entry hands on to WinMain reads the same there.
        if (c.bValid) {
            SCOPED_TRACE("handed on: " + native.strArgs);
            ExpectOutcome(c, ParseCommandLine(native.strArgs.c_str()));
        }
    }
}

// The log's path is a Linux path, taken as the file it names even where it
// looks like a switch's native form; one that no Windows name could be is
// refused.
TEST(NativeCommandLineTest, LogPathIsALinuxPath) {
    const struct {
        const char* pszPath;
        bool bValid;
        const char* pszLog;
    } cases[] = {
        {"--run.log", true, "--run.log"},
        {"price\xC2\xA5.log", false, ""},  // U+00A5 has no exact code page 932 form
        {"a\"b.log", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszPath);
        const NativeCommandLine native = TranslateNativeArguments({"--quiet", "--log", c.pszPath});
        EXPECT_EQ(c.bValid, native.line.bValid);
        EXPECT_EQ(c.pszPath, native.strNativeLogPath);
        if (c.bValid) {
            EXPECT_EQ(c.pszLog, native.line.strLogPath);
            EXPECT_EQ(c.pszLog, ParseCommandLine(native.strArgs.c_str()).strLogPath);
        }
    }
}

}  // namespace
