// A library planted beside a program under the name of one that the program
// might load (a downloads folder lets anyone do that). Whenever Windows runs
// it, it leaves the file "planted-library-ran" beside itself. It exports what
// a program importing the common controls or bcrypt asks of them, so that
// such a program starts with it.
#include <windows.h>

#include <cstring>

namespace {

void LeaveMark(HINSTANCE hInstance) {
    char szPath[MAX_PATH];
    const DWORD n = GetModuleFileNameA(hInstance, szPath, MAX_PATH);
    const char kMark[] = "planted-library-ran";
    if (n == 0 || n >= MAX_PATH) return;
    char* pszName = std::strrchr(szPath, '\\');
    if (pszName == nullptr || (pszName + 1 - szPath) + sizeof kMark > MAX_PATH) return;
    std::memcpy(pszName + 1, kMark, sizeof kMark);
    const HANDLE hFile = CreateFileA(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) LeaveMark(hInstance);
    return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI InitCommonControlsEx(const void*) { return TRUE; }

// Finds no algorithm (STATUS_NOT_FOUND).
extern "C" __declspec(dllexport) LONG WINAPI BCryptOpenAlgorithmProvider(void**, const wchar_t*, const wchar_t*, ULONG) {
    return static_cast<LONG>(0xC0000225u);
}
