// Input that the user gave while the program was busy: keys and clicks
// queued for the thread, which the next dialog would otherwise take as its
// answer. One implementation over Win32 (platform/win32), one over the POSIX
// window services, which also drops what the user played by an observer has
// typed ahead.
#pragma once

// Discards the keyboard and mouse input queued for this thread, so that a
// dialog shown next is answered only by input given once it shows. Other
// messages (commands, sent messages) are left as they are.
void DiscardQueuedInput();
