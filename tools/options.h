// Option values and the messages of one command.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tree.h"

// The value of --amount; false on anything but bytes, kib or zero.
bool ParseAmountMode(const std::string& strValue, AmountMode& mode);

// An unsigned number of 64 or 32 bits, decimal or 0x-prefixed hex.
bool ParseUnsigned64(const std::string& strValue, uint64_t& nValue);
bool ParseUnsigned32(const std::string& strValue, uint32_t& nValue);

// Messages of one command, as "updtool: <command>: <message>".
class CommandReport {
public:
    CommandReport(const char* pszCommand, const char* pszUsage, std::ostream& err)
        : m_pszCommand(pszCommand), m_pszUsage(pszUsage), m_err(err) {}

    void Message(const std::string& strMessage) const;
    int Fail(const std::string& strMessage) const;       // message, then TOOL_FAILED
    int UsageError(const std::string& strMessage) const;  // message and usage, then TOOL_USAGE
    // Each problem, then how many kept the output from being written; TOOL_FAILED.
    int Refuse(const std::vector<std::string>& problems) const;
    const char* Usage() const { return m_pszUsage; }

private:
    const char* m_pszCommand;
    const char* m_pszUsage;
    std::ostream& m_err;
};

// strPath without separators of this system at its end (a root stays one).
std::string WithoutTrailingSeparators(const std::string& strPath);

// The last component of a path, separators of this system ignored at its end.
std::string LastComponent(const std::string& strPath);

// The path of a file named strName in the folder that holds strFolder.
std::string BesideFolder(const std::string& strFolder, const std::string& strName);

// Whether strFile lies directly in strFolder, judged on the text of both.
bool DirectlyInFolder(const std::string& strFile, const std::string& strFolder);

// Whether strPath, existing or not, is strFolder itself or lies anywhere below
// it, judged by the folders on the system so that links and other spellings
// of the same folder count.
bool WithinFolder(const std::string& strPath, const std::string& strFolder);
