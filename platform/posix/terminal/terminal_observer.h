// The user at a terminal, as the window model sees its user: draws what the
// model shows and turns keys into what the Windows dialogs make of them.
//   Tab, arrows      move the focus between a dialog's buttons
//   Enter            presses the focused button (OK when the dialog opens);
//                    the only key a message box takes
//   Escape, Ctrl-C   the dialog's Cancel command
// A stop request (a signal, see TerminalSession) is Cancel wherever it comes
// and answers every message box after it.
// Keys typed ahead are dropped when the program discards its queued input,
// as it does before the box that follows the copy.
// During the copy only Escape and Ctrl-C count. Keys are read whenever the
// copier reports progress, and Cancel is posted to the progress dialog's
// queue, where the copier's own pump finds it after its current chunk.
#pragma once

#include <chrono>
#include <vector>

#include "terminal_painter.h"
#include "terminal_session.h"
#include "window_posix.h"

class TerminalObserver : public WindowObserver {
public:
    explicit TerminalObserver(TerminalSession& session) : m_session(session) {}

    void OnDialogCreated(HWND hDlg, int nTemplateId) override;
    void OnModalIdle(HWND hDlg) override;
    void OnTextChanged(HWND hWnd) override;
    void OnProgress(HWND hDlg, int nControlId, int nPosition) override;
    void OnDialogDestroyed(HWND hDlg) override;
    void OnInputDiscarded() override;
    int OnMessageBox(const char* pszText, const char* pszCaption, UINT uType) override;

private:
    struct Dialog {
        HWND hDlg;
        int nFocus;  // control index of the focused button, -1 for none
    };

    // The visible dialog created last: the one on top, which takes the keys.
    Dialog* Top();
    // Draws now, or soon when bNow is false: the copier reports far more
    // often than a terminal needs to be drawn.
    void Paint(bool bNow);
    // Acts on one key in the dialog on top; true when it posted a command.
    bool TakeKey(Dialog& dialog, int nKey, bool bModal);
    void MoveFocus(Dialog& dialog, int nStep);
    void ReadPendingKeys();

    TerminalSession& m_session;
    std::vector<Dialog> m_dialogs;
    const MessageBoxView* m_pBox = nullptr;
    std::chrono::steady_clock::time_point m_lastPaint;
};
