// The program's face on a terminal: runs the program with its dialogs and
// message boxes on this process's terminal.
#pragma once

// Runs pfnProgram with the terminal as its user and returns its result. When
// there is no usable terminal it does not run it: it says why in one line on
// standard error and returns nNotRun, so that nothing is changed.
int RunOnTerminal(int (*pfnProgram)(), int nNotRun);
