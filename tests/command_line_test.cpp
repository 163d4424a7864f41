/*
 * Checks ParseCommandLine against a table of raw argument strings as Windows passes them. Each row
 * gives the expected validity, whether any switch text was seen, the UI level, and, for accepted
 * lines, the log path, the recover flag and the wait seconds. A null argument pointer must also
 * report no switches.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

struct LineCase {
    const char* pszArgs;
    bool bValid;
    // True for any non-blank text, even refused text such as "quiet" without a slash; blank or
    // whitespace-only input keeps the full UI.
    bool bSwitches;
    // Compared even on refused lines: "/passive /quiet" and "/log /quiet" still expect UI_QUIET.
    UiLevel ui;
    const char* pszLog;
    // Defaulted so most rows list only five fields: no recovery, and the default wait when "/wait"
    // is absent.
    bool bRecover = false;
    unsigned nWait = DEFAULT_WAIT_SECONDS;
};

TEST(CommandLineTest, SwitchesAsWindowsHandsThemOver) {
    const LineCase cases[] = {
        {"", true, false, UI_FULL, ""},
        {"   ", true, false, UI_FULL, ""},
        {"/passive", true, true, UI_PASSIVE, ""},
        {"-quiet", true, true, UI_QUIET, ""},
        {"/QUIET", true, true, UI_QUIET, ""},
        {"-Passive /log run.log", true, true, UI_PASSIVE, "run.log"},
        {"/log \"C:\\Program Files\\log\\run.log\" /quiet", true, true, UI_QUIET, "C:\\Program Files\\log\\run.log"},
        {"/log C:\\\x95\x5C\\run.log", true, true, UI_FULL, "C:\\\x95\x5C\\run.log"},  // 表 ends in 0x5C
        {"\t/quiet\t", true, true, UI_QUIET, ""},
        {"/recover", true, true, UI_FULL, "", true},
        {"/quiet /RECOVER /log r.log", true, true, UI_QUIET, "r.log", true},
        {"/recover /recover", false, true, UI_FULL, "", true},
        {"/quiet /wait 2", true, true, UI_QUIET, "", false, 2},
        {"/WAIT 0 /passive", true, true, UI_PASSIVE, "", false, 0},
        {"/wait 3600", true, true, UI_FULL, "", false, 3600},
        {"/wait 0060 /log w.log", true, true, UI_FULL, "w.log", false, 60},
        // Refused: exit code 64.
        {"/force", false, true, UI_FULL, ""},
        {"quiet", false, true, UI_FULL, ""},
        {"/", false, true, UI_FULL, ""},
        {"/log", false, true, UI_FULL, ""},
        {"/log \"\"", false, true, UI_FULL, ""},
        {"/log /quiet", false, true, UI_QUIET, ""},
        {"/quiet /quiet", false, true, UI_QUIET, ""},
        {"/passive /quiet", false, true, UI_QUIET, ""},
        {"/log a.log /log b.log", false, true, UI_FULL, "a.log"},
        {"/quiet extra", false, true, UI_QUIET, ""},
        {"/wait", false, true, UI_FULL, ""},
        {"/wait /quiet", false, true, UI_QUIET, ""},
        {"/wait 3601", false, true, UI_FULL, ""},
        {"/wait -1", false, true, UI_FULL, ""},
        {"/wait 1.5", false, true, UI_FULL, ""},
        {"/wait 4294967297", false, true, UI_FULL, ""},
        {"/wait \"\"", false, true, UI_FULL, ""},
        {"/wait 5 /wait 5", false, true, UI_FULL, ""},
    };
    for (const LineCase& c : cases) {
        // Tags any failing expectation with the argument string of the row that caused it.
        SCOPED_TRACE(c.pszArgs);
        const CommandLine line = ParseCommandLine(c.pszArgs);
        EXPECT_EQ(c.bValid, line.bValid);
        EXPECT_EQ(c.bSwitches, line.bSwitches);
        EXPECT_EQ(c.ui, line.ui);
        // Refused lines have their log, recover and wait values left unchecked, so a refused row's
        // log path, such as "a.log", is never compared.
        if (c.bValid) {
            EXPECT_EQ(c.pszLog, line.strLogPath);
            EXPECT_EQ(c.bRecover, line.bRecover);
            EXPECT_EQ(c.nWait, line.nWaitSeconds);
        }
    }
    EXPECT_FALSE(ParseCommandLine(nullptr).bSwitches);
}

}  // namespace
