/*
 * On POSIX the probe builds the progress dialog through the window services and listens to it
 * through a window observer. Every progress report goes to RecordPosition, and text changes of the
 * status control go to RecordStatus. The observer is held through m_pPlatform and is unregistered
 * before it is deleted.
 */
#include "dialogs.h"
#include "resource.h"
#include "support/progress_probe.h"
#include "window_posix.h"

namespace {

class ProbeObserver : public WindowObserver {
public:
    explicit ProbeObserver(ProgressProbe& probe) : m_probe(probe) {}
    void OnProgress(HWND, int, int nPosition) override { m_probe.RecordPosition(nPosition); }
    void OnTextChanged(HWND hWnd) override {
        // Only the status control's text is recorded; text changes of other windows are ignored.
        if (hWnd == GetDlgItem(m_probe.Handle(), IDC_STATUS)) {
            char szText[MAX_PATH];
            GetWindowTextA(hWnd, szText, sizeof szText);
            m_probe.RecordStatus(szText);
        }
    }

private:
    ProgressProbe& m_probe;
};

}  // namespace

ProgressProbe::ProgressProbe() {
    m_hDlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDlgProc, 0);
    ProbeObserver* pObserver = new ProbeObserver(*this);
    m_pPlatform = pObserver;
    SetWindowObserver(pObserver);
}

ProgressProbe::~ProgressProbe() {
    // The observer is unregistered before it is deleted, so no callback reaches freed memory.
    SetWindowObserver(nullptr);
    delete static_cast<ProbeObserver*>(m_pPlatform);
    if (IsWindow(m_hDlg)) DestroyWindow(m_hDlg);
    MSG msg;
    // Leftover messages are removed without being dispatched, so none of them reaches a later
    // test.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Here drawing is left to a front end, so a test skips its painting checks.
bool ProgressProbe::PlatformPaints() { return false; }
