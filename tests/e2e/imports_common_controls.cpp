// A program that imports the common controls as Update.exe once did: the
// control case that shows a planted library would run in a program that
// imports it, so that its absence in Update.exe's run means something.
#include <windows.h>
#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    return InitCommonControlsEx(&controls) ? 0 : 1;
}
