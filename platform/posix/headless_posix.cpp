/*
 * Runs the program with an observer that turns a stop signal into one Cancel on the progress
 * dialog and answers every message box with OK. The signal handlers and the observer are in place
 * only for the run, and the previous ones are put back after it.
 */
#include "headless_posix.h"

#include <csignal>

#include "window_posix.h"

namespace {

const int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Written only by the handler; volatile sig_atomic_t lets the progress callback see that write.
volatile sig_atomic_t g_bStopRequested = 0;

void OnStopSignal(int) { g_bStopRequested = 1; }

class HeadlessObserver : public WindowObserver {
public:
    void OnProgress(HWND hDlg, int, int) override {
        // Cancel is posted once, however many progress reports follow the stop.
        if (g_bStopRequested && !m_bCancelPosted) {
            m_bCancelPosted = true;
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
        }
    }
    int OnMessageBox(const char*, const char*, UINT) override { return IDOK; }

private:
    bool m_bCancelPosted = false;
};

}  // namespace

int RunWithoutTerminal(int (*pfnProgram)()) {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[3];
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &previous[i]);
    HeadlessObserver observer;
    WindowObserver* pPrevious = SetWindowObserver(&observer);
    const int nResult = pfnProgram();
    SetWindowObserver(pPrevious);
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &previous[i], nullptr);
    return nResult;
}
