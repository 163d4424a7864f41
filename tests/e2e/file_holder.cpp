// Uses a file as a running product would, until it is ended:
//   file_holder open PATH   keeps PATH open for reading, sharing reading and
//                           writing but not its deletion
//   file_holder load PATH   keeps the library PATH loaded
//   file_holder             only runs (its own file is then in use)
// Exit code 1 when the file cannot be opened or loaded.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc == 3 && std::strcmp(__argv[1], "open") == 0) {
        const HANDLE hFile = CreateFileA(__argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) return 1;
    } else if (__argc == 3 && std::strcmp(__argv[1], "load") == 0) {
        if (LoadLibraryA(__argv[2]) == nullptr) return 1;
    } else if (__argc != 1) {
        return 2;
    }
    Sleep(INFINITE);
    return 0;
}
