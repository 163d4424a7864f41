// The terminal while the program runs: ncurses set up for dialogs (keys one
// at a time and unechoed, Ctrl-C a key rather than a signal, no cursor) on
// the alternate screen, and the terminal given back as it was at the end.
#pragma once

#include <curses.h>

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
    int ReadKey(bool bWait);

private:
    SCREEN* m_pScreen;
};
