// One whole update, from the manifests to the rewritten uninstall manifest.
#pragma once

#include "command_line.h"
#include "winapi.h"

// Runs the update with the dialogs of hInstance's resources, as the command
// line asks (every dialog without switches), and returns its exit code
// (exit_codes.h). Attended, every outcome is shown to the user; with a log,
// every step is written to it.
int RunUpdate(HINSTANCE hInstance, const CommandLine& line = CommandLine());
