// Queued input discarded, over Win32.
#include "input_queue.h"

#include "winapi.h"

// Removes every waiting keyboard message, then every mouse message, until PeekMessage finds none.
void DiscardQueuedInput() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}
