#include "terminal_session.h"

#include <poll.h>
#include <unistd.h>

namespace {

const int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t g_bStopRequested = 0;

void OnStopSignal(int) { g_bStopRequested = 1; }

// How long a wait for a key may miss a stop request that came just before it.
const int kWaitSliceMs = 100;

// After a read that found nothing: whether the terminal has hung up.
bool TerminalGone() {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

TerminalSession::TerminalSession() : m_pScreen(newterm(nullptr, stdout, stdin)) {
    if (m_pScreen == nullptr) return;
    set_term(m_pScreen);
    raw();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    // A lone Escape is Cancel: wait only briefly for the rest of a sequence,
    // as the copy stands still while we wait.
    set_escdelay(25);
    // In place of ncurses' own handlers, which end the process at once and
    // would leave a copy half made and the manifest without what was installed.
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &m_previous[i]);
}

TerminalSession::~TerminalSession() {
    if (m_pScreen == nullptr) return;
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &m_previous[i], nullptr);
    endwin();
    delscreen(m_pScreen);
}

int TerminalSession::ReadKey(bool bWait) {
    if (!bWait) {
        if (g_bStopRequested && !m_bStopSeen) {
            m_bStopSeen = true;
            return KEY_STOP_REQUEST;
        }
        nodelay(stdscr, TRUE);
        return getch();
    }
    // Waits in slices, so that a stop request is seen even when it came
    // between the look at the flag and the read.
    timeout(kWaitSliceMs);
    for (;;) {
        if (g_bStopRequested) {
            m_bStopSeen = true;
            return KEY_STOP_REQUEST;
        }
        const int nKey = getch();
        if (nKey != ERR) return nKey;
        if (!g_bStopRequested && TerminalGone()) return ERR;
    }
}

void TerminalSession::DiscardPendingKeys() { flushinp(); }
