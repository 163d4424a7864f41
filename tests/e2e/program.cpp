/*
 * Drives a separately started process from outside, through the system's window and process calls.
 * The process's dialogs are found by enumerating top-level windows of the dialog class owned by
 * its process id, then told apart by which of the program's control ids they hold. Texts and the
 * progress position are read by sent messages with a timeout; clicks and keys are posted. A
 * Program keeps the process handle, its id and the set of dialog handles already handed out:
 * WaitFor adds to that set, and WaitForExit counts any dialog outside it as unexpected. Start must
 * come first, since both waits fail on a Program that holds no process.
 */
#include "program.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <vector>

namespace e2e {

namespace {

// Interval between checks in every wait loop here, so a wait can run past its bound by about one
// interval.
const DWORD kPollMs = 25;
// How long a screenshot waits for the window to be painted.
const DWORD kPaintMs = 2000;

// Carries the process id into EnumWindows and the matching windows out of it, through the single
// LPARAM that the callback receives.
struct Search {
    DWORD dwProcessId;
    std::vector<HWND> windows;
};

// "#32770" is the system's class name for dialog boxes, message boxes included; a longer class
// name is cut to fit the 16-byte buffer and so never matches. Always returns TRUE so that every
// top-level window is looked at; controls inside a dialog are not top-level and are never listed.
BOOL CALLBACK CollectVisibleDialog(HWND hWnd, LPARAM lParam) {
    Search& search = *reinterpret_cast<Search*>(lParam);
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    char szClass[16] = "";
    if (dwProcessId == search.dwProcessId && IsWindowVisible(hWnd) &&
        GetClassNameA(hWnd, szClass, sizeof szClass) > 0 && std::string(szClass) == "#32770") {
        search.windows.push_back(hWnd);
    }
    return TRUE;
}

std::vector<HWND> VisibleDialogs(DWORD dwProcessId) {
    Search search{dwProcessId, {}};
    EnumWindows(CollectVisibleDialog, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

// The confirmation dialog's static "よろしいですか？" has the id 0xFFFF too,
// so the program's own controls are looked at first.
Dialog Classify(HWND hDlg) {
    if (GetDlgItem(hDlg, kIdMessage) != nullptr) return Dialog::Confirm;
    if (GetDlgItem(hDlg, kIdProgress) != nullptr) return Dialog::Progress;
    if (GetDlgItem(hDlg, kIdMessageBoxText) != nullptr) return Dialog::MessageBox;
    return Dialog::Other;
}

// Used only in failure messages: the kind and caption, plus a message box's text when ControlText
// can read it within kSendMs; otherwise just the caption.
std::string Describe(HWND hDlg) {
    const Dialog kind = Classify(hDlg);
    std::string strText = std::string(DialogName(kind)) + " captioned \"" + Utf8(Caption(hDlg)) + "\"";
    if (kind == Dialog::MessageBox) {
        std::string strMessage;
        if (ControlText(hDlg, kIdMessageBoxText, &strMessage)) strText += " saying \"" + Utf8(strMessage) + "\"";
    }
    return strText;
}

// Builds a key message's lParam: repeat count 1 in the low word, scan code in bits 16 to 23, and
// for a release bits 30 and 31 (previously down, being released). For example, Enter with scan
// code 0x1C gives 0x001C0001 when pressed and 0xC01C0001 when released.
LPARAM KeyData(UINT nVirtualKey, bool bUp) {
    const UINT nScan = MapVirtualKeyA(nVirtualKey, MAPVK_VK_TO_VSC);
    LPARAM lParam = 1 | static_cast<LPARAM>(nScan << 16);
    if (bUp) lParam |= static_cast<LPARAM>(0xC0000000u);
    return lParam;
}

// Whether every pixel of a part of a bottom-up 24-bit image (given from the
// top) has one colour.
bool IsUniform(const BYTE* pBits, DWORD dwStride, int nImageHeight, const RECT& part) {
    // Every pixel is compared by its three bytes with the first one of the part; an empty part has
    // no pixels and counts as uniform. Row y from the top lies nImageHeight - 1 - y rows into the
    // buffer: with a height of 100, the top row is the last one stored.
    const BYTE* pFirst = nullptr;
    for (int y = part.top; y < part.bottom; ++y) {
        const BYTE* pRow = pBits + dwStride * static_cast<DWORD>(nImageHeight - 1 - y);
        for (int x = part.left; x < part.right; ++x) {
            const BYTE* pPixel = pRow + 3 * x;
            if (pFirst == nullptr) pFirst = pPixel;
            if (pPixel[0] != pFirst[0] || pPixel[1] != pFirst[1] || pPixel[2] != pFirst[2]) return false;
        }
    }
    return true;
}

// Runs on its own thread, because MessageBoxA blocks until the box closes while the caller has to
// find and dismiss it; a null caption makes the system use its default.
DWORD WINAPI OpenProbeBox(LPVOID) {
    MessageBoxA(nullptr, "e2e probe", nullptr, MB_OK);
    return 0;
}

// Stores the first visible window and returns FALSE to end the enumeration there; hidden windows
// are skipped.
BOOL CALLBACK FirstVisible(HWND hWnd, LPARAM lParam) {
    if (!IsWindowVisible(hWnd)) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hWnd;
    return FALSE;
}

}  // namespace

const char* DialogName(Dialog kind) {
    switch (kind) {
        case Dialog::Confirm: return "confirmation dialog";
        case Dialog::Progress: return "progress dialog";
        case Dialog::MessageBox: return "message box";
        case Dialog::Other: return "unknown dialog";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// Before the handle is closed, a process still running is terminated with code 1 and waited for at
// most kWaitMs; a Program never started holds no handle and does nothing.
Program::~Program() {
    if (m_hProcess == nullptr) return;
    if (Running()) {
        TerminateProcess(m_hProcess, 1);
        WaitForSingleObject(m_hProcess, kWaitMs);
    }
    CloseHandle(m_hProcess);
}

// The handle is kept, so WaitForExit can still read the exit code (1) after the kill.
void Program::Kill() {
    if (m_hProcess == nullptr || !Running()) return;
    TerminateProcess(m_hProcess, 1);
    WaitForSingleObject(m_hProcess, kWaitMs);
}

testing::AssertionResult Program::Start(const std::string& strExe, const std::string& strWorkingDir,
                                        const std::string& strArgs) {
    // The path is quoted so that one with spaces stays a single argument. CreateProcessA may write
    // to the command line it is given, hence the writable buffer rather than c_str().
    std::string strCommandLine = "\"" + strExe + "\"" + (strArgs.empty() ? "" : " " + strArgs);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    BOOL bStarted = CreateProcessA(strExe.c_str(), &strCommandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   strWorkingDir.c_str(), &startup, &info);
    // Wine now and then fails a process's start with an internal error (seen
    // once in some thousand starts), before any of the program runs: one more try.
    if (!bStarted && GetLastError() == ERROR_INTERNAL_ERROR) {
        std::fprintf(stderr, "note: %s did not start (error %lu); started once more\n", Utf8(strExe).c_str(),
                     static_cast<unsigned long>(ERROR_INTERNAL_ERROR));
        bStarted = CreateProcessA(strExe.c_str(), &strCommandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  strWorkingDir.c_str(), &startup, &info);
    }
    if (!bStarted) {
        return testing::AssertionFailure() << "cannot start " << Utf8(strExe) << " (error " << GetLastError() << ")";
    }
    // Only the process handle is needed, for the waits and the exit code.
    CloseHandle(info.hThread);
    m_hProcess = info.hProcess;
    m_dwProcessId = info.dwProcessId;
    return testing::AssertionSuccess();
}

bool Program::Suspend(bool bSuspend) {
    // The snapshot holds the threads of every process, so they are filtered by owner id.
    // Suspension is counted per thread: two calls with true need two calls with false before the
    // threads run again.
    const HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return false;
    bool bAll = true;
    size_t nThreads = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore; bMore = Thread32Next(hSnapshot, &entry)) {
        if (entry.th32OwnerProcessID != m_dwProcessId) continue;
        ++nThreads;
        const HANDLE hThread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (hThread == nullptr) {
            bAll = false;
            continue;
        }
        if ((bSuspend ? SuspendThread(hThread) : ResumeThread(hThread)) == static_cast<DWORD>(-1)) bAll = false;
        CloseHandle(hThread);
    }
    CloseHandle(hSnapshot);
    // False also when no thread was found, as for a process that has already ended.
    return bAll && nThreads > 0;
}

bool Program::Running() const {
    // A zero-timeout wait on the process handle times out only while the process has not yet
    // ended.
    return m_hProcess != nullptr && WaitForSingleObject(m_hProcess, 0) == WAIT_TIMEOUT;
}

// Each poll gives back the first visible dialog of the kind not handed out before and marks it as
// seen, so a second WaitFor for the same kind waits for a new window. The subtraction of tick
// counts stays right across their wrap: a start of 0xFFFFFF00 and a now of 0x00000100 give 512 ms.
testing::AssertionResult Program::WaitFor(Dialog kind, HWND* phDlg, DWORD dwMs) {
    *phDlg = nullptr;
    if (m_hProcess == nullptr) return testing::AssertionFailure() << "the program was not started";
    const DWORD dwStart = GetTickCount();
    for (;;) {
        for (HWND hDlg : VisibleDialogs(m_dwProcessId)) {
            if (m_seen.count(hDlg) == 0 && Classify(hDlg) == kind) {
                m_seen.insert(hDlg);
                *phDlg = hDlg;
                return testing::AssertionSuccess();
            }
        }
        if (!Running()) {
            DWORD dwCode = 0;
            GetExitCodeProcess(m_hProcess, &dwCode);
            return testing::AssertionFailure() << "Update.exe ended (exit code " << dwCode << ") while waiting for the "
                                               << DialogName(kind);
        }
        if (GetTickCount() - dwStart >= dwMs) {
            std::string strOthers;
            for (HWND hDlg : VisibleDialogs(m_dwProcessId)) strOthers += "\n  " + Describe(hDlg);
            return testing::AssertionFailure() << "no " << DialogName(kind) << " within " << dwMs << " ms; "
                                               << (strOthers.empty() ? "no dialog of Update.exe was showing"
                                                                     : "showing instead:" + strOthers);
        }
        Sleep(kPollMs);
    }
}

// Every dialog not handed out by WaitFor is recorded and then dismissed with a posted OK, and the
// wait goes on until the process ends. A dialog recorded this way fails the call even when the
// exit code matches, and it is reported ahead of a wrong exit code.
testing::AssertionResult Program::WaitForExit(DWORD dwMs, DWORD dwExpectedCode) {
    if (m_hProcess == nullptr) return testing::AssertionFailure() << "the program was not started";
    const DWORD dwStart = GetTickCount();
    std::string strUnexpected;
    while (Running()) {
        for (HWND hDlg : VisibleDialogs(m_dwProcessId)) {
            if (m_seen.count(hDlg) != 0) continue;
            m_seen.insert(hDlg);
            strUnexpected += "\n  " + Describe(hDlg);
            // Let the program go on to its end, so what it does next shows too.
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        if (GetTickCount() - dwStart >= dwMs) {
            return testing::AssertionFailure() << "Update.exe did not end within " << dwMs << " ms"
                                               << (strUnexpected.empty() ? "" : "; it showed:" + strUnexpected);
        }
        Sleep(kPollMs);
    }
    DWORD dwCode = 0;
    GetExitCodeProcess(m_hProcess, &dwCode);
    if (!strUnexpected.empty()) {
        return testing::AssertionFailure() << "Update.exe showed more before it ended:" << strUnexpected;
    }
    if (dwCode != dwExpectedCode) {
        return testing::AssertionFailure() << "Update.exe ended with exit code " << dwCode << ", not " << dwExpectedCode;
    }
    return testing::AssertionSuccess();
}

std::string Caption(HWND hWnd) {
    char sz[512] = "";
    // A caption longer than 511 characters is cut to fit the buffer.
    const int n = GetWindowTextA(hWnd, sz, sizeof sz);
    return std::string(sz, n > 0 ? static_cast<size_t>(n) : 0);
}

// SendMessageTimeoutA rather than a plain send, so that a program busy in a copy step fails the
// test after kSendMs instead of hanging it.
testing::AssertionResult ControlText(HWND hDlg, int nId, std::string* pstrText) {
    HWND hCtl = GetDlgItem(hDlg, nId);
    if (hCtl == nullptr) return testing::AssertionFailure() << "the dialog has no control " << nId;
    char sz[1024] = "";
    DWORD_PTR dwLength = 0;
    if (!SendMessageTimeoutA(hCtl, WM_GETTEXT, sizeof sz, reinterpret_cast<LPARAM>(sz), SMTO_NORMAL, kSendMs,
                             &dwLength)) {
        return testing::AssertionFailure() << "the program did not answer WM_GETTEXT for control " << nId
                                           << " within " << kSendMs << " ms (error " << GetLastError() << ")";
    }
    // The length is clamped to 1023 so the assign never reads past the buffer.
    pstrText->assign(sz, dwLength < sizeof sz ? dwLength : sizeof sz - 1);
    return testing::AssertionSuccess();
}

testing::AssertionResult ProgressPosition(HWND hDlg, int* pnPosition) {
    HWND hBar = GetDlgItem(hDlg, kIdProgress);
    if (hBar == nullptr) return testing::AssertionFailure() << "the dialog has no progress bar";
    DWORD_PTR dwPosition = 0;
    if (!SendMessageTimeoutA(hBar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kSendMs, &dwPosition)) {
        return testing::AssertionFailure() << "the program did not answer PBM_GETPOS within " << kSendMs
                                           << " ms (error " << GetLastError() << ")";
    }
    *pnPosition = static_cast<int>(dwPosition);
    return testing::AssertionSuccess();
}

// Posted rather than sent, so the caller does not wait inside the program's handler, which may
// itself open a modal loop; lParam carries the button's handle, as a real click's notification
// does.
testing::AssertionResult Click(HWND hDlg, int nId) {
    HWND hButton = GetDlgItem(hDlg, nId);
    if (hButton == nullptr) return testing::AssertionFailure() << "the dialog has no button " << nId;
    if (!PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), reinterpret_cast<LPARAM>(hButton))) {
        return testing::AssertionFailure() << "cannot post the click on button " << nId;
    }
    return testing::AssertionSuccess();
}

// The focused control is read from the GUI state of the dialog's thread, and it is used only when
// it is a child of this dialog, so keys never reach another window of the same thread.
testing::AssertionResult PressKey(HWND hDlg, UINT nVirtualKey) {
    HWND hTarget = hDlg;
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hDlg, nullptr), &gui) && gui.hwndFocus != nullptr &&
        IsChild(hDlg, gui.hwndFocus)) {
        hTarget = gui.hwndFocus;
    }
    if (!PostMessageA(hTarget, WM_KEYDOWN, nVirtualKey, KeyData(nVirtualKey, false)) ||
        !PostMessageA(hTarget, WM_KEYUP, nVirtualKey, KeyData(nVirtualKey, true))) {
        return testing::AssertionFailure() << "cannot post key " << nVirtualKey;
    }
    return testing::AssertionSuccess();
}

