// What the run's log needs of the system, over Win32.
#include "log_services.h"

#include <cstdio>
#include <vector>

namespace {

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
    const int nChars = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, strText.data(), nLength, nullptr, 0);
    if (nChars <= 0) return false;
    std::vector<wchar_t> wide(static_cast<size_t>(nChars));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, strText.data(), nLength, wide.data(), nChars);
    strUtf8 = WideToUtf8(wide.data(), nChars);
    return !strUtf8.empty();
}

std::string SystemErrorText(DWORD dwError) {
    wchar_t* pwszText = nullptr;
    const DWORD nChars = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
        0, reinterpret_cast<wchar_t*>(&pwszText), 0, nullptr);
    if (nChars == 0 || pwszText == nullptr) return "";
    std::string strText = WideToUtf8(pwszText, static_cast<int>(nChars));
    LocalFree(pwszText);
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
    std::snprintf(szText, sizeof szText, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return szText;
}

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }
