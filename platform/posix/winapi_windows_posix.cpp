// Dialogs, controls, message boxes and a per-thread message queue over plain
// memory. Windows are objects with texts and a progress position; an
// installed WindowObserver plays the user and the screen.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <time.h>

#include "dialog_template.h"
#include "input_queue.h"
#include "native_path_posix.h"
#include "window_posix.h"
#include "winapi.h"

// A window's whole state. A dialog has no parent and lists its controls in `controls`, and each
// control points back through `hParent`. `bEnded` and `nResult` carry EndDialog's outcome to the
// modal loop.
struct HWND__ {
    HWND hParent;
    int nId;                 // control identifier, or the template of a dialog
    std::string strClass;
    std::string strText;
    DWORD dwStyle;
    bool bVisible;
    int nPosition;           // progress bars
    DLGPROC pfnDialog;       // dialogs
    std::vector<HWND> controls;
    bool bEnded;
    INT_PTR nResult;
};

namespace {

const DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
const UINT WM_QUIT_MESSAGE = 0x0012;

// Every live dialog and control. A handle is valid only while it is listed here, so each public
// call checks membership before it touches the object.
std::vector<HWND> g_windows;
// Each thread posts to and reads only its own queue, so a modal loop never sees messages posted on
// another thread.
thread_local std::deque<MSG> t_queue;
WindowObserver* g_pObserver = nullptr;

// A linear search, so each check costs time in proportion to the number of live windows.
bool IsLive(HWND hWnd) {
    return hWnd != nullptr && std::find(g_windows.begin(), g_windows.end(), hWnd) != g_windows.end();
}

// Looks only at the dialog's direct controls and returns the first with a matching id. A dead or
// null dialog gives null.
HWND Item(HWND hDlg, int nId) {
    if (!IsLive(hDlg)) return nullptr;
    for (HWND hCtl : hDlg->controls) {
        if (hCtl->nId == nId) return hCtl;
    }
    return nullptr;
}

// Controls sit one level deep, so a control's parent is its dialog and a window without a parent
// is a dialog itself.
HWND DialogOf(HWND hWnd) { return hWnd->hParent != nullptr ? hWnd->hParent : hWnd; }

BOOL Fail(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

// The window is visible at first only if its style has WS_VISIBLE, and a null text becomes empty.
// It is listed before returning, so IsLive accepts it at once.
HWND NewWindow(HWND hParent, int nId, const char* pszClass, const char* pszText, DWORD dwStyle) {
    HWND hWnd = new HWND__{hParent, nId, pszClass, pszText != nullptr ? pszText : "", dwStyle,
                           (dwStyle & WS_VISIBLE) != 0, 0, nullptr, {}, false, 0};
    g_windows.push_back(hWnd);
    return hWnd;
}

HWND CreateFromTemplate(LPCSTR pszTemplate, DLGPROC pfnDialog, LPARAM lInit) {
    // Templates are named by number, as MAKEINTRESOURCE makes them.
    const int nTemplate = static_cast<int>(reinterpret_cast<uintptr_t>(pszTemplate));
    // Values above 0xFFFF are real string pointers, which are not looked up and so fail as not
    // found.
    const DialogTemplate* pTemplate =
        reinterpret_cast<uintptr_t>(pszTemplate) <= 0xFFFF ? FindDialogTemplate(nTemplate) : nullptr;
    if (pTemplate == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HWND hDlg = NewWindow(nullptr, pTemplate->nId, "#32770", pTemplate->pszCaption, pTemplate->dwStyle);
    hDlg->pfnDialog = pfnDialog;
    for (int i = 0; i < pTemplate->nControls; ++i) {
        const DialogControl& control = pTemplate->pControls[i];
        hDlg->controls.push_back(
            NewWindow(hDlg, control.nId, control.pszClass, control.pszText, control.dwStyle));
    }
    // WM_INITDIALOG receives lInit as its lParam, and its return value is ignored. The procedure
    // may destroy the dialog here, so liveness is checked again before the observer is told and
    // before the handle is returned.
    if (pfnDialog != nullptr) pfnDialog(hDlg, WM_INITDIALOG, 0, lInit);
    if (IsLive(hDlg) && g_pObserver != nullptr) g_pObserver->OnDialogCreated(hDlg, pTemplate->nId);
    return IsLive(hDlg) ? hDlg : nullptr;
}

// What the system's dialog handling does with a message that the dialog
// procedure left alone (returned 0).
void DefaultDialogHandling(HWND hDlg, UINT uMsg) {
    // An unhandled WM_CLOSE becomes a Cancel command. Its lParam is the IDCANCEL control, or null
    // when the template has none.
    if (uMsg == WM_CLOSE && hDlg->pfnDialog != nullptr) {
        hDlg->pfnDialog(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                        reinterpret_cast<LPARAM>(Item(hDlg, IDCANCEL)));
    }
}

// Only dialogs receive messages: anything aimed at a control, or at a dialog without a procedure,
// is dropped, and the result is 0 in every case.
LRESULT Deliver(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!IsLive(hWnd)) return 0;
    HWND hDlg = DialogOf(hWnd);
    if (hDlg != hWnd || hDlg->pfnDialog == nullptr) return 0;
    const INT_PTR nHandled = hDlg->pfnDialog(hDlg, uMsg, wParam, lParam);
    // The procedure may have destroyed the dialog while handling the message, so default handling
    // runs only if the dialog still lives.
    if (nHandled == 0 && IsLive(hDlg)) DefaultDialogHandling(hDlg, uMsg);
    return 0;
}

// Enter and Escape in a modal dialog become its default button and Cancel.
bool HandleDialogKey(HWND hDlg, const MSG& msg) {
    // Only key-downs aimed at this dialog or one of its controls qualify. For example, VK_RETURN
    // on a control is delivered to the dialog as WM_COMMAND with IDOK in the low word.
    if (msg.message != WM_KEYDOWN || !IsLive(msg.hwnd) || DialogOf(msg.hwnd) != hDlg) return false;
    int nCommand = 0;
    if (msg.wParam == VK_RETURN) nCommand = IDOK;
    if (msg.wParam == VK_ESCAPE) nCommand = IDCANCEL;
    if (nCommand == 0) return false;
    Deliver(hDlg, WM_COMMAND, MAKEWPARAM(nCommand, 0), reinterpret_cast<LPARAM>(Item(hDlg, nCommand)));
    return true;
}

// Children go first. Each window is removed from `g_windows` and its pending messages are purged
// before its memory is freed. The caller unlinks the window from its parent's list beforehand, as
// DestroyWindow does.
void DestroyTree(HWND hWnd) {
    for (HWND hCtl : hWnd->controls) DestroyTree(hCtl);
    g_windows.erase(std::find(g_windows.begin(), g_windows.end(), hWnd));
    // Messages for a window that is gone are dropped, as Windows does.
    t_queue.erase(std::remove_if(t_queue.begin(), t_queue.end(),
                                 [hWnd](const MSG& msg) { return msg.hwnd == hWnd; }),
                  t_queue.end());
    delete hWnd;
}

}  // namespace

// The default observer does nothing, and its OnMessageBox answers IDOK.
void WindowObserver::OnDialogCreated(HWND, int) {}
void WindowObserver::OnModalIdle(HWND) {}
void WindowObserver::OnTextChanged(HWND) {}
void WindowObserver::OnProgress(HWND, int, int) {}
void WindowObserver::OnDialogDestroyed(HWND) {}
void WindowObserver::OnInputDiscarded() {}
int WindowObserver::OnMessageBox(const char*, const char*, UINT) { return IDOK; }

// The swap puts the new observer in place and leaves the old one in `pObserver` to return. The
// caller keeps ownership of both.
WindowObserver* SetWindowObserver(WindowObserver* pObserver) {
    std::swap(g_pObserver, pObserver);
    return pObserver;
}

// Controls and dead handles give 0.
int DialogTemplateId(HWND hDlg) { return IsLive(hDlg) && hDlg->hParent == nullptr ? hDlg->nId : 0; }

int ControlCount(HWND hDlg) { return IsLive(hDlg) ? static_cast<int>(hDlg->controls.size()) : 0; }

HWND ControlAt(HWND hDlg, int nIndex) {
    // An index outside 0 to count−1 gives null.
    return IsLive(hDlg) && nIndex >= 0 && nIndex < ControlCount(hDlg) ? hDlg->controls[nIndex] : nullptr;
}

const char* WindowClassName(HWND hWnd) { return IsLive(hWnd) ? hWnd->strClass.c_str() : ""; }

int ProgressPosition(HWND hCtl) { return IsLive(hCtl) ? hCtl->nPosition : 0; }

HWND CreateDialogParamA(HINSTANCE, LPCSTR pszTemplate, HWND, DLGPROC pfnDialog, LPARAM lInit) {
    return CreateFromTemplate(pszTemplate, pfnDialog, lInit);
}

// Returns −1 when the template is missing or the dialog was destroyed before EndDialog. Otherwise
// it returns EndDialog's value after destroying the dialog itself.
INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR pszTemplate, HWND, DLGPROC pfnDialog, LPARAM lInit) {
    HWND hDlg = CreateFromTemplate(pszTemplate, pfnDialog, lInit);
    if (hDlg == nullptr) return -1;
    hDlg->bVisible = true;
    // On each turn, an empty queue first lets the observer post input. If the queue is still
    // empty, WM_CLOSE is posted, which DefaultDialogHandling turns into IDCANCEL, so GetMessageA
    // below always finds a message.
    while (IsLive(hDlg) && !hDlg->bEnded) {
        if (t_queue.empty() && g_pObserver != nullptr) g_pObserver->OnModalIdle(hDlg);
        if (t_queue.empty()) {
            // Nobody to answer: the dialog is closed, never taken as agreed.
            PostMessageA(hDlg, WM_CLOSE, 0, 0);
        }
        MSG msg;
        GetMessageA(&msg, nullptr, 0, 0);
        // Enter and Escape are turned into commands instead of being dispatched. Dispatching would
        // hand them to the procedure as raw WM_KEYDOWN.
        if (!HandleDialogKey(hDlg, msg)) DispatchMessageA(&msg);
    }
    if (!IsLive(hDlg)) return -1;
    const INT_PTR nResult = hDlg->nResult;
    DestroyWindow(hDlg);
    return nResult;
}

// Only marks the dialog as ended. The modal loop destroys it once it sees `bEnded`; a modeless
// dialog stays alive until DestroyWindow.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    if (!IsLive(hDlg)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    hDlg->bEnded = true;
    hDlg->nResult = nResult;
    hDlg->bVisible = false;
    return TRUE;
}

// Returns the previous visibility, not success. Any command other than SW_HIDE shows the window,
// and the observer is told through OnTextChanged.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    if (!IsLive(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    const bool bWasVisible = hWnd->bVisible;
    hWnd->bVisible = nCmdShow != SW_HIDE;
    if (g_pObserver != nullptr) g_pObserver->OnTextChanged(hWnd);
    return bWasVisible ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hWnd) {
    if (!IsLive(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // The observer hears of a dialog before anything is freed. A control is unlinked from its
    // dialog so that later Item lookups cannot return freed memory.
    if (hWnd->hParent == nullptr && g_pObserver != nullptr) g_pObserver->OnDialogDestroyed(hWnd);
    if (IsLive(hWnd->hParent)) {
        auto& siblings = hWnd->hParent->controls;
        siblings.erase(std::find(siblings.begin(), siblings.end(), hWnd));
    }
    DestroyTree(hWnd);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return IsLive(hWnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hWnd) {
    // Visible only if the window and each ancestor are live and flagged visible. A null handle
    // gives FALSE.
    for (HWND h = hWnd; h != nullptr; h = h->hParent) {
        if (!IsLive(h) || !h->bVisible) return FALSE;
    }
    return hWnd != nullptr ? TRUE : FALSE;
}

HWND GetDlgItem(HWND hDlg, int nId) {
    HWND hCtl = Item(hDlg, nId);
    if (hCtl == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return hCtl;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR pszText) {
    if (!IsLive(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    hWnd->strText = pszText != nullptr ? pszText : "";
    if (g_pObserver != nullptr) g_pObserver->OnTextChanged(hWnd);
    return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT*, HRGN, UINT) {
    return IsLive(hWnd) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE);
}

int GetWindowTextA(HWND hWnd, LPSTR pszBuffer, int nMax) {
    // Copies at most nMax−1 bytes and always terminates the buffer. For example, text "Cancel"
    // with nMax 4 yields "Can" and returns 3. With nMax ≤ 0 the buffer is left untouched.
    if (!IsLive(hWnd) || nMax <= 0) return 0;
    const size_t n = std::min(hWnd->strText.size(), static_cast<size_t>(nMax - 1));
    std::memcpy(pszBuffer, hWnd->strText.data(), n);
    pszBuffer[n] = '\0';
    return static_cast<int>(n);
}

BOOL SetDlgItemTextA(HWND hDlg, int nId, LPCSTR pszText) {
    HWND hCtl = Item(hDlg, nId);
    if (hCtl == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    return SetWindowTextA(hCtl, pszText);
}

UINT GetDlgItemTextA(HWND hDlg, int nId, LPSTR pszBuffer, int nMax) {
    HWND hCtl = Item(hDlg, nId);
    if (hCtl == nullptr) {
        // The buffer is emptied when the control is missing, so callers still get a terminated
        // string.
        if (nMax > 0) pszBuffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(hCtl, pszBuffer, nMax));
}

LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM) {
    if (!IsLive(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Only progress bars answer; other windows and messages return 0, and lParam is unused.
    if (hWnd->strClass != "msctls_progress32") return 0;
    if (uMsg == PBM_GETPOS) return hWnd->nPosition;
    if (uMsg != PBM_SETPOS) return 0;
    // The bar keeps its default range of 0 to 100.
    const int nPrevious = hWnd->nPosition;
    // Clamped to the range, so wParam 150 stores 100. The earlier position is what gets returned.
    hWnd->nPosition = std::min(100, std::max(0, static_cast<int>(wParam)));
    // The observer receives the dialog and the control id rather than the control's own handle.
    if (g_pObserver != nullptr) g_pObserver->OnProgress(DialogOf(hWnd), hWnd->nId, hWnd->nPosition);
    return nPrevious;
}

LRESULT SendDlgItemMessageA(HWND hDlg, int nId, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    HWND hCtl = Item(hDlg, nId);
    if (hCtl == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return SendMessageA(hCtl, uMsg, wParam, lParam);
}

BOOL PostMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // A null handle is allowed. Such a message is returned by GetMessageA but dropped by Deliver,
    // since null is never live.
    if (hWnd != nullptr && !IsLive(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    t_queue.push_back(MSG{hWnd, uMsg, wParam, lParam, 0, {0, 0}});
    return TRUE;
}

BOOL PeekMessageA(LPMSG pMsg, HWND hWnd, UINT uMin, UINT uMax, UINT uRemove) {
    // Both limits 0: every message.
    const bool bFiltered = uMin != 0 || uMax != 0;
    // The first matching message in posting order wins. Without PM_REMOVE it stays queued for
    // later calls.
    for (auto it = t_queue.begin(); it != t_queue.end(); ++it) {
        if (hWnd != nullptr && it->hwnd != hWnd) continue;
        if (bFiltered && (it->message < uMin || it->message > uMax)) continue;
        *pMsg = *it;
        if (uRemove & PM_REMOVE) t_queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

DWORD GetQueueStatus(UINT uFlags) {
    // Any queued message is reported as a posted message, in both the high and low words,
    // whichever other flags are asked for.
    if (t_queue.empty() || !(uFlags & QS_POSTMESSAGE)) return 0;
    return (QS_POSTMESSAGE << 16) | QS_POSTMESSAGE;
}

// Returns TRUE, FALSE for WM_QUIT, or −1 with a zeroed message when nothing matches.
BOOL GetMessageA(LPMSG pMsg, HWND hWnd, UINT uMin, UINT uMax) {
    // Nothing here can wait for input that no one will give: an empty queue
    // is an error rather than a wait forever.
    if (!PeekMessageA(pMsg, hWnd, uMin, uMax, PM_REMOVE)) {
        std::memset(pMsg, 0, sizeof *pMsg);
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return pMsg->message == WM_QUIT_MESSAGE ? FALSE : TRUE;
}

// Produces no character messages; it only reports whether the message is a key-down.
BOOL TranslateMessage(const MSG* pMsg) { return pMsg->message == WM_KEYDOWN ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* pMsg) {
    return Deliver(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
}

// Removes the whole keyboard range, then the whole mouse range. Posted commands and other messages
// stay queued.
void DiscardQueuedInput() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    // Keys the user typed ahead wait with the observer, not in the queue.
    if (g_pObserver != nullptr) g_pObserver->OnInputDiscarded();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }

void Sleep(DWORD dwMilliseconds) {
    // Splits the milliseconds, so 2500 gives 2 s and 500000000 ns. nanosleep writes the time still
    // remaining back into `wait`, so an interrupted sleep resumes for only what is left.
    struct timespec wait = {static_cast<time_t>(dwMilliseconds / 1000),
                            static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

int MessageBoxA(HWND, LPCSTR pszText, LPCSTR pszCaption, UINT uType) {
    // With an observer installed, the observer answers and nothing is printed. Otherwise both
    // strings are converted from the code page to UTF-8, the given bytes are printed when
    // conversion reports failure, and IDOK is returned whatever buttons uType asks for.
    if (g_pObserver != nullptr) return g_pObserver->OnMessageBox(pszText, pszCaption, uType);
    std::string strText;
    std::string strCaption;
    if (!CodePageToUtf8(pszText != nullptr ? pszText : "", strText)) strText = pszText;
    if (pszCaption != nullptr && !CodePageToUtf8(pszCaption, strCaption)) strCaption = pszCaption;
    std::fprintf(stderr, "[%s] %s\n", strCaption.c_str(), strText.c_str());
    return IDOK;
}