// SC_CLOSE is what the close button of the title bar sends.
testing::AssertionResult CloseByTitleBar(HWND hDlg) {
    if (!PostMessageA(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0)) {
        return testing::AssertionFailure() << "cannot post SC_CLOSE";
    }
    return testing::AssertionSuccess();
}

// The events alternate, even indices press and odd ones release: three presses make six events.
testing::AssertionResult TypeKeysAtOnce(HWND hDlg, WORD nVirtualKey, int nTimes) {
    std::vector<INPUT> inputs(2 * static_cast<size_t>(nTimes));
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = nVirtualKey;
        inputs[i].ki.wScan = static_cast<WORD>(MapVirtualKeyA(nVirtualKey, MAPVK_VK_TO_VSC));
        inputs[i].ki.dwFlags = i % 2 == 0 ? 0 : KEYEVENTF_KEYUP;
    }
    // Held first, so that the dialog is still there however long the rest takes.
    HANDLE hThread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(hDlg, nullptr));
    if (hThread == nullptr || SuspendThread(hThread) == static_cast<DWORD>(-1)) {
        if (hThread != nullptr) CloseHandle(hThread);
        return testing::AssertionFailure() << "the dialog's thread cannot be held (error " << GetLastError() << ")";
    }
    // Typed keys go to the foreground window's thread, whatever the caller.
    // Asked again until it is, as the system may refuse while windows change.
    const DWORD dwStart = GetTickCount();
    bool bForeground = false;
    // Ends once the dialog is the foreground window, once it no longer exists (bForeground then
    // stays false and the call fails), or once kWaitMs has passed.
    while (IsWindow(hDlg) && !(bForeground = SetForegroundWindow(hDlg) && GetForegroundWindow() == hDlg) &&
           GetTickCount() - dwStart < kWaitMs) {
        Sleep(kPollMs);
    }
    const UINT nSent = bForeground ? SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) : 0;
    // Read straight after SendInput, before ResumeThread and CloseHandle can overwrite the last
    // error.
    const DWORD dwError = GetLastError();
    ResumeThread(hThread);
    CloseHandle(hThread);
    if (!bForeground) return testing::AssertionFailure() << "the dialog did not become the foreground window";
    if (nSent != inputs.size()) {
        return testing::AssertionFailure() << "only " << nSent << " of " << inputs.size()
                                           << " key events were given (error " << dwError << ")";
    }
    return testing::AssertionSuccess();
}

