#include "terminal_session.h"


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
}

TerminalSession::~TerminalSession() {
    if (m_pScreen == nullptr) return;
    endwin();
    delscreen(m_pScreen);
}

int TerminalSession::ReadKey(bool bWait) {
    nodelay(stdscr, bWait ? FALSE : TRUE);
    return getch();
}
