/*
 * Checks the terminal and opens a session on it. It then runs the program with a terminal observer
 * showing its dialogs, and puts the previous observer back afterwards. A failure before the run
 * prints why and returns nNotRun.
 */
#include "terminal_front_end.h"

#include <cstdio>
#include <string>

#include "terminal_check.h"
#include "terminal_observer.h"
#include "terminal_session.h"
#include "window_posix.h"

int RunOnTerminal(int (*pfnProgram)(), int nNotRun) {
    std::string strWhy;
    if (!CanUseTerminal(strWhy)) {
        std::fprintf(stderr, "Update: %s; nothing was changed\n", strWhy.c_str());
        return nNotRun;
    }
    TerminalSession session;
    if (!session.IsOpen()) {
        std::fprintf(stderr, "Update: the terminal could not be set up; nothing was changed\n");
        return nNotRun;
    }
    TerminalObserver observer(session);
    WindowObserver* pPrevious = SetWindowObserver(&observer);
    const int nResult = pfnProgram();
    SetWindowObserver(pPrevious);
    return nResult;
}
