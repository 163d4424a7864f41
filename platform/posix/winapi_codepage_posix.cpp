// GetACP and GetCPInfo, and the path conversions that follow the code page.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "code_page_bytes.h"
#include "native_path_posix.h"
#include "winapi.h"

namespace {

struct LocaleCodePage {
    const char* pszPrefix;  // language, or language_TERRITORY
    UINT nCodePage;
};

// Longer prefixes first: zh_TW must win over zh.
const LocaleCodePage kLocales[] = {
    {"zh_TW", 950}, {"zh_HK", 950}, {"zh_MO", 950}, {"zh", 936}, {"ja", 932}, {"ko", 949},
    {"th", 874},    {"cs", 1250},   {"hu", 1250},   {"pl", 1250}, {"ro", 1250}, {"sk", 1250},
    {"sl", 1250},   {"hr", 1250},   {"sq", 1250},   {"ru", 1251}, {"uk", 1251}, {"be", 1251},
    {"bg", 1251},   {"mk", 1251},   {"sr", 1251},   {"el", 1253}, {"tr", 1254}, {"az", 1254},
    {"he", 1255},   {"ar", 1256},   {"fa", 1256},   {"ur", 1256}, {"lt", 1257}, {"lv", 1257},
    {"et", 1257},   {"vi", 1258},
};

const char* LocaleName() {
    for (const char* pszVar : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* pszValue = std::getenv(pszVar);
        if (pszValue != nullptr && pszValue[0] != '\0') return pszValue;
    }
    return "";
}

}  // namespace

std::string CodePageCharset(UINT nCodePage) {
    switch (nCodePage) {
        case 950: return "BIG5";
        case 1361: return "JOHAB";
        case 65001: return "UTF-8";
        default:
            if (nCodePage >= 28591 && nCodePage <= 28605) {
                return "ISO-8859-" + std::to_string(nCodePage - 28590);
            }
            return "CP" + std::to_string(nCodePage);
    }
}

UINT CodePageOfLocale(const char* pszLocale) {
    if (pszLocale[0] == '\0' || std::strcmp(pszLocale, "C") == 0 ||
        std::strncmp(pszLocale, "C.", 2) == 0 || std::strcmp(pszLocale, "POSIX") == 0) {
        return 932;
    }
    for (const LocaleCodePage& entry : kLocales) {
        const size_t n = std::strlen(entry.pszPrefix);
        const char cNext = pszLocale[n];
        if (std::strncmp(pszLocale, entry.pszPrefix, n) == 0 &&
            (cNext == '\0' || cNext == '_' || cNext == '.' || cNext == '@')) {
            return entry.nCodePage;
        }
    }
    return 1252;
}

