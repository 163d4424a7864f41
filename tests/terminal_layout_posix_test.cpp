// Where the terminal front end puts the program's dialogs and message boxes,
// and how it turns their code page texts into cells.
#include <algorithm>
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "dialog_layout.h"
#include "dialog_template.h"
#include "resource.h"
#include "terminal_text.h"

namespace {

// Widths in cells are those of a UTF-8 terminal.
class TerminalTest : public testing::Test {
protected:
    void SetUp() override {
        m_strLocale = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, m_strLocale.c_str()); }

private:
    std::string m_strLocale;
};

bool Inside(const CellRect& inner, const CellRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

bool Overlap(const CellRect& a, const CellRect& b) {
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

struct ScreenCase {
    int nCols, nRows;
    bool bFramed;
};

// The frame takes 51 x 10 cells (197 x 61 dialog units, 4 across and 8 down
// to a cell, and the frame); below that the texts go unframed.
const ScreenCase kScreens[] = {
    {80, 24, true}, {51, 10, true}, {200, 60, true}, {50, 24, false}, {80, 9, false}, {20, 5, false},
};

TEST_F(TerminalTest, DialogsAreFramedAndCentredWhereTheyFitAndUnframedElsewhere) {
    for (int nId : {IDD_CONFIRM, IDD_PROGRESS}) {
        const DialogTemplate& dialog = *FindDialogTemplate(nId);
        for (const ScreenCase& screen : kScreens) {
            SCOPED_TRACE(testing::Message() << "dialog " << nId << " on " << screen.nCols << "x" << screen.nRows);
            const DialogLayout layout = LayOutDialog(dialog, screen.nCols, screen.nRows);
            ASSERT_EQ(layout.bFramed, screen.bFramed);
            ASSERT_EQ(layout.controls.size(), static_cast<size_t>(dialog.nControls));
            if (layout.bFramed) {
                EXPECT_EQ(layout.box.cx, 51);
                EXPECT_EQ(layout.box.cy, 10);
                EXPECT_EQ(layout.box.x, (screen.nCols - 51) / 2);
                EXPECT_EQ(layout.box.y, (screen.nRows - 10) / 2);
                const CellRect interior{layout.box.x + 1, layout.box.y + 1, 49, 8};
                for (int i = 0; i < dialog.nControls; ++i) {
                    const CellRect& rect = layout.controls[i];
                    EXPECT_TRUE(Inside(rect, interior)) << "control " << i;
                    // In proportion: a control's offset in the dialog is a quarter of
                    // its x and an eighth of its y in dialog units, rounded.
                    EXPECT_LE(std::abs((rect.x - interior.x) * 4 - dialog.pControls[i].x), 2) << "control " << i;
                    EXPECT_LE(std::abs((rect.y - interior.y) * 8 - dialog.pControls[i].y), 4) << "control " << i;
                    for (int j = 0; j < i; ++j) EXPECT_FALSE(Overlap(rect, layout.controls[j])) << i << " and " << j;
                }
            } else {
                // A line each below the caption, none off the screen's left or
                // top, and no two controls in the same cells.
                for (int i = 0; i < dialog.nControls; ++i) {
                    const CellRect& rect = layout.controls[i];
                    EXPECT_GE(rect.y, 1) << "control " << i;
                    EXPECT_GE(rect.x, 0) << "control " << i;
                    EXPECT_EQ(rect.cy, 1) << "control " << i;
                    for (int j = 0; j < i; ++j) EXPECT_FALSE(Overlap(rect, layout.controls[j])) << i << " and " << j;
                }
            }
        }
    }
}

TEST_F(TerminalTest, UnframedDialogKeepsTheOrderOfItsRows) {
    // The progress dialog from the top: status, bar, then the Cancel button.
    const DialogTemplate& dialog = *FindDialogTemplate(IDD_PROGRESS);
    const DialogLayout layout = LayOutDialog(dialog, 40, 8);
    ASSERT_FALSE(layout.bFramed);
    int nStatus = -1, nBar = -1, nCancel = -1;
    for (int i = 0; i < dialog.nControls; ++i) {
        if (dialog.pControls[i].nId == IDC_STATUS) nStatus = layout.controls[i].y;
        if (dialog.pControls[i].nId == IDC_PROGRESS) nBar = layout.controls[i].y;
        if (dialog.pControls[i].nId == IDCANCEL) nCancel = layout.controls[i].y;
    }
    EXPECT_EQ(nStatus, 1);
    EXPECT_EQ(nBar, 2);
    EXPECT_EQ(nCancel, 3);
}

// "アップデートが完了しました" and the two-line not-installed message.
const char kDone[] = "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xAA\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
const char kNotInstalled[] =
    "Sample Editor Professional 2026\x82\xAA\x90\xB3\x8F\xED\x82\xC9\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B"
    "\x83\x8B\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\n\x83\x43\x83\x93\x83\x58\x83\x67\x81"
    "\x5B\x83\x8B\x8C\xE3\x81\x41\x8E\xC0\x8D\x73\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";

TEST_F(TerminalTest, MessageBoxFitsItsTextAndWrapsWhatTheScreenCannotHold) {
    struct Case {
        const char* pszText;
        int nCols, nRows;
        bool bFramed;
        size_t nLines;
    };
    const Case kCases[] = {
        {kDone, 80, 24, true, 1},
        {kNotInstalled, 80, 24, true, 2},   // 65 cells fit in 74
        {kNotInstalled, 60, 24, true, 3},   // the first line wraps at 54
        {kNotInstalled, 60, 6, false, 3},   // 8 rows needed; unframed, wrapped at 60
        {kDone, 15, 24, false, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.nCols << "x" << c.nRows << " lines " << c.nLines);
        const std::wstring strText = TerminalText(c.pszText);
        const MessageBoxLayout layout = LayOutMessageBox(strText, TerminalText("\x8A\xAE\x97\xB9"), c.nCols, c.nRows);
        EXPECT_EQ(layout.bFramed, c.bFramed);
        ASSERT_EQ(layout.lines.size(), c.nLines);
        std::wstring strJoined;
        for (const std::wstring& line : layout.lines) {
            strJoined += line;
            const int nRight = layout.bFramed ? layout.box.x + layout.box.cx - 1 : c.nCols;
            EXPECT_LE(layout.nTextX + CellWidth(line), nRight) << "a line runs past the box";
        }
        // Nothing lost but the line feed.
        std::wstring strExpected = strText;
        strExpected.erase(std::remove(strExpected.begin(), strExpected.end(), L'\n'), strExpected.end());
        EXPECT_EQ(strJoined, strExpected);
        const CellRect screen{0, 0, c.nCols, c.nRows};
        if (layout.bFramed) {
            EXPECT_TRUE(Inside(layout.box, screen));
            EXPECT_TRUE(Inside(layout.button, layout.box));
            EXPECT_GT(layout.button.y, layout.nTextY + static_cast<int>(c.nLines) - 1) << "the button covers the text";
        } else {
            EXPECT_EQ(layout.button.y, 1 + static_cast<int>(c.nLines));
        }
    }
}

TEST_F(TerminalTest, TextsTakeTheirCellsAndUnconvertibleBytesShowAsQuestionMarks) {
    struct Case {
        const char* pszCodePage;
        const wchar_t* pszShown;
        int nCells;
    };
    const Case kCases[] = {
        {"\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67", L"アップデート", 12},  // full width
        {"\xb7\xac\xdd\xbe\xd9", L"ｷｬﾝｾﾙ", 5},                                        // half-width katakana
        {"OK", L"OK", 2},
        {"a\xA0" "b", L"a?b", 3},       // 0xA0 is no character of code page 932
        {"a\x82", L"a?", 2},             // a lead byte without its trail byte
        {"a\tb", L"a?b", 3},             // no control character reaches the screen
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszCodePage);
        const std::wstring str = TerminalText(c.pszCodePage);
        EXPECT_EQ(str, c.pszShown);
        EXPECT_EQ(CellWidth(str), c.nCells);
        EXPECT_EQ(TerminalCanShow(c.pszCodePage), str.find(L'?') == std::wstring::npos);
    }
    // A full-width character is never cut in half.
    EXPECT_EQ(ClipToCells(L"アップ", 5), L"アッ");
    EXPECT_EQ(ClipToCells(L"aアップ", 5), L"aアッ");
    EXPECT_EQ(ClipToCells(L"アップ", 1), L"");
}

}  // namespace
