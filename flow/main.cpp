#include "codepage.h"
#include "command_line.h"
#include "system_library.h"
#include "update.h"
#include "winapi.h"

namespace {

typedef BOOL(WINAPI* InitCommonControlsExFn)(const INITCOMMONCONTROLSEX*);

// The progress dialog's bar is a common control, whose class Windows
// registers only once asked. The common controls are loaded from the system
// folder rather than imported: Windows looks for an imported library that is
// not one of its known ones in the program's folder first. They stay loaded
// for the whole run, as the class lives in them.
void RegisterProgressBarClass() {
    const HMODULE hControls = LoadSystemLibrary("comctl32.dll");
    if (hControls == nullptr) return;
    const InitCommonControlsExFn pfn = FindFunction<InitCommonControlsExFn>(hControls, "InitCommonControlsEx");
    if (pfn == nullptr) return;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    pfn(&controls);
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR pszCmdLine, int) {
    // Before any library is loaded.
    RestrictLibrarySearch();
    // Fixed for the whole run before any path is looked at.
    LoadActiveCodePage();
    RegisterProgressBarClass();
    const CommandLine line = ParseCommandLine(pszCmdLine);
    const int nCode = RunUpdate(hInstance, line);
    // Without switches the program reports nothing, as it always has.
    return line.bSwitches ? nCode : 0;
}
