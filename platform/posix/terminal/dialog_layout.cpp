#include "dialog_layout.h"

#include <algorithm>
#include <string>

#include "terminal_text.h"

namespace {

// Nearest cell to a coordinate in dialog units, halves rounded up.
int Across(int nUnits) { return (nUnits + 2) / 4; }
int Down(int nUnits) { return (nUnits + 4) / 8; }

CellRect Cells(int x, int y, int cx, int cy) {
    const int nLeft = Across(x);
    const int nTop = Down(y);
    return CellRect{nLeft, nTop, std::max(1, Across(x + cx) - nLeft), std::max(1, Down(y + cy) - nTop)};
}

bool IsButton(const DialogControl& control) { return std::string(control.pszClass) == "Button"; }

// One line per row of controls, in the order they stand in the dialog;
// buttons of a row side by side, anything else across the screen.
DialogLayout Unframed(const DialogTemplate& dialog, int nCols, int nRows) {
    DialogLayout layout{false, CellRect{0, 0, nCols, nRows}, {}};
    std::vector<int> rows;
    for (int i = 0; i < dialog.nControls; ++i) rows.push_back(Cells(0, dialog.pControls[i].y, 1, 1).y);
    std::vector<int> distinct = rows;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<int> nextX(distinct.size(), 0);
    for (int i = 0; i < dialog.nControls; ++i) {
        const DialogControl& control = dialog.pControls[i];
        const size_t nLine = std::lower_bound(distinct.begin(), distinct.end(), rows[i]) - distinct.begin();
        // Line 0 holds the caption.
        const int y = static_cast<int>(nLine) + 1;
        if (IsButton(control)) {
            const int cx = Cells(control.x, 0, control.cx, 1).cx;
            layout.controls.push_back(CellRect{nextX[nLine], y, cx, 1});
            nextX[nLine] += cx + 1;
        } else {
            layout.controls.push_back(CellRect{0, y, nCols, 1});
        }
    }
    return layout;
}

}  // namespace

DialogLayout LayOutDialog(const DialogTemplate& dialog, int nCols, int nRows) {
    const CellRect client = Cells(0, 0, dialog.cx, dialog.cy);
    const int cx = client.cx + 2;
    const int cy = client.cy + 2;
    if (cx > nCols || cy > nRows) return Unframed(dialog, nCols, nRows);
    DialogLayout layout{true, CellRect{(nCols - cx) / 2, (nRows - cy) / 2, cx, cy}, {}};
    for (int i = 0; i < dialog.nControls; ++i) {
        const DialogControl& control = dialog.pControls[i];
        CellRect rect = Cells(control.x, control.y, control.cx, control.cy);
        // Inside the frame, and never past it.
        rect.x += layout.box.x + 1;
        rect.y += layout.box.y + 1;
        rect.cx = std::min(rect.cx, layout.box.x + cx - 1 - rect.x);
        rect.cy = std::min(rect.cy, layout.box.y + cy - 1 - rect.y);
        layout.controls.push_back(rect);
    }
    return layout;
}

MessageBoxLayout LayOutMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                                  int nCols, int nRows) {
    const int nButton = 10;
    // Frame and two cells of margin on each side.
    const int nMaxText = nCols - 6;
    if (nMaxText >= nButton) {
        std::vector<std::wstring> lines = WrapToCells(strText, nMaxText);
        int nText = 0;
        for (const std::wstring& line : lines) nText = std::max(nText, CellWidth(line));
        const int cx = std::max({nText, CellWidth(strCaption) + 4, nButton}) + 6;
        // Frame, a blank line, the text, a blank line, the button, the frame.
        const int cy = static_cast<int>(lines.size()) + 5;
        if (cx <= nCols && cy <= nRows) {
            const CellRect box{(nCols - cx) / 2, (nRows - cy) / 2, cx, cy};
            return MessageBoxLayout{true, box, box.x + 3, box.y + 2, lines,
                                    CellRect{box.x + (cx - nButton) / 2, box.y + cy - 2, nButton, 1}};
        }
    }
    // The caption on line 0, the text below it, then the button.
    std::vector<std::wstring> lines = WrapToCells(strText, std::max(1, nCols));
    const int nButtonY = 1 + static_cast<int>(lines.size());
    return MessageBoxLayout{false, CellRect{0, 0, nCols, nRows}, 0, 1, lines,
                            CellRect{0, nButtonY, nButton, 1}};
}
