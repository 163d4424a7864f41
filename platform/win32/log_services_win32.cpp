// What the run's log needs of the system, over Win32.
#include "log_services.h"

#include <cstdio>
#include <vector>

// Holds the handle behind a pointer that the caller owns; OpenLogFile allocates it and only
// CloseLogFile frees it.
struct LogFile {
    HANDLE hFile;
};

LogFile* OpenLogFile(const std::string& strPath) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at
    // the end of the file as it is then. FILE_FLAG_OPEN_REPARSE_POINT opens a
    // link itself rather than what it leads to; it is then refused.
    const HANDLE hFile = CreateFileA(strPath.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // OPEN_ALWAYS makes the file when it is missing, so only a refused open gives null here.
    if (hFile == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD dwError = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(hFile, &info)) {
        dwError = GetLastError();
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        dwError = ERROR_CANT_RESOLVE_FILENAME;
    }
    // The handle is closed before the saved error is set again, so the caller reads why the open
    // was refused and not what CloseHandle left.
    if (dwError != ERROR_SUCCESS) {
        CloseHandle(hFile);
        SetLastError(dwError);
        return nullptr;
    }
    return new LogFile{hFile};
}

// pFile must come from OpenLogFile and not be null; it is used without a check.
bool AppendToLogFile(LogFile* pFile, const std::string& strBytes) {
    const DWORD nBytes = static_cast<DWORD>(strBytes.size());
    DWORD dwWritten = 0;
    if (!WriteFile(pFile->hFile, strBytes.data(), nBytes, &dwWritten, nullptr)) return false;
    // A write that succeeds but moves fewer bytes is still a failure, given ERROR_WRITE_FAULT so
    // the caller has an error to report.
    if (dwWritten == nBytes) return true;
    SetLastError(ERROR_WRITE_FAULT);
    return false;
}

bool CloseLogFile(LogFile* pFile) {
    if (pFile == nullptr) return true;
    // The handle is gone whatever CloseHandle says.
    const BOOL bClosed = CloseHandle(pFile->hFile);
    // Saved before the delete, so the close's own error is what the caller reads.
    const DWORD dwError = GetLastError();
    delete pFile;
    SetLastError(dwError);
    return bClosed != FALSE;
}

// A program with windows has no standard error to say it on.
void ReportLogFailure(const std::string&) {}

namespace {

// With an explicit count no terminator is converted or added; empty input or a failed conversion
// gives an empty string.
std::string WideToUtf8(const wchar_t* pwsz, int nChars) {
    const int nBytes = WideCharToMultiByte(CP_UTF8, 0, pwsz, nChars, nullptr, 0, nullptr, nullptr);
    if (nBytes <= 0) return "";
    std::string strUtf8(static_cast<size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pwsz, nChars, &strUtf8[0], nBytes, nullptr, nullptr);
    return strUtf8;
}

}  // namespace

bool CodePageTextToUtf8(const std::string& strText, std::string& strUtf8) {
    strUtf8.clear();
    if (strText.empty()) return true;
    const int nLength = static_cast<int>(strText.size());
    // MB_ERR_INVALID_CHARS makes bytes that the code page cannot decode fail the count instead of
    // being replaced, so such text gives false.
    const int nChars = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, strText.data(), nLength, nullptr, 0);
    if (nChars <= 0) return false;
    std::vector<wchar_t> wide(static_cast<size_t>(nChars));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, strText.data(), nLength, wide.data(), nChars);
    strUtf8 = WideToUtf8(wide.data(), nChars);
    // A non-empty input that ends up empty means the conversion to UTF-8 failed.
    return !strUtf8.empty();
}

bool Utf8ToCodePageText(const std::string& strUtf8, std::string& strText) {
    strText.clear();
    if (strUtf8.empty()) return true;
    const int nLength = static_cast<int>(strUtf8.size());
    // This first call checks that the input is valid UTF-8, even when the code page is UTF-8 and
    // the text is then kept as it is.
    const int nChars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, strUtf8.data(), nLength, nullptr, 0);
    if (nChars <= 0) return false;
    // The flags below are refused for UTF-8, which needs no conversion.
    if (GetACP() == CP_UTF8) {
        strText = strUtf8;
        return true;
    }
    std::vector<wchar_t> wide(static_cast<size_t>(nChars));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, strUtf8.data(), nLength, wide.data(), nChars);
    // No best fit: a character the code page lacks is no reason to show another.
    BOOL bUsedDefault = FALSE;
    const int nBytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), nChars, nullptr, 0, nullptr,
                                           &bUsedDefault);
    // bUsedDefault is set when a character has no form in the code page; such text is refused
    // rather than shown with the default character.
    if (nBytes <= 0 || bUsedDefault) return false;
    strText.assign(static_cast<size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), nChars, &strText[0], nBytes, nullptr, &bUsedDefault);
    return !bUsedDefault;
}

std::string SystemErrorText(DWORD dwError) {
    wchar_t* pwszText = nullptr;
    const DWORD nChars = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
        0, reinterpret_cast<wchar_t*>(&pwszText), 0, nullptr);
    // nChars counts characters without the terminator; the buffer is allocated by the system and
    // freed with LocalFree below.
    if (nChars == 0 || pwszText == nullptr) return "";
    std::string strText = WideToUtf8(pwszText, static_cast<int>(nChars));
    LocalFree(pwszText);
    // System messages end with a line break; it is cut, and any breaks inside become spaces, so
    // the text stays on one log line.
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' || strText.back() == ' ')) {
        strText.pop_back();
    }
    for (char& c : strText) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return strText;
}

std::string LocalTimestamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char szText[32];
    // The format gives 23 characters, which fit the 32-byte buffer with its terminator.
    std::snprintf(szText, sizeof szText, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return szText;
}

// Counts from system start and does not move when the clock is set, so differences give elapsed
// time.
uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

std::string UserRegistryLocation() { return std::string(); }

// Paths are code-page text here and convert like any other text.
bool ShownPathUtf8(const std::string& strPath, std::string& strUtf8) { return CodePageTextToUtf8(strPath, strUtf8); }