namespace {

bool IsKnownSingleByte(UINT nCodePage) {
    return nCodePage == 437 || nCodePage == 850 || nCodePage == 874 ||
           (nCodePage >= 1250 && nCodePage <= 1258) || (nCodePage >= 28591 && nCodePage <= 28605);
}

// Opening a converter costs more than converting a path, and every file
// operation converts one: the few in use are kept open until the process ends
// (the program has one thread).
class ConverterCache {
public:
    ~ConverterCache() {
        for (const Cached& cached : m_cached) iconv_close(cached.cd);
    }
    iconv_t Get(const char* pszTo, const char* pszFrom) {
        for (const Cached& cached : m_cached) {
            if (cached.strTo == pszTo && cached.strFrom == pszFrom) return cached.cd;
        }
        iconv_t cd = iconv_open(pszTo, pszFrom);
        if (cd != reinterpret_cast<iconv_t>(-1)) m_cached.push_back(Cached{pszTo, pszFrom, cd});
        return cd;
    }

private:
    struct Cached {
        std::string strTo;
        std::string strFrom;
        iconv_t cd;
    };
    std::vector<Cached> m_cached;
};

iconv_t Converter(const char* pszTo, const char* pszFrom) {
    static ConverterCache s_cache;
    return s_cache.Get(pszTo, pszFrom);
}

bool Convert(const char* pszTo, const char* pszFrom, const std::string& strIn,
             std::string& strOut) {
    iconv_t cd = Converter(pszTo, pszFrom);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Back to the initial state, whatever the last conversion left.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    strOut.assign(strIn.size() * 4 + 4, '\0');
    char* pIn = const_cast<char*>(strIn.data());
    size_t nIn = strIn.size();
    char* pOut = &strOut[0];
    size_t nOut = strOut.size();
    const bool bOk = iconv(cd, &pIn, &nIn, &pOut, &nOut) != static_cast<size_t>(-1) &&
                     iconv(cd, nullptr, nullptr, &pOut, &nOut) != static_cast<size_t>(-1);
    if (!bOk) return false;
    strOut.resize(strOut.size() - nOut);
    return true;
}

// The system code page of this process, as the services see it: they know
// the double-byte code pages by the program's own tables, any other as single bytes.
const CodePageBytes& SystemCodePage() {
    static CodePageBytes bytes = [] {
        CodePageBytes b;
        DescribeBuiltInCodePage(GetACP(), b);
        return b;
    }();
    return bytes;
}

bool IsAscii(const std::string& str) {
    for (const char c : str) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Whether iconv converts the system code page's bytes 1 to 0x7F to the same
// characters and back (not every charset does: one takes 0x5C for the won
// sign): names of those bytes alone then need no conversion.
bool AsciiIsItself() {
    static const bool s_bItself = [] {
        std::string strAscii;
        for (int c = 1; c < 0x80; ++c) strAscii += static_cast<char>(c);
        const std::string strCharset = CodePageCharset(SystemCodePage().nCodePage);
        std::string strUtf8;
        std::string strBack;
        return Convert("UTF-8", strCharset.c_str(), strAscii, strUtf8) && strUtf8 == strAscii &&
               Convert(strCharset.c_str(), "UTF-8", strAscii, strBack) && strBack == strAscii;
    }();
    return s_bItself;
}

}  // namespace

UINT GetACP() {
    static const UINT nCodePage = CodePageOfLocale(LocaleName());
    return nCodePage;
}

BOOL GetCPInfo(UINT nCodePage, LPCPINFO pInfo) {
    if (nCodePage == CP_ACP) nCodePage = GetACP();
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->DefaultChar[0] = '?';
    if (const BYTE* pRanges = BuiltInLeadByteRanges(nCodePage)) {
        pInfo->MaxCharSize = 2;
        for (int i = 0; i < MAX_LEADBYTES && pRanges[i] != 0; ++i) pInfo->LeadByte[i] = pRanges[i];
        return TRUE;
    }
    if (nCodePage == 65001) {
        pInfo->MaxCharSize = 4;
        return TRUE;
    }
    if (IsKnownSingleByte(nCodePage)) {
        pInfo->MaxCharSize = 1;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

bool ToNativePath(LPCSTR pszPath, std::string& strNative) {
    if (pszPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const CodePageBytes& cp = SystemCodePage();
    std::string strBytes(pszPath);
    bool bAfterLead = false;
    for (char& c : strBytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (bAfterLead && (cp.abClass[b] & BYTE_CLASS_TRAIL)) {
            bAfterLead = false;
            continue;
        }
        bAfterLead = cp.bDoubleByte && (cp.abClass[b] & BYTE_CLASS_LEAD);
        if (c == '\\') c = '/';
    }
    const unsigned char b0 = static_cast<unsigned char>(strBytes.c_str()[0]);
    if (((b0 | 0x20) >= 'a' && (b0 | 0x20) <= 'z') && strBytes.size() >= 2 && strBytes[1] == ':') {
        strBytes.erase(0, 2);
    }
    if (cp.nCodePage == 65001 || (IsAscii(strBytes) && AsciiIsItself())) {
        strNative = strBytes;
        return true;
    }
    // A character that the code page has under two byte forms (932's NEC and
    // IBM duplicates) converts back to one of them: both names would open the
    // same file, so only the form that converts back is taken.
    const std::string strCharset = CodePageCharset(cp.nCodePage);
    std::string strBack;
    if (!Convert("UTF-8", strCharset.c_str(), strBytes, strNative) ||
        !Convert(strCharset.c_str(), "UTF-8", strNative, strBack) || strBack != strBytes) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

bool FromNativePath(const std::string& strNative, std::string& strPath) {
    const UINT nCodePage = SystemCodePage().nCodePage;
    if (nCodePage == 65001 || (IsAscii(strNative) && AsciiIsItself())) {
        strPath = strNative;
    } else {
        // iconv also takes characters that the code page lacks to a look-alike
        // (U+00A5 to the backslash, U+301C to the full-width tilde): such a
        // name would read back as another file, or as another folder.
        const std::string strCharset = CodePageCharset(nCodePage);
        std::string strBack;
        if (!Convert(strCharset.c_str(), "UTF-8", strNative, strPath) ||
            !Convert("UTF-8", strCharset.c_str(), strPath, strBack) || strBack != strNative) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    // No code page used here has 0x2F as the second byte of a character.
    for (char& c : strPath) {
        if (c == '/') c = '\\';
    }
    // Every drive maps to the root; naming one makes the path absolute in
    // Windows' terms as well, as the program requires of an install folder.
    if (!strPath.empty() && strPath[0] == '\\') strPath.insert(0, "C:");
    return true;
}

bool CodePageToUtf8(const std::string& strText, std::string& strUtf8) {
    const UINT nCodePage = SystemCodePage().nCodePage;
    if (nCodePage == 65001) {
        strUtf8 = strText;
        return true;
    }
    return Convert("UTF-8", CodePageCharset(nCodePage).c_str(), strText, strUtf8);
}

bool Utf8ToCodePage(const std::string& strUtf8, std::string& strText) {
    const UINT nCodePage = SystemCodePage().nCodePage;
    if (nCodePage == 65001) {
        strText = strUtf8;
        return true;
    }
    return Convert(CodePageCharset(nCodePage).c_str(), "UTF-8", strUtf8, strText);
}

