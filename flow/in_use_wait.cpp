/*
 * Decides, each time the caller finds files in use, whether to look again or to end the run with
 * nothing changed. Again writes the list to the log only when it differs from the last list
 * logged. It then either shows a Retry/Cancel box when the UI is full, or sleeps toward a deadline
 * that the first call fixes from /wait's seconds. On a false return it leaves an exit code and a
 * short description for Code and What, so the caller loops: find files in use, call Again, and
 * repeat while it returns true.
 */
#include "in_use_wait.h"

#include <string>

#include "files_in_use.h"
#include "format.h"
#include "input_queue.h"
#include "log_services.h"
#include "run_log.h"
#include "texts.h"
#include "winapi.h"

namespace {

// The box lists this many paths; the rest are counted.
const size_t kShownPaths = 10;
// The longest single sleep of an unattended wait, so the files are checked again at least once a
// second until the deadline.
const DWORD kRecheckMs = 1000;

}  // namespace

std::string FilesInUseText(const std::vector<std::string>& inUse, const std::vector<std::string>& programs) {
    std::string strText = TEXT_FILES_IN_USE "\n";
    for (size_t i = 0; i < inUse.size() && i < kShownPaths; ++i) strText += "\n" + inUse[i];
    if (inUse.size() > kShownPaths) {
        char szMore[64];
        // For example, 13 files in use show 10 paths and the count 3.
        FormatText(szMore, sizeof szMore, TEXT_MORE_FILES_FORMAT, std::to_string(inUse.size() - kShownPaths).c_str());
        strText += std::string("\n") + szMore;
    }
    if (!programs.empty()) {
        strText += "\n\n" TEXT_PROGRAMS_USING;
        for (const std::string& strName : programs) strText += "\n" + strName;
    }
    return strText;
}

CInUseWait::CInUseWait(const CommandLine& line, CRunLog& log, const char* szInstallDir, const char* pszCaption)
    : m_line(line), m_log(log), m_strInstallDir(szInstallDir), m_strCaption(pszCaption) {}

std::vector<std::string> CInUseWait::Absolute(const std::vector<std::string>& inUse) const {
    std::vector<std::string> paths;
    for (const std::string& strPath : inUse) paths.push_back(m_strInstallDir + strPath);
    return paths;
}

std::string CInUseWait::Listed(const std::vector<std::string>& names, const char* pszNone) {
    std::string strList;
    for (const std::string& strName : names) strList += (strList.empty() ? "" : ", ") + CRunLog::Quote(strName.c_str());
    return strList.empty() ? pszNone : strList;
}

bool CInUseWait::Again(const std::vector<std::string>& inUse) {
    const std::vector<std::string> programs = ProgramsUsing(Absolute(inUse));
    const std::string strPrograms = "programs using them: " + Listed(programs, "none named by the system");
    const bool bAttended = m_line.ui == UI_FULL;
    // Set only on the first call, so /wait bounds the whole wait rather than each recheck; with
    // /wait 0 the first unattended call ends the run.
    if (m_nDeadline == 0) m_nDeadline = MonotonicMilliseconds() + uint64_t{m_line.nWaitSeconds} * 1000;
    if (inUse != m_lastLogged) {
        m_lastLogged = inUse;
        m_log.Write("files in use by other programs: " + Listed(inUse, "") + "; " + strPrograms +
                    (bAttended ? "; the user is asked to close them"
                               : "; waiting up to " + std::to_string(m_line.nWaitSeconds) + " s in all"));
    }
    if (bAttended) {
        // Only input given to the box answers it.
        DiscardQueuedInput();
        const std::string strText = FilesInUseText(inUse, programs);
        if (MessageBoxA(nullptr, strText.c_str(), m_strCaption.c_str(), MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY) {
            m_log.Write("files in use: the user retries");
            return true;
        }
        m_code = EXIT_CANCELLED;
        m_pszWhat = "cancelled: files in use, nothing changed";
        return false;
    }
    const uint64_t nNow = MonotonicMilliseconds();
    if (nNow < m_nDeadline) {
        // Sleeps the smaller of the time left and kRecheckMs: with 400 ms left it sleeps 400 ms,
        // and the next call finds the deadline passed.
        Sleep(static_cast<DWORD>(m_nDeadline - nNow < kRecheckMs ? m_nDeadline - nNow : kRecheckMs));
        return true;
    }
    m_log.Write(CRunLog::Quote(TEXT_FILES_STAYED_IN_USE));
    for (const std::string& strPath : Absolute(inUse)) {
        m_log.Write("file " + CRunLog::QuotePath(strPath.c_str()) + ": in use by another program");
    }
    m_log.Write(strPrograms);
    m_code = EXIT_FILES_IN_USE;
    m_pszWhat = "files stayed in use, nothing changed";
    return false;
}
