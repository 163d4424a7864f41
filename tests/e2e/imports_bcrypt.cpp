// A program that imports bcrypt: the control case that shows a planted
// bcrypt.dll would run in a program that imports it, so that its absence in
// Update.exe's run means something.
#include <windows.h>
#include <bcrypt.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    BCRYPT_ALG_HANDLE hAlgorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return 1;
    BCryptCloseAlgorithmProvider(hAlgorithm, 0);
    return 0;
}
