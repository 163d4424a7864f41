// The run's log: where its lines land in the file, and how code page texts
// read in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_log.h"
#include "support/scratch.h"

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm " before each line's text.
const size_t kTimestamp = 24;

// The file's lines without their line ends; a line of the log loses its
// timestamp, one written by anything else stays as it is.
std::vector<std::string> Lines(const std::string& strText, size_t nForeign = 0) {
    std::vector<std::string> lines;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        const size_t nSkip = lines.size() < nForeign ? 0 : kTimestamp;
        lines.push_back(nEnd - nStart >= nSkip ? strText.substr(nStart + nSkip, nEnd - nStart - nSkip) : "?");
    }
    if (nStart < strText.size()) lines.push_back("unended: " + strText.substr(nStart));
    return lines;
}

// An earlier run's lines stay where they were, at the start; this run's
// follow them.
TEST(RunLogTest, EarlierLinesStayFirst) {
    ScratchDir scratch;
    const std::string strLog = scratch / "update.log";
    WriteBytes(strLog, "an earlier run's line\nand its result\n");
    {
        CRunLog log;
        ASSERT_TRUE(log.Open(strLog));
        log.Write("this run");
    }
    EXPECT_EQ((std::vector<std::string>{"an earlier run's line", "and its result", "this run"}),
              Lines(ReadBytes(strLog), 2));
}

// Two runs that append to one log at once: each line lands at the end of the
// file as it is then, so neither writes over the other's.
TEST(RunLogTest, TwoRunsOnOneLogKeepEveryLine) {
    ScratchDir scratch;
    const std::string strLog = scratch / "update.log";
    WriteBytes(strLog, "before\n");
    std::vector<std::string> expected = {"before"};
    {
        CRunLog first;
        CRunLog second;
        ASSERT_TRUE(first.Open(strLog));
        ASSERT_TRUE(second.Open(strLog));
        for (int i = 0; i < 10; ++i) {
            first.Write("first run, line " + std::to_string(i));
            second.Write("second run, line " + std::to_string(i));
            expected.push_back("first run, line " + std::to_string(i));
            expected.push_back("second run, line " + std::to_string(i));
        }
    }
    EXPECT_EQ(expected, Lines(ReadBytes(strLog), 1));
}

// Code page 932 texts read as UTF-8 in the log. A text with bytes that the
// code page does not define (0x85 leads no character) shows its bytes past
// ASCII as \xNN; control bytes show so in any text, one event to a line.
TEST(RunLogTest, CodePageTextsAreUtf8AndUndefinedBytesShowAsHex) {
    const struct {
        const char* pszText;
        const char* pszQuoted;
    } cases[] = {
        {"C:\\\x95\x5C\\readme.txt", "'C:\\表\\readme.txt'"},  // 表 ends in 0x5C
        {"\x83\x54\x83\x93\x83\x76\x83\x8B", "'サンプル'"},
        {"\xB1\xB2", "'ｱｲ'"},  // single-byte katakana
        {"plain", "'plain'"},
        {"", "''"},
        {"log\x85\x40", "'log\\x85@'"},
        {"end\x81", "'end\\x81'"},  // a lead byte without its second byte
        {"two\nlines\x7F", "'two\\x0Alines\\x7F'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszQuoted);
        EXPECT_EQ(c.pszQuoted, CRunLog::Quote(c.pszText));
    }
    EXPECT_EQ("''", CRunLog::Quote(nullptr));
}

// A file that another program holds is named as such, whatever the
// system's words for the error; other errors keep the system's words.
TEST(RunLogTest, AFileHeldElsewhereIsInUseByAnotherProgram) {
    EXPECT_EQ("error 32 (in use by another program)", CRunLog::Error(ERROR_SHARING_VIOLATION));
    EXPECT_EQ("error 33 (in use by another program)", CRunLog::Error(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(0u, CRunLog::Error(ERROR_ACCESS_DENIED).find("error 5"));
    EXPECT_EQ(std::string::npos, CRunLog::Error(ERROR_ACCESS_DENIED).find("in use"));
}

}  // namespace
