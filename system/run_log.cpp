/*
 * Writes the run log's lines through log_services and formats the values that go into them.
 * Failures of the open file are reported once through Failed and never change the caller's course.
 * The quoting helpers turn code page text or paths into UTF-8 and escape bytes that would break a
 * line.
 */
#include "run_log.h"

#include <cstdio>

#include "log_services.h"

CRunLog::CRunLog() : m_pFile(nullptr), m_bFailed(false) {}

CRunLog::~CRunLog() {
    // A close that reports an error means lines may be lost, so it is reported like a failed
    // write, at most once.
    if (!CloseLogFile(m_pFile)) Failed("could not be written whole");
}

bool CRunLog::Open(const std::string& strPath) {
    LogFile* pFile = OpenLogFile(strPath);
    if (pFile == nullptr) {
        const DWORD dwError = GetLastError();
        const char* pszWhy =
            dwError == ERROR_CANT_RESOLVE_FILENAME ? "it is a link, which the log does not follow: " : "";
        ReportLogFailure(std::string("cannot be opened: ") + pszWhy + Error(dwError));
        return false;
    }
    // The earlier file is closed only once the new one is open, so a failed Open keeps the log as
    // it was; the new file's first failure is reported afresh.
    CloseLogFile(m_pFile);
    m_pFile = pFile;
    m_bFailed = false;
    return true;
}

void CRunLog::Write(const std::string& strUtf8) {
    if (m_pFile == nullptr) return;
    // The append may change the last error; it is restored so that a caller logging between a
    // failed call and its GetLastError still reads the call's own error.
    const DWORD dwError = GetLastError();
    if (!AppendToLogFile(m_pFile, LocalTimestamp() + " " + strUtf8 + "\n")) Failed("could not be written");
    SetLastError(dwError);
}

void CRunLog::Failed(const char* pszWhat) {
    if (m_bFailed) return;
    m_bFailed = true;
    ReportLogFailure(std::string(pszWhat) + ": " + Error(GetLastError()));
}

namespace {

// Control bytes, and with bAll every byte past ASCII, as \xNN: one event, one line.
std::string Escaped(const std::string& strText, bool bAll) {
    std::string strOut;
    for (const char c : strText) {
        const unsigned char b = static_cast<unsigned char>(c);
        // DEL and control bytes such as a line end would split one event over lines; with bAll,
        // bytes past ASCII are escaped too, since they are then not UTF-8.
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
    // Text the code page does not define has no UTF-8 form, so its raw bytes are escaped instead,
    // all past ASCII included.
    if (!CodePageTextToUtf8(strText, strUtf8)) return "'" + Escaped(strText, true) + "'";
    return "'" + Escaped(strUtf8, false) + "'";
}

std::string CRunLog::QuotePath(const char* pszPath) {
    std::string strUtf8;
    if (pszPath == nullptr || !ShownPathUtf8(pszPath, strUtf8)) return Quote(pszPath);
    return "'" + Escaped(strUtf8, false) + "'";
}

std::string CRunLog::Error(DWORD dwError) {
    // What an administrator can act on: close the program that holds the file.
    if (dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION) {
        return "error " + std::to_string(dwError) + " (in use by another program)";
    }
    const std::string strText = SystemErrorText(dwError);
    return "error " + std::to_string(dwError) + (strText.empty() ? "" : " (" + strText + ")");
}
