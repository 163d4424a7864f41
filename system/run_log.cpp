#include "run_log.h"

#include <cstdio>

#include "log_services.h"

CRunLog::CRunLog() : m_hFile(nullptr) {}

CRunLog::~CRunLog() {
    if (m_hFile != nullptr) CloseHandle(m_hFile);
}

bool CRunLog::Open(const std::string& strPath) {
    const HANDLE hFile = CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    LONG lHigh = 0;
    if (SetFilePointer(hFile, 0, &lHigh, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        CloseHandle(hFile);
        return false;
    }
    if (m_hFile != nullptr) CloseHandle(m_hFile);
    m_hFile = hFile;
    return true;
}

void CRunLog::Write(const std::string& strUtf8) {
    if (m_hFile == nullptr) return;
    const std::string strLine = LocalTimestamp() + " " + strUtf8 + "\n";
    DWORD dwWritten = 0;
    WriteFile(m_hFile, strLine.data(), static_cast<DWORD>(strLine.size()), &dwWritten, nullptr);
}

namespace {

// Control bytes, and with bAll every byte past ASCII, as \xNN: one event, one line.
std::string Escaped(const std::string& strText, bool bAll) {
    std::string strOut;
    for (const char c : strText) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (bAll && b >= 0x80)) {
            char szByte[8];
            std::snprintf(szByte, sizeof szByte, "\\x%02X", b);
            strOut += szByte;
        } else {
            strOut += c;
        }
    }
    return strOut;
}

}  // namespace

std::string CRunLog::Quote(const char* pszText) {
    const std::string strText = pszText != nullptr ? pszText : "";
    std::string strUtf8;
    if (!CodePageTextToUtf8(strText, strUtf8)) return "'" + Escaped(strText, true) + "'";
    return "'" + Escaped(strUtf8, false) + "'";
}

std::string CRunLog::Error(DWORD dwError) {
    const std::string strText = SystemErrorText(dwError);
    return "error " + std::to_string(dwError) + (strText.empty() ? "" : " (" + strText + ")");
}