// The WM_NULL round trip returns only after the window's thread has served it, so the visibility
// count starts once its message loop runs.
testing::AssertionResult StaysShowing(HWND hWnd, DWORD dwMs) {
    DWORD_PTR dwResult = 0;
    if (!SendMessageTimeoutA(hWnd, WM_NULL, 0, 0, SMTO_NORMAL, kSendMs, &dwResult)) {
        if (!IsWindow(hWnd)) return testing::AssertionFailure() << "the window went at once";
        return testing::AssertionFailure() << "the window's thread served no message within " << kSendMs
                                           << " ms (error " << GetLastError() << ")";
    }
    const DWORD dwStart = GetTickCount();
    for (;;) {
        if (!IsWindow(hWnd) || !IsWindowVisible(hWnd)) {
            return testing::AssertionFailure() << "the window went " << GetTickCount() - dwStart
                                               << " ms after its thread served a message";
        }
        if (GetTickCount() - dwStart >= dwMs) return testing::AssertionSuccess();
        Sleep(kPollMs);
    }
}

// The caption is cached in a function-local static after the first success; a failed probe returns
// an empty string and is tried again on the next call.
std::string DefaultMessageBoxCaption() {
    static std::string s_strCaption;
    if (!s_strCaption.empty()) return s_strCaption;
    DWORD dwThreadId = 0;
    HANDLE hThread = CreateThread(nullptr, 0, OpenProbeBox, nullptr, 0, &dwThreadId);
    if (hThread == nullptr) {
        ADD_FAILURE() << "cannot start the thread of the probe message box";
        return std::string();
    }
    HWND hBox = nullptr;
    const DWORD dwStart = GetTickCount();
    while (hBox == nullptr && GetTickCount() - dwStart < kWaitMs) {
        EnumThreadWindows(dwThreadId, FirstVisible, reinterpret_cast<LPARAM>(&hBox));
        if (hBox == nullptr) Sleep(kPollMs);
    }
    if (hBox == nullptr) {
        ADD_FAILURE() << "the probe message box did not show";
    } else {
        s_strCaption = Caption(hBox);
        PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    // A probe thread that has not ended within kWaitMs is terminated, so the call never blocks for
    // longer than that.
    if (WaitForSingleObject(hThread, kWaitMs) != WAIT_OBJECT_0) TerminateThread(hThread, 1);
    CloseHandle(hThread);
    return s_strCaption;
}

// The copy is taken from the screen, so any window lying over hWnd shows in the picture as well.
// The device contexts are released even when the bitmap cannot be made.
void SaveScreenshot(HWND hWnd, const std::string& strName) {
    RECT rect;
    if (!GetWindowRect(hWnd, &rect)) return;
    const int nWidth = rect.right - rect.left;
    const int nHeight = rect.bottom - rect.top;
    if (nWidth <= 0 || nHeight <= 0) return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = nWidth;
    info.bmiHeader.biHeight = nHeight;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC hScreen = GetDC(nullptr);
    HDC hMemory = CreateCompatibleDC(hScreen);
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hMemory, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (hBitmap != nullptr) {
        HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
        // Rows of a 24-bit image are padded to a multiple of 4 bytes: a width of 101 gives 303
        // bytes, stored as 304.
        const DWORD dwStride = (static_cast<DWORD>(nWidth) * 3 + 3) & ~3u;
        const DWORD dwImage = dwStride * static_cast<DWORD>(nHeight);
        // A window just shown may not have painted its inside yet, which is
        // then of one colour: taken again until it shows something, and once
        // more after that so that the other controls catch up.
        RECT client = {0, 0, 0, 0};
        POINT origin = {0, 0};
        GetClientRect(hWnd, &client);
        ClientToScreen(hWnd, &origin);
        // The client area is moved into coordinates relative to the window's top-left corner, then
        // clipped to the image so that IsUniform reads only inside it.
        OffsetRect(&client, origin.x - rect.left, origin.y - rect.top);
        RECT whole = {0, 0, nWidth, nHeight};
        IntersectRect(&client, &client, &whole);
        const DWORD dwStart = GetTickCount();
        // The loop captures first and checks afterwards, so after the first capture that is not
        // uniform it takes one more before stopping; after kPaintMs it stops whatever it has.
        for (bool bPainted = false;;) {
            BitBlt(hMemory, 0, 0, nWidth, nHeight, hScreen, rect.left, rect.top, SRCCOPY | CAPTUREBLT);
            GdiFlush();
            if (bPainted || GetTickCount() - dwStart >= kPaintMs) break;
            bPainted = !IsUniform(static_cast<const BYTE*>(pBits), dwStride, nHeight, client);
            Sleep(kPollMs);
        }
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;  // "BM"
        // The pixels follow the 14-byte file header and the 40-byte info header directly, 54 bytes
        // in, since a 24-bit image has no colour table.
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + dwImage;
        info.bmiHeader.biSizeImage = dwImage;
        std::string strBytes(reinterpret_cast<const char*>(&file), sizeof file);
        strBytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
        strBytes.append(static_cast<const char*>(pBits), dwImage);
        SelectObject(hMemory, hOld);
        DeleteObject(hBitmap);
        HANDLE hFile = CreateFileA((ScreenshotDir() + strName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        // A file that cannot be created or written is skipped without any error.
        if (hFile != INVALID_HANDLE_VALUE) {
            DWORD dwWritten = 0;
            WriteFile(hFile, strBytes.data(), static_cast<DWORD>(strBytes.size()), &dwWritten, nullptr);
            CloseHandle(hFile);
        }
    }
    DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
}

}  // namespace e2e
