// The POSIX process entry: start the program the way Windows starts it, with
// the terminal as its screen and keyboard.
#include "terminal_front_end.h"
#include "winapi.h"

namespace {

int StartProgram() { return WinMain(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOW); }

}  // namespace

int main() { return RunOnTerminal(StartProgram); }
