// A library that does nothing when loaded: a product's library that a
// running program holds (file_holder load).
#include <windows.h>

extern "C" __declspec(dllexport) int HeldLibraryVersion() { return 1; }
