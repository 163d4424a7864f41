// What a run does while files that it would replace or remove are in use
// by other programs, before it changes anything: attended, it names them in
// a box and checks again when the user retries; unattended, it checks again
// every second for the time that /wait allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"

class CRunLog;

class CInUseWait {
public:
    // szInstallDir ends with a backslash; pszCaption is the boxes' caption.
    CInUseWait(const CommandLine& line, CRunLog& log, const char* szInstallDir, const char* pszCaption);

    // Given the files found in use (relative to the install folder), true
    // when they are to be looked at again: the user pressed Retry, or an
    // unattended wait has time left (a second has then passed). False when
    // the run ends with nothing changed: Code and What then say how.
    bool Again(const std::vector<std::string>& inUse);
    ExitCode Code() const { return m_code; }
    const char* What() const { return m_pszWhat; }

private:
    std::vector<std::string> Absolute(const std::vector<std::string>& inUse) const;
    // "'a', 'b'" in the log's form, or pszNone for none.
    static std::string Listed(const std::vector<std::string>& names, const char* pszNone);

    const CommandLine& m_line;
    CRunLog& m_log;
    std::string m_strInstallDir;
    std::string m_strCaption;
    uint64_t m_nDeadline = 0;  // when an unattended wait ends; 0 before the first look found files in use
    std::vector<std::string> m_lastLogged;
    ExitCode m_code = EXIT_FAILED;
    const char* m_pszWhat = "";
};

// The box's text: the request, at most 10 of the paths and the number of
// the others, then the programs that use them where any are named.
std::string FilesInUseText(const std::vector<std::string>& inUse, const std::vector<std::string>& programs);
