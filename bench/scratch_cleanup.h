// A benchmark's scratch folder, removed also when SIGINT, SIGTERM or SIGHUP
// cuts the run short. The handler makes async-signal-safe calls only, as the
// signal may land inside malloc: it ends the child named, runs rm -rf on the
// folder and exits with 128 + the signal.
#pragma once

#include <sys/types.h>

// Remembers the folder (a copy of the text) and catches the signals from now on.
void RemoveOnSignal(const char* pszRoot);

// The folder given to RemoveOnSignal; empty before.
const char* ScratchRoot();

// The child process that the handler ends first; 0 for none.
void SetChildOnSignal(pid_t pid);

// The signals' default actions again, for a child that the benchmark forks.
void DefaultSignals();
