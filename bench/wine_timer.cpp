// Times one copy under Wine for bench/wine, from inside the prefix:
//
//   wine_timer update UPDATE_EXE RESULT_FILE
//       runs Update.exe as a user would (OK to the confirmation, OK to the
//       result) and times its progress dialog, from the moment it shows to
//       the moment it is gone: the copy the user waits for.
//   wine_timer xcopy SOURCE DEST RESULT_FILE
//       times Wine's own "xcopy /E /I /Y SOURCE DEST", start to end of the
//       process, and then the same with every file it made flushed to the
//       disk (FlushFileBuffers of each): the promise the updater keeps.
//
// RESULT_FILE gets "key: value" lines (seconds, for xcopy also flushed: the
// seconds with the flush, and for update the result message in UTF-8).
// Exit status 0 when the run went as planned.
#include <cstdio>
#include <string>

#include "program.h"

namespace {

// How often the dialog is looked for: often enough that the time is read
// within about a millisecond, rarely enough to leave the program the CPU.
const DWORD kPollMs = 1;

double Seconds() {
    static LARGE_INTEGER s_frequency = {};
    if (s_frequency.QuadPart == 0) QueryPerformanceFrequency(&s_frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(s_frequency.QuadPart);
}

// The program's text as one line of UTF-8.
std::string ToUtf8(const std::string& strSjis) {
    std::string strOut = e2e::Utf8(strSjis);
    for (char& c : strOut) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return strOut;
}

// Written by the program rather than printed: Wine's console may mangle text.
bool WriteResult(const std::string& strPath, const std::string& strText) {
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    return std::fclose(pFile) == 0 && bOk;
}

int Fail(const std::string& strResultFile, const std::string& strWhy) {
    WriteResult(strResultFile, "error: " + strWhy + "\n");
    std::fprintf(stderr, "wine_timer: %s\n", strWhy.c_str());
    return 1;
}

int TimeUpdate(const std::string& strExe, const std::string& strResultFile) {
    e2e::Program program;
    const std::string strFolder = strExe.substr(0, strExe.find_last_of('\\') + 1);
    testing::AssertionResult result = program.Start(strExe, strFolder);
    if (!result) return Fail(strResultFile, result.message());
    HWND hConfirm = nullptr;
    if (!(result = program.WaitFor(e2e::Dialog::Confirm, &hConfirm))) return Fail(strResultFile, result.message());
    if (!(result = e2e::Click(hConfirm, IDOK))) return Fail(strResultFile, result.message());

    // Looked for without the wait's own pause, so that it is seen as it shows.
    HWND hProgress = nullptr;
    const double dAsked = Seconds();
    while (!program.WaitFor(e2e::Dialog::Progress, &hProgress, 0)) {
        if (!program.Running() || Seconds() - dAsked > e2e::kWaitMs / 1000.0) {
            return Fail(strResultFile, "no progress dialog showed");
        }
        Sleep(kPollMs);
    }
    const double dShown = Seconds();
    while (IsWindow(hProgress)) Sleep(kPollMs);
    const double dGone = Seconds();

    HWND hBox = nullptr;
    if (!(result = program.WaitFor(e2e::Dialog::MessageBox, &hBox))) return Fail(strResultFile, result.message());
    std::string strMessage;
    if (!(result = e2e::ControlText(hBox, e2e::kIdMessageBoxText, &strMessage))) {
        return Fail(strResultFile, result.message());
    }
    if (!(result = e2e::Click(hBox, IDOK))) return Fail(strResultFile, result.message());
    if (!(result = program.WaitForExit())) return Fail(strResultFile, result.message());

    char szSeconds[64];
    std::snprintf(szSeconds, sizeof szSeconds, "%.6f", dGone - dShown);
    const std::string strText = std::string("seconds: ") + szSeconds + "\nmessage: " + ToUtf8(strMessage) + "\n";
    return WriteResult(strResultFile, strText) ? 0 : 1;
}

// Flushes every file below strFolder (no final backslash) to the disk; false
// at the first that cannot be opened or flushed.
bool FlushTree(const std::string& strFolder) {
    WIN32_FIND_DATAA found;
    const HANDLE hFind = FindFirstFileA((strFolder + "\\*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE) return false;
    bool bAll = true;
    do {
        const std::string strName = found.cFileName;
        if (strName == "." || strName == "..") continue;
        const std::string strPath = strFolder + "\\" + strName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            bAll = FlushTree(strPath);
            continue;
        }
        const HANDLE hFile = CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
        bAll = hFile != INVALID_HANDLE_VALUE && FlushFileBuffers(hFile);
        if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
    } while (bAll && FindNextFileA(hFind, &found));
    FindClose(hFind);
    return bAll;
}

int TimeXcopy(const std::string& strSource, const std::string& strDest, const std::string& strResultFile) {
    std::string strCommandLine = "xcopy.exe /E /I /Y \"" + strSource + "\" \"" + strDest + "\"";
    // Its list of copied files goes nowhere, as a console would only slow it.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE hNull = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    if (hNull == INVALID_HANDLE_VALUE) return Fail(strResultFile, "cannot open NUL");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hNull;
    startup.hStdOutput = hNull;
    startup.hStdError = hNull;
    PROCESS_INFORMATION info = {};
    const double dStart = Seconds();
    if (!CreateProcessA(nullptr, &strCommandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(hNull);
        return Fail(strResultFile, "cannot start xcopy (error " + std::to_string(GetLastError()) + ")");
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    const double dEnd = Seconds();
    DWORD dwCode = 1;
    GetExitCodeProcess(info.hProcess, &dwCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(hNull);
    if (dwCode != 0) return Fail(strResultFile, "xcopy ended with exit code " + std::to_string(dwCode));
    if (!FlushTree(strDest)) return Fail(strResultFile, "the copied files cannot be flushed");
    const double dFlushed = Seconds();
    char szSeconds[128];
    std::snprintf(szSeconds, sizeof szSeconds, "seconds: %.6f\nflushed: %.6f\n", dEnd - dStart, dFlushed - dStart);
    return WriteResult(strResultFile, szSeconds) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string strMode = argc > 1 ? argv[1] : "";
    if (strMode == "update" && argc == 4) return TimeUpdate(argv[2], argv[3]);
    if (strMode == "xcopy" && argc == 5) return TimeXcopy(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: wine_timer update UPDATE_EXE RESULT_FILE\n"
                 "       wine_timer xcopy SOURCE DEST RESULT_FILE\n");
    return 2;
}
