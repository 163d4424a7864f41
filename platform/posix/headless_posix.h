// The program run by nobody at a terminal (a deployment tool, a service):
// nothing is drawn and no key is read.
#pragma once

// Runs pfnProgram and returns its result. A stop request (SIGTERM, SIGHUP,
// SIGINT) is Cancel: it is posted to the progress dialog when the copier
// next reports progress, so the run ends as a cancelled one and records what
// it installed. A message box, should one come, is answered with OK.
int RunWithoutTerminal(int (*pfnProgram)());
