// The terminal while the program runs: ncurses set up for dialogs (keys one
// at a time and unechoed, Ctrl-C a key rather than a signal, no cursor) on
// the alternate screen, and the terminal given back as it was at the end.
// A request to stop the process (SIGTERM, SIGHUP when the terminal closes,
// SIGINT from outside) arrives as the key KEY_STOP_REQUEST, so that the run
// ends the way a cancelled one does, with what it installed recorded.
#pragma once

#include <curses.h>
#include <signal.h>

// Beyond every code that ncurses gives a key.
const int KEY_STOP_REQUEST = KEY_MAX + 1;

class TerminalSession {
public:
    // Call only after CanUseTerminal said yes.
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool IsOpen() const { return m_pScreen != nullptr; }

    // The next key as ncurses codes it (KEY_RESIZE after a resize). Without
    // bWait, ERR when none is pending; with it, ERR means the terminal is gone.
    // After a stop request every wait answers KEY_STOP_REQUEST at once, and a
    // look without waiting answers it once.
    int ReadKey(bool bWait);

    // Drops every key typed but not yet read, by the terminal and by ncurses.
    // A stop request is no key: it stays.
    void DiscardPendingKeys();

private:
    SCREEN* m_pScreen;
    bool m_bStopSeen = false;
    struct sigaction m_previous[3];
};
