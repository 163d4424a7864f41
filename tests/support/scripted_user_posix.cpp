/*
 * The scripted user acts only through window observer callbacks. When the confirmation dialog is
 * created, it records the caption and message and posts its set answer. It remembers the progress
 * dialog's handle for later checks. Each bar update is recorded and may press Cancel or queue
 * typing and clicks. Each message box is recorded with a snapshot of the moment and answered OK.
 */
#include "support/scripted_user_posix.h"

#include "resource.h"
#include "support/scratch.h"

namespace {

// The command is posted, not sent, so it arrives through the dialog's message loop as a click
// would.
void Command(HWND hDlg, int nId) { PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(nId, 0), 0); }

bool InputWaiting() {
    MSG msg;
    // PM_NOREMOVE only looks at the queue, leaving any keys or clicks for the program to handle or
    // discard.
    return PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) ||
           PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE);
}

}  // namespace

void User::OnDialogCreated(HWND hDlg, int nTemplateId) {
    char szText[256];
    if (nTemplateId == IDD_CONFIRM) {
        GetWindowTextA(hDlg, szText, sizeof szText);
        strConfirmCaption = szText;
        GetDlgItemTextA(hDlg, IDC_MESSAGE, szText, sizeof szText);
        strConfirmMessage = szText;
        // The number of discards counted so far is the number that came before the confirmation.
        nDiscardsAtConfirm = nInputDiscards;
        switch (answer) {
            case Answer::Ok: Command(hDlg, IDOK); break;
            case Answer::Cancel: Command(hDlg, IDCANCEL); break;
            // Enter and Escape arrive as key presses, so the dialog's own key handling picks the
            // button.
            case Answer::Enter: PostMessageA(hDlg, WM_KEYDOWN, VK_RETURN, 0); break;
            case Answer::Escape: PostMessageA(hDlg, WM_KEYDOWN, VK_ESCAPE, 0); break;
            case Answer::Close: PostMessageA(hDlg, WM_CLOSE, 0, 0); break;
            case Answer::Nothing: break;
            case Answer::Destroy: DestroyWindow(hDlg); break;
        }
    } else if (nTemplateId == IDD_PROGRESS) {
        m_hProgress = hDlg;
    }
}

void User::OnTextChanged(HWND hWnd) {
    // Text changes count as showing only while the progress dialog is visible.
    if (hWnd == m_hProgress && IsWindowVisible(hWnd)) bProgressWasShown = true;
}

void User::OnProgress(HWND hDlg, int, int nPosition) {
    progress.push_back(nPosition);
    // The equality test fires once, at the nth update; with 0 it never fires, because the size is
    // at least 1 after the push.
    if (progress.size() == nCancelAtProgress) Command(hDlg, IDCANCEL);
    if (bTypeDuringCopy) {
        // A null window posts to the thread's queue, like input that is not aimed at any window.
        for (UINT uMsg : {WM_KEYDOWN, WM_CHAR, WM_KEYUP}) PostMessageA(nullptr, uMsg, VK_RETURN, 0);
        for (UINT uMsg : {WM_LBUTTONDOWN, WM_LBUTTONUP}) PostMessageA(nullptr, uMsg, 0, 0);
    }
}

void User::OnInputDiscarded() { ++nInputDiscards; }

int User::OnMessageBox(const char* pszText, const char* pszCaption, UINT uType) {
    // Whether the progress dialog is alive and whether input is queued are read at the moment the
    // box comes; an empty watch path records no bytes.
    boxes.push_back({pszText, pszCaption != nullptr, pszCaption != nullptr ? pszCaption : "", uType,
                     IsWindow(m_hProgress) != FALSE, strWatchPath.empty() ? "" : ReadBytes(strWatchPath),
                     InputWaiting()});
    // Every box is answered OK, whatever buttons it has.
    return IDOK;
}
