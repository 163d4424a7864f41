/*
 * On Windows the probe subclasses the progress bar and the status control of a hidden progress
 * dialog. Each control keeps its probe pointer and its original window procedure in window
 * properties. RecordingProc records PBM_SETPOS, WM_SETTEXT and WM_SETREDRAW and then passes every
 * message on unchanged. The destructor restores the original procedures before it destroys the
 * dialog.
 */
#include "winapi.h"
#include "dialogs.h"
#include "resource.h"
#include "support/progress_probe.h"

namespace {

const char kProbeProperty[] = "ProgressProbe";
const char kOriginalProperty[] = "ProgressProbeOriginal";

ProgressProbe* ProbeOf(HWND hCtl) { return static_cast<ProgressProbe*>(GetPropA(hCtl, kProbeProperty)); }

// Sees every message sent to a control before the control does.
LRESULT CALLBACK RecordingProc(HWND hCtl, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The original procedure is read first, so a message still reaches the control even when no
    // probe property is set.
    WNDPROC pfnOriginal = reinterpret_cast<WNDPROC>(GetPropA(hCtl, kOriginalProperty));
    if (ProgressProbe* pProbe = ProbeOf(hCtl)) {
        if (uMsg == PBM_SETPOS) pProbe->RecordPosition(static_cast<int>(wParam));
        if (uMsg == WM_SETTEXT) pProbe->RecordStatus(reinterpret_cast<const char*>(lParam));
        // A wParam of FALSE means painting is turned off; any other value turns it back on.
        if (uMsg == WM_SETREDRAW) pProbe->RecordPainting(hCtl, wParam != FALSE);
    }
    return CallWindowProcA(pfnOriginal, hCtl, uMsg, wParam, lParam);
}

void Subclass(HWND hCtl, ProgressProbe* pProbe) {
    SetPropA(hCtl, kProbeProperty, pProbe);
    // The original procedure must be saved before it is replaced, or RecordingProc would have
    // nothing to forward to.
    SetPropA(hCtl, kOriginalProperty, reinterpret_cast<HANDLE>(GetWindowLongPtrA(hCtl, GWLP_WNDPROC)));
    SetWindowLongPtrA(hCtl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc));
}

void Unsubclass(HWND hCtl) {
    // The original procedure goes back before the properties are removed, because RecordingProc
    // reads the property on every message.
    SetWindowLongPtrA(hCtl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropA(hCtl, kOriginalProperty)));
    RemovePropA(hCtl, kProbeProperty);
    RemovePropA(hCtl, kOriginalProperty);
}

// Messages are dispatched, not just removed, so the dialog and its controls handle whatever
// creation or destruction queued.
void DrainQueue() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace

ProgressProbe::ProgressProbe() {
    // The progress bar class must be registered before a dialog template that uses it can be
    // created.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // The dialog stays hidden, so no painting or input competes with the
    // one message that the copier serves per chunk.
    m_hDlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), nullptr,
                                ProgressDlgProc, 0);
    // If the dialog cannot be created, the probe has no handle, records nothing, and its
    // destructor returns at once.
    if (m_hDlg == nullptr) return;
    Subclass(GetDlgItem(m_hDlg, IDC_PROGRESS), this);
    Subclass(GetDlgItem(m_hDlg, IDC_STATUS), this);
    // Handles what creation queued before the copier starts setting the bar.
    DrainQueue();
}

ProgressProbe::~ProgressProbe() {
    if (m_hDlg == nullptr) return;
    Unsubclass(GetDlgItem(m_hDlg, IDC_PROGRESS));
    Unsubclass(GetDlgItem(m_hDlg, IDC_STATUS));
    DestroyWindow(m_hDlg);
    // Handles the messages that destruction queued, so none is left for a later test.
    DrainQueue();
}

bool ProgressProbe::PlatformPaints() { return true; }
