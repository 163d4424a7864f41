/*
 * Parses option values (the amount mode and unsigned numbers), formats a command's messages
 * through CommandReport, and answers the commands' questions about paths. Most of the path helpers
 * work on the text alone and are built on LastSeparator and WithoutTrailingSeparators.
 * WithinFolder is the one that asks the file system: it walks up from the nearest existing part of
 * a path and compares each folder with the given one as a system item.
 */
#include "options.h"

#include "folder_walk.h"
#include "host_files.h"
#include "texts.h"
#include "tool_exit.h"

namespace {

// Scans from the end, so a path of the form a<sep>b<sep>c gives 3, the separator before c; npos
// when there is none.
size_t LastSeparator(const std::string& strPath) {
    for (size_t i = strPath.size(); i > 0; --i) {
        if (IsHostSeparator(strPath[i - 1])) return i - 1;
    }
    return std::string::npos;
}

}  // namespace

// Stops at one character so that a path made only of a separator keeps it; "out" followed by two
// separators gives "out".
std::string WithoutTrailingSeparators(const std::string& strPath) {
    std::string str = strPath;
    while (str.size() > 1 && IsHostSeparator(str.back())) str.pop_back();
    return str;
}

// Matches exactly and is case-sensitive; mode is left as it was on false.
bool ParseAmountMode(const std::string& strValue, AmountMode& mode) {
    if (strValue == "bytes") {
        mode = AMOUNT_BYTES;
    } else if (strValue == "kib") {
        mode = AMOUNT_KIB;
    } else if (strValue == "zero") {
        mode = AMOUNT_ZERO;
    } else {
        return false;
    }
    return true;
}

// Takes digits only, with no sign, spaces or suffix. A 0x or 0X prefix needs at least one digit
// after it ("0x" alone is read as decimal and fails on its 'x'), and nValue is left untouched on
// any failure.
bool ParseUnsigned64(const std::string& strValue, uint64_t& nValue) {
    const bool bHex = strValue.size() > 2 && strValue[0] == '0' && (strValue[1] == 'x' || strValue[1] == 'X');
    const std::string strDigits = bHex ? strValue.substr(2) : strValue;
    if (strDigits.empty()) return false;
    const uint64_t nBase = bHex ? 16 : 10;
    uint64_t n = 0;
    for (char c : strDigits) {
        uint64_t nDigit;
        if (c >= '0' && c <= '9') {
            nDigit = static_cast<uint64_t>(c - '0');
        } else if (bHex && c >= 'a' && c <= 'f') {
            nDigit = static_cast<uint64_t>(c - 'a' + 10);
        } else if (bHex && c >= 'A' && c <= 'F') {
            nDigit = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            return false;
        }
        // Rejects a digit before adding it if it would pass UINT64_MAX: n * base + digit exceeds
        // the maximum exactly when n > (max - digit) / base, so "18446744073709551615" parses and
        // "18446744073709551616" fails on its last digit.
        if (n > (UINT64_MAX - nDigit) / nBase) return false;
        n = n * nBase + nDigit;
    }
    nValue = n;
    return true;
}

bool ParseUnsigned32(const std::string& strValue, uint32_t& nValue) {
    uint64_t n = 0;
    // Goes through the 64-bit parse, so 0x100000000 is rejected as above UINT32_MAX rather than
    // wrapped.
    if (!ParseUnsigned64(strValue, n) || n > UINT32_MAX) return false;
    nValue = static_cast<uint32_t>(n);
    return true;
}

// Every message of the command goes to the error stream with this prefix.
void CommandReport::Message(const std::string& strMessage) const {
    m_err << "updtool: " << m_pszCommand << ": " << strMessage << "\n";
}

int CommandReport::Fail(const std::string& strMessage) const {
    Message(strMessage);
    return TOOL_FAILED;
}

int CommandReport::UsageError(const std::string& strMessage) const {
    Message(strMessage);
    m_err << "usage: " << m_pszUsage << "\n";
    return TOOL_USAGE;
}

// Each problem gets its own prefixed line, followed by a closing line that counts them.
int CommandReport::Refuse(const std::vector<std::string>& problems) const {
    for (const std::string& strProblem : problems) Message(strProblem);
    return Fail("nothing written: " + Counted(problems.size(), "problem", "problems"));
}

// Trailing separators are dropped first, so a folder given with one at its end still yields its
// own name; when no separator is left, the whole text is the component.
std::string LastComponent(const std::string& strPath) {
    const std::string str = WithoutTrailingSeparators(strPath);
    const size_t nSeparator = LastSeparator(str);
    return nSeparator == std::string::npos ? str : str.substr(nSeparator + 1);
}

// Keeps the text up to and including the last separator and joins strName there, so folder
// games<sep>inst gives games<sep> joined with strName; a folder with no separator lies in the
// current folder, so its sibling is strName alone.
std::string BesideFolder(const std::string& strFolder, const std::string& strName) {
    const std::string str = WithoutTrailingSeparators(strFolder);
    const std::string strLast = LastComponent(str);
    const size_t nSeparator = LastSeparator(str);
    // ".", ".." and drive-relative names have no parent in their text: ask the system.
    if (strLast == "." || strLast == ".." || strLast.empty() || IsHostSeparator(strLast[0]) ||
        (nSeparator == std::string::npos && str.find(':') != std::string::npos)) {
        // For these cases the parent is spelled as ".." under the folder itself and left to the
        // system to resolve: a last name of "." or "..", an empty or separator-only root, or a
        // drive-relative path with a colon and no separator.
        return JoinHostPath(JoinHostPath(str, ".."), strName);
    }
    if (nSeparator == std::string::npos) return strName;
    return JoinHostPath(str.substr(0, nSeparator + 1), strName);
}

// The parent is the text up to and including the last separator, or "." when there is none; both
// sides lose trailing separators before an exact comparison, so out<sep>x.dat is directly in
// out<sep>, but another spelling or case of the same folder is not.
bool DirectlyInFolder(const std::string& strFile, const std::string& strFolder) {
    const size_t nSeparator = LastSeparator(strFile);
    const std::string strParent = nSeparator == std::string::npos ? "." : strFile.substr(0, nSeparator + 1);
    return WithoutTrailingSeparators(strParent) == WithoutTrailingSeparators(strFolder);
}

bool WithinFolder(const std::string& strPath, const std::string& strFolder) {
    // The nearest part of the path that exists stands for what is not made yet.
    std::string str = WithoutTrailingSeparators(strPath);
    // Each missing step drops the last component; if no separator remains, the current folder "."
    // stands in.
    while (KindOfPath(str) == ITEM_MISSING) {
        const size_t nSeparator = LastSeparator(str);
        if (nSeparator == std::string::npos) {
            str = ".";
            break;
        }
        str = WithoutTrailingSeparators(str.substr(0, nSeparator + 1));
    }
    std::string strCurrent;
    // A path the system cannot make full gives false.
    if (!FullHostPath(str, strCurrent)) return false;
    // Up through the parents until the root, which is its own parent.
    for (;;) {
        if (SameHostItem(strCurrent, strFolder)) return true;
        std::string strParent;
        // Stops with false when no parent can be resolved or the parent is the current folder
        // itself, as at a root; strFolder is compared at every step, the starting folder included.
        if (!FullHostPath(JoinHostPath(strCurrent, ".."), strParent) || strParent == strCurrent ||
            SameHostItem(strParent, strCurrent)) {
            return false;
        }
        strCurrent = strParent;
    }
}
