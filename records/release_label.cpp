/*
 * Checks and formats release labels and numbers for the catalog and the installed release record.
 * A label is checked byte by byte as UTF-8 with no C0, DEL or C1 control, and stored as 64 bytes
 * with NUL padding. Reading undoes storing: the text runs to the first NUL, and every byte after
 * it must be NUL. A number that follows the major.minor.patch layout is printed as such; any other
 * number is printed as itself.
 */
#include "release_label.h"

#include <cstdint>
#include <cstring>

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceAt(const std::string& s, size_t i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t nCode;
    // ASCII is one byte. A lead byte of 0xC0, 0xC1, 0xF5 or above, or a lone continuation byte
    // 0x80 to 0xBF, falls to the else branch and is rejected.
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        nCode = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        nCode = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        nCode = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is rejected, not read past it.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const uint8_t t = static_cast<uint8_t>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        // Each continuation byte adds 6 bits. For example, E2 82 AC gives 0x2 << 12 | 0x2 << 6 |
        // 0x2C = 0x20AC.
        nCode = (nCode << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    if ((n == 3 && nCode < 0x800) || (n == 4 && (nCode < 0x10000 || nCode > 0x10FFFF))) return 0;
    if (nCode >= 0xD800 && nCode <= 0xDFFF) return 0;
    return n;
}

// Whether a number reads as major << 32 | minor << 16 | patch: a major part
// past 16 bits is no version anyone numbered.
bool FollowsLayout(unsigned long long nRelease) { return (nRelease >> 48) == 0; }

}  // namespace

const char* ReleaseLabelProblem(const std::string& strLabel) {
    if (strLabel.empty()) return "the label is empty";
    if (strLabel.size() > RELEASE_LABEL_SIZE) return "the label is longer than 64 bytes";
    for (size_t i = 0; i < strLabel.size();) {
        const uint8_t c = static_cast<uint8_t>(strLabel[i]);
        // This catches C0 controls and DEL, which are single bytes. UTF-8 lead bytes are all 0xC2
        // or above, so they pass on to the sequence check.
        if (c < 0x20 || c == 0x7F) return "the label holds a control byte";
        const size_t n = Utf8SequenceAt(strLabel, i);
        if (n == 0) return "the label is not UTF-8";
        // C1 controls, U+0080 to U+009F, are control bytes in UTF-8 text too.
        if (n == 2 && c == 0xC2 && static_cast<uint8_t>(strLabel[i + 1]) < 0xA0) {
            return "the label holds a control byte";
        }
        i += n;
    }
    return nullptr;
}

bool ReadReleaseLabel(const char* p, std::string& strLabel, std::string& strWhy) {
    const void* pNul = std::memchr(p, '\0', RELEASE_LABEL_SIZE);
    // With no NUL in the 64 bytes, the whole field is text and the padding loop below runs zero
    // times.
    const size_t n = pNul == nullptr ? RELEASE_LABEL_SIZE : static_cast<size_t>(static_cast<const char*>(pNul) - p);
    // For example, "1.1.0", a NUL, then an 'x' at byte 10 fails here, so a stored label has
    // exactly one reading.
    for (size_t i = n; i < RELEASE_LABEL_SIZE; ++i) {
        if (p[i] != '\0') {
            strWhy = "the label's padding is not all NUL";
            return false;
        }
    }
    strLabel.assign(p, n);
    if (const char* pszProblem = ReleaseLabelProblem(strLabel)) {
        strWhy = pszProblem;
        return false;
    }
    return true;
}

void AppendReleaseLabel(std::string& strOut, const std::string& strLabel) {
    strOut += strLabel;
    // The label must be at most 64 bytes, as ReleaseLabelProblem requires; the rest of the 64 is
    // filled with NULs.
    strOut.append(RELEASE_LABEL_SIZE - strLabel.size(), '\0');
}

std::string DescribeRelease(const std::string& strLabel, unsigned long long nRelease) {
    return strLabel + " (release " + std::to_string(nRelease) + ")";
}

std::string ReleaseNumberText(unsigned long long nRelease) {
    if (!FollowsLayout(nRelease)) return std::to_string(nRelease);
    // For example, 4295032832 is 1 << 32 | 1 << 16, which gives "1.1.0".
    return std::to_string(nRelease >> 32) + "." + std::to_string((nRelease >> 16) & 0xFFFF) + "." +
           std::to_string(nRelease & 0xFFFF);
}

std::string DescribeReleaseNumber(unsigned long long nRelease) {
    if (!FollowsLayout(nRelease)) return "release " + std::to_string(nRelease);
    return DescribeRelease(ReleaseNumberText(nRelease), nRelease);
}

std::string DescribeAppliesFrom(unsigned long long nAppliesFrom) {
    // Zero stands for no lower bound, so it is never printed as "0.0.0".
    return nAppliesFrom == 0 ? std::string("any release") : DescribeReleaseNumber(nAppliesFrom);
}
