// Where a dialog and its controls, or a message box, go on a terminal of a
// given size. Dialog units become cells in the proportion of an average
// character (4 units across, 8 down); the box is framed and centred. A
// terminal too small for the frame gets the texts unframed, a line each.
#pragma once

#include <string>
#include <vector>

#include "dialog_template.h"

struct CellRect {
    int x, y, cx, cy;
};

struct DialogLayout {
    bool bFramed;
    CellRect box;                     // the frame; unframed: the whole screen
    std::vector<CellRect> controls;   // screen cells, in template order
};

DialogLayout LayOutDialog(const DialogTemplate& dialog, int nCols, int nRows);

struct MessageBoxLayout {
    bool bFramed;
    CellRect box;                     // the frame; unframed: the whole screen
    int nTextX, nTextY;               // the first line
    std::vector<std::wstring> lines;  // the text, wrapped to fit
    CellRect button;
};

// A box that fits its text (wrapped where a line is wider than the screen
// allows) and its caption, with one OK button below.
MessageBoxLayout LayOutMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                                  int nCols, int nRows);
