// Whether this process can show its dialogs on a terminal, and if not, why.
#pragma once

#include <string>

// True when standard input and output are a terminal that TERM describes,
// that can place the cursor, and whose character set shows the program's
// texts. Otherwise false, with strWhy one line for the user. Either way
// LC_CTYPE is then the environment's: the terminal's character set.
bool CanUseTerminal(std::string& strWhy);
