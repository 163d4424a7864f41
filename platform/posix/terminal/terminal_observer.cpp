#include "terminal_observer.h"

#include <algorithm>
#include <cstring>

#include "dialog_template.h"

namespace {

const int KEY_CTRL_C = 3;
const int KEY_ESCAPE = 27;
// How long a change of text or bar may wait to be drawn.
const std::chrono::milliseconds kPaintInterval(40);
// "エラー": the title Windows gives a message box that the program gives none.
const char kDefaultCaption[] = "\x83\x47\x83\x89\x81\x5b";
// The notification code of a clicked button.
const WORD BN_CLICKED_CODE = 0;

const DialogControl* TemplateControl(HWND hDlg, int nIndex) {
    const DialogTemplate* pTemplate = FindDialogTemplate(DialogTemplateId(hDlg));
    return pTemplate != nullptr && nIndex >= 0 && nIndex < pTemplate->nControls ? &pTemplate->pControls[nIndex]
                                                                                  : nullptr;
}

bool IsTabStopButton(HWND hDlg, int nIndex) {
    const DialogControl* pControl = TemplateControl(hDlg, nIndex);
    const DWORD dwNeeded = WS_TABSTOP | WS_VISIBLE;
    return pControl != nullptr && std::strcmp(pControl->pszClass, "Button") == 0 &&
           (pControl->dwStyle & dwNeeded) == dwNeeded;
}

// The default push button, else the first button in tab order.
int InitialFocus(HWND hDlg) {
    int nFirst = -1;
    for (int i = 0; i < ControlCount(hDlg); ++i) {
        if (!IsTabStopButton(hDlg, i)) continue;
        if (TemplateControl(hDlg, i)->dwStyle & BS_DEFPUSHBUTTON) return i;
        if (nFirst < 0) nFirst = i;
    }
    return nFirst;
}

// What a click on the control with identifier nId sends.
void PostCommand(HWND hDlg, int nId) {
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED_CODE), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, nId)));
}

int ControlId(HWND hDlg, int nIndex) {
    const DialogControl* pControl = TemplateControl(hDlg, nIndex);
    return pControl != nullptr ? pControl->nId : 0;
}

bool IsEnter(int nKey) { return nKey == '\r' || nKey == '\n' || nKey == KEY_ENTER; }

}  // namespace

void TerminalObserver::OnDialogCreated(HWND hDlg, int) {
    m_dialogs.push_back(Dialog{hDlg, InitialFocus(hDlg)});
    Paint(true);
}

void TerminalObserver::OnModalIdle(HWND hDlg) {
    Paint(true);
    for (;;) {
        Dialog* pTop = Top();
        // The model shows the modal dialog; nothing else can be on top.
        if (pTop == nullptr || pTop->hDlg != hDlg) return;
        const int nKey = m_session.ReadKey(true);
        // The terminal is gone: no answer, which closes the dialog.
        if (nKey == ERR) return;
        if (TakeKey(*pTop, nKey, true)) return;
    }
}

void TerminalObserver::OnTextChanged(HWND) {
    Paint(false);
    ReadPendingKeys();
}

void TerminalObserver::OnProgress(HWND, int, int) {
    Paint(false);
    ReadPendingKeys();
}

void TerminalObserver::OnDialogDestroyed(HWND hDlg) {
    m_dialogs.erase(std::remove_if(m_dialogs.begin(), m_dialogs.end(),
                                   [hDlg](const Dialog& dialog) { return dialog.hDlg == hDlg; }),
                    m_dialogs.end());
    Paint(true);
}

void TerminalObserver::OnInputDiscarded() { m_session.DiscardPendingKeys(); }

int TerminalObserver::OnMessageBox(const char* pszText, const char* pszCaption, UINT) {
    const MessageBoxView box{pszText != nullptr ? pszText : "", pszCaption != nullptr ? pszCaption : kDefaultCaption};
    m_pBox = &box;
    Paint(true);
    for (;;) {
        const int nKey = m_session.ReadKey(true);
        // Only Enter answers; a terminal that is gone and a stop request answer too.
        if (nKey == ERR || nKey == KEY_STOP_REQUEST || IsEnter(nKey)) break;
        if (nKey == KEY_RESIZE) Paint(true);
    }
    m_pBox = nullptr;
    Paint(true);
    return IDOK;
}

TerminalObserver::Dialog* TerminalObserver::Top() {
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        if (IsWindowVisible(it->hDlg)) return &*it;
    }
    return nullptr;
}

void TerminalObserver::Paint(bool bNow) {
    const auto now = std::chrono::steady_clock::now();
    if (!bNow && now - m_lastPaint < kPaintInterval) return;
    const Dialog* pTop = Top();
    PaintScreen(pTop != nullptr ? pTop->hDlg : nullptr, pTop != nullptr ? pTop->nFocus : -1, m_pBox);
    m_lastPaint = now;
}

bool TerminalObserver::TakeKey(Dialog& dialog, int nKey, bool bModal) {
    if (nKey == KEY_RESIZE) {
        Paint(true);
    } else if (nKey == KEY_ESCAPE || nKey == KEY_CTRL_C || nKey == KEY_STOP_REQUEST) {
        PostCommand(dialog.hDlg, IDCANCEL);
        return true;
    } else if (!bModal) {
        // The copier's pump does no dialog keyboard handling: while it runs
        // only Cancel is taken, and a stray Enter cancels nothing.
    } else if (nKey == '\t' || nKey == KEY_RIGHT || nKey == KEY_DOWN) {
        MoveFocus(dialog, 1);
    } else if (nKey == KEY_BTAB || nKey == KEY_LEFT || nKey == KEY_UP) {
        MoveFocus(dialog, -1);
    } else if (IsEnter(nKey) && dialog.nFocus >= 0) {
        PostCommand(dialog.hDlg, ControlId(dialog.hDlg, dialog.nFocus));
        return true;
    }
    return false;
}

void TerminalObserver::MoveFocus(Dialog& dialog, int nStep) {
    const int nCount = ControlCount(dialog.hDlg);
    if (dialog.nFocus < 0 || nCount == 0) return;
    int i = dialog.nFocus;
    do {
        i = (i + nStep + nCount) % nCount;
    } while (!IsTabStopButton(dialog.hDlg, i));
    dialog.nFocus = i;
    Paint(true);
}

void TerminalObserver::ReadPendingKeys() {
    Dialog* pTop = Top();
    if (pTop == nullptr) return;
    for (int nKey = m_session.ReadKey(false); nKey != ERR; nKey = m_session.ReadKey(false)) {
        TakeKey(*pTop, nKey, false);
    }
}
