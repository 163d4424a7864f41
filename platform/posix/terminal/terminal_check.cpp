/*
 * Decides whether the dialogs can be shown on this terminal. Both standard streams must be
 * terminals, TERM must name a terminal database entry that can place the cursor, and the locale's
 * character set must show the confirm dialog's caption. The first failing check stops the test and
 * leaves one line for the user in strWhy.
 */
#include "terminal_check.h"

#include <clocale>
#include <cstdlib>
#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include "dialog_template.h"
#include "resource.h"
#include "terminal_text.h"

namespace {

bool DescribesTerminal(const char* pszTerm, std::string& strWhy) {
    int nError = 0;
    // nError is -1 when the database itself is missing; any other failure means the name is
    // unknown.
    if (setupterm(pszTerm, STDOUT_FILENO, &nError) != OK) {
        strWhy = nError == -1 ? "no terminal database was found"
                              : std::string("TERM '") + pszTerm + "' is not a known terminal";
        return false;
    }
    const char* pszMove = tigetstr(const_cast<char*>("cup"));
    // tigetstr gives (char*)-1 for a name that is no string capability and null when the terminal
    // lacks it.
    const bool bCanMove = pszMove != nullptr && pszMove != reinterpret_cast<char*>(-1);
    // Frees the description loaded only for this test.
    del_curterm(cur_term);
    if (!bCanMove) strWhy = std::string("TERM '") + pszTerm + "' cannot place the cursor";
    return bCanMove;
}

}  // namespace

bool CanUseTerminal(std::string& strWhy) {
    // Set first, so LC_CTYPE is the environment's even when a later check fails.
    std::setlocale(LC_CTYPE, "");
    if (!isatty(STDIN_FILENO)) {
        strWhy = "standard input is not a terminal";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        strWhy = "standard output is not a terminal";
        return false;
    }
    const char* pszTerm = std::getenv("TERM");
    if (pszTerm == nullptr || pszTerm[0] == '\0') {
        strWhy = "TERM is not set";
        return false;
    }
    if (!DescribesTerminal(pszTerm, strWhy)) return false;
    // The dialogs' own texts are Japanese: a terminal that would show them
    // as question marks asks the user to confirm what they cannot read.
    if (!TerminalCanShow(FindDialogTemplate(IDD_CONFIRM)->pszCaption)) {
        strWhy = std::string("the terminal's character set (") + nl_langinfo(CODESET) +
                 ") cannot show the program's texts; use a UTF-8 locale such as C.UTF-8";
        return false;
    }
    return true;
}
