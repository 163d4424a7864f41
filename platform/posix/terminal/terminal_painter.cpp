/*
 * Draws the whole screen from the window model through ncurses. PaintScreen erases, paints either
 * a message box or the dialog it is given, and then refreshes once. A dialog is laid out in cells
 * from its template, and the model's controls are matched to the template's entries by index. Each
 * control is drawn as a button, a progress bar or a static text, and it is skipped when hidden or
 * when its class differs from the template's. Put is the only writer of text, clipping it to the
 * screen and to a right column, so the helpers above it need no bounds checks of their own.
 */
#include "terminal_painter.h"

#include <algorithm>
#include <cstring>
#include <curses.h>

#include "dialog_layout.h"
#include "dialog_template.h"
#include "terminal_text.h"
#include "window_posix.h"

namespace {

// Puts str at (x, y), cut where it would pass column nRight (exclusive) or
// leave the screen.
void Put(int x, int y, const std::wstring& str, int nRight, attr_t attr = A_NORMAL) {
    // Both the given right edge and the screen's width bound the text. ClipToCells keeps whole
    // characters only, so a full-width character that would straddle the edge is dropped rather
    // than halved.
    nRight = std::min(nRight, COLS);
    if (y < 0 || y >= LINES || x < 0 || x >= nRight) return;
    const std::wstring strShown = ClipToCells(str, nRight - x);
    attron(attr);
    mvaddnwstr(y, x, strShown.c_str(), static_cast<int>(strShown.size()));
    attroff(attr);
}

void Frame(const CellRect& box, const std::wstring& strCaption) {
    // nRight and nBottom are the box's last column and row, inclusive. The edges run between the
    // corners, so they are cx - 2 and cy - 2 cells long.
    const int nRight = box.x + box.cx - 1;
    const int nBottom = box.y + box.cy - 1;
    mvhline(box.y, box.x + 1, ACS_HLINE, box.cx - 2);
    mvhline(nBottom, box.x + 1, ACS_HLINE, box.cx - 2);
    mvvline(box.y + 1, box.x, ACS_VLINE, box.cy - 2);
    mvvline(box.y + 1, nRight, ACS_VLINE, box.cy - 2);
    mvaddch(box.y, box.x, ACS_ULCORNER);
    mvaddch(box.y, nRight, ACS_URCORNER);
    mvaddch(nBottom, box.x, ACS_LLCORNER);
    mvaddch(nBottom, nRight, ACS_LRCORNER);
    // The caption starts two cells in, after the corner and one line cell. Its exclusive bound of
    // nRight - 1 leaves at least one line cell before the right corner.
    Put(box.x + 2, box.y, L" " + strCaption + L" ", nRight - 1);
}

// "[   OK   ]", and "[>  OK  <]" with the focus.
void Button(const CellRect& rect, const std::wstring& strLabel, bool bFocus) {
    // The width is at least the label plus 4, so nPad is at least 2 and the focus marks replace
    // pad spaces, never label characters. With label OK and rect.cx 10, nPad is 6, which gives
    // three spaces on each side. With rect.cx 6, nPad is 2, giving "[ OK ]", or "[>OK<]" with the
    // focus.
    const int cx = std::max(rect.cx, CellWidth(strLabel) + 4);
    const int nPad = cx - 2 - CellWidth(strLabel);
    std::wstring str = L"[" + std::wstring(nPad / 2, L' ') + strLabel + std::wstring(nPad - nPad / 2, L' ') + L"]";
    if (bFocus) {
        str[1] = L'>';
        str[str.size() - 2] = L'<';
    }
    // The button goes on the middle row of its rect: row y + 1 when cy is 3, row y when cy is 1.
    // Its width can exceed rect.cx when the label is long.
    Put(rect.x, rect.y + (rect.cy - 1) / 2, str, rect.x + cx, bFocus ? A_REVERSE : A_NORMAL);
}

// A bar of '#' over its whole width, in brackets when it has a border.
void Bar(const CellRect& rect, int nPosition, bool bBorder) {
    const int nInner = bBorder ? rect.cx - 2 : rect.cx;
    if (nInner < 1) return;
    // With a border and cx 22, nInner is 20, so position 50 fills 10 cells and leaves 10 blank.
    const int nFilled = nPosition * nInner / 100;
    std::wstring str = std::wstring(nFilled, L'#') + std::wstring(nInner - nFilled, L' ');
    if (bBorder) str = L"[" + str + L"]";
    // The same bar is written on every row of the rect.
    for (int y = rect.y; y < rect.y + rect.cy; ++y) Put(rect.x, y, str, rect.x + rect.cx);
}

// Text is left-aligned unless the style has SS_CENTER. It is clipped at the dialog's inner area
// rather than at the control, so a long text runs past its control.
void Static(const CellRect& rect, const CellRect& area, const std::wstring& strText, DWORD dwStyle) {
    int x = rect.x;
    if (dwStyle & SS_CENTER) {
        const int nWidth = CellWidth(strText);
        // A text wider than its control is centred in the whole dialog.
        const CellRect& within = nWidth <= rect.cx ? rect : area;
        // The max keeps x from going left of the area it is centred in. A 10-cell text in a rect
        // at x 5, cx 20 starts at 10. A 30-cell text in that rect is centred in an area at x 1, cx
        // 60 instead, starting at 16.
        x = std::max(within.x, within.x + (within.cx - nWidth) / 2);
    }
    Put(x, rect.y, strText, area.x + area.cx);
}

std::wstring WindowText(HWND hWnd) {
    // GetWindowTextA cuts a longer text to fit the 1024-byte buffer.
    char szText[1024];
    GetWindowTextA(hWnd, szText, sizeof szText);
    return TerminalText(szText);
}

void PaintDialog(HWND hDlg, int nFocus) {
    const DialogTemplate* pTemplate = FindDialogTemplate(DialogTemplateId(hDlg));
    // With no template for the dialog's id, the screen stays erased.
    if (pTemplate == nullptr) return;
    // The layout is worked out again from the current COLS and LINES on every paint, so a resize
    // shows at the next paint.
    const DialogLayout layout = LayOutDialog(*pTemplate, COLS, LINES);
    const std::wstring strCaption = WindowText(hDlg);
    CellRect area = layout.box;
    if (layout.bFramed) {
        Frame(layout.box, strCaption);
        area = CellRect{layout.box.x + 1, layout.box.y + 1, layout.box.cx - 2, layout.box.cy - 2};
    } else {
        Put(0, 0, strCaption, COLS);
    }
    // The model keeps the template's controls in the template's order.
    const int nControls = std::min(ControlCount(hDlg), pTemplate->nControls);
    for (int i = 0; i < nControls; ++i) {
        HWND hCtl = ControlAt(hDlg, i);
        const DialogControl& control = pTemplate->pControls[i];
        if (!IsWindowVisible(hCtl) || std::strcmp(WindowClassName(hCtl), control.pszClass) != 0) continue;
        const CellRect& rect = layout.controls[i];
        if (std::strcmp(control.pszClass, "Button") == 0) {
            // nFocus is a control index, so -1 marks no button.
            Button(rect, WindowText(hCtl), i == nFocus);
        } else if (std::strcmp(control.pszClass, "msctls_progress32") == 0) {
            Bar(rect, ProgressPosition(hCtl), (control.dwStyle & WS_BORDER) != 0);
        } else {
            Static(rect, area, WindowText(hCtl), control.dwStyle);
        }
    }
}

void PaintMessageBox(const MessageBoxView& box) {
    const std::wstring strCaption = TerminalText(box.strCaption);
    const MessageBoxLayout layout = LayOutMessageBox(TerminalText(box.strText), strCaption, COLS, LINES);
    int nRight = COLS;
    if (layout.bFramed) {
        Frame(layout.box, strCaption);
        // Text lines stop at the frame's right edge instead of the screen's.
        nRight = layout.box.x + layout.box.cx - 1;
    } else {
        Put(0, 0, strCaption, COLS);
    }
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        Put(layout.nTextX, layout.nTextY + static_cast<int>(i), layout.lines[i], nRight);
    }
    // The box's single button is always drawn focused.
    Button(layout.button, L"OK", true);
}

}  // namespace

void PaintScreen(HWND hDlg, int nFocus, const MessageBoxView* pBox) {
    erase();
    // A message box, when given, is drawn in place of the dialog.
    if (pBox != nullptr) {
        PaintMessageBox(*pBox);
    } else if (hDlg != nullptr) {
        PaintDialog(hDlg, nFocus);
    }
    refresh();
}
