// Draws the window model's state with ncurses: the dialog on top, or a
// message box. Reads no keys and decides nothing about focus.
#pragma once

#include <string>

#include "winapi.h"

struct MessageBoxView {
    std::string strText;     // code page bytes; line feeds break lines
    std::string strCaption;  // code page bytes
};

// Redraws the whole screen with pBox, whose one button has the focus, or
// without one (null) with hDlg (null: nothing) and the button at control
// index nFocus marked as focused (-1: none). The program never shows a box
// while a dialog is open.
void PaintScreen(HWND hDlg, int nFocus, const MessageBoxView* pBox);
