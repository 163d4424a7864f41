/*
 * Turns code-page bytes into wide characters the terminal can show, and measures them in cells.
 * One iconv converter, from the system code page to WCHAR_T, does the conversion. Every character
 * the locale cannot encode, or that has no width, is then replaced by '?'. TerminalText and
 * TerminalCanShow share this path and differ only in which result they return. Clipping and
 * wrapping count one cell per character and two for wide ones.
 */
#include "terminal_text.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <iconv.h>

#include "native_path_posix.h"
#include "winapi.h"

namespace {

// One converter for the run, from the system code page to wide characters.
class WideConverter {
public:
    WideConverter() : m_cd(iconv_open("WCHAR_T", CodePageCharset(GetACP()).c_str())) {}
    ~WideConverter() {
        if (Usable()) iconv_close(m_cd);
    }
    WideConverter(const WideConverter&) = delete;
    WideConverter& operator=(const WideConverter&) = delete;

    // iconv_open answers (iconv_t)-1 when the pair of charsets is unknown.
    bool Usable() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts what it can; each byte that does not convert gives one '?'
    // and sets bLost.
    std::wstring Convert(const std::string& strIn, bool& bLost) {
        std::wstring strOut;
        // Without a converter, every byte becomes '?', so the length is kept.
        if (!Usable()) {
            bLost = !strIn.empty();
            strOut.assign(strIn.size(), L'?');
            return strOut;
        }
        // This resets the shift state left by the previous text.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* pIn = const_cast<char*>(strIn.data());
        size_t nIn = strIn.size();
        while (nIn > 0) {
            wchar_t aChunk[64];
            char* pOut = reinterpret_cast<char*>(aChunk);
            size_t nOut = sizeof aChunk;
            const size_t nResult = iconv(m_cd, &pIn, &nIn, &pOut, &nOut);
            // Whatever converted in this round is kept, even when iconv stopped early.
            strOut.append(aChunk, reinterpret_cast<wchar_t*>(pOut) - aChunk);
            // E2BIG only means the chunk is full, so the loop runs again. Any other error skips
            // one byte as '?' and resets the state, so A, a bad byte and B give "A?B".
            if (nResult == static_cast<size_t>(-1) && errno != E2BIG) {
                strOut += L'?';
                bLost = true;
                ++pIn;
                --nIn;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return strOut;
    }

private:
    iconv_t m_cd;
};

bool Showable(wchar_t c) {
    if (c == L'\n') return true;
    // wcwidth is -1 for control characters and 0 for zero-width ones; both become '?'. The line
    // feed is let through first for that reason.
    if (wcwidth(c) < 1) return false;
    char abBytes[MB_LEN_MAX];
    std::mbstate_t state{};
    // wcrtomb fails when the locale's character set cannot encode c.
    return wcrtomb(abBytes, c, &state) != static_cast<size_t>(-1);
}

// Characters of width 1 or less, the line feed among them, count as one cell.
int Cells(wchar_t c) { return wcwidth(c) > 1 ? 2 : 1; }

}  // namespace

namespace {

std::wstring Convert(const std::string& strCodePage, bool& bLost) {
    // The converter opens on the first call, so the code page and the locale must be settled by
    // then.
    static WideConverter s_converter;
    std::wstring str = s_converter.Convert(strCodePage, bLost);
    for (wchar_t& c : str) {
        if (!Showable(c)) {
            c = L'?';
            bLost = true;
        }
    }
    return str;
}

}  // namespace

std::wstring TerminalText(const std::string& strCodePage) {
    bool bLost = false;
    return Convert(strCodePage, bLost);
}

bool TerminalCanShow(const std::string& strCodePage) {
    bool bLost = false;
    Convert(strCodePage, bLost);
    return !bLost;
}

int CellWidth(const std::wstring& str) {
    int n = 0;
    for (wchar_t c : str) n += Cells(c);
    return n;
}

std::wstring ClipToCells(const std::wstring& str, int nCells) {
    int n = 0;
    size_t i = 0;
    // With "a", a wide character and "b" in 2 cells, the wide one would need 3, so only "a" is
    // kept.
    for (; i < str.size() && n + Cells(str[i]) <= nCells; ++i) n += Cells(str[i]);
    return str.substr(0, i);
}

std::vector<std::wstring> WrapToCells(const std::wstring& str, int nCells) {
    std::vector<std::wstring> lines(1);
    int n = 0;
    for (wchar_t c : str) {
        if (c == L'\n') {
            lines.emplace_back();
            n = 0;
            continue;
        }
        // A character that would overflow starts a new line, unless the current line is empty. A
        // character wider than nCells therefore sits on a line of its own, and the loop always
        // moves on. With nCells 4, "abcdef" gives "abcd" and "ef". Empty input gives one empty
        // line.
        if (n + Cells(c) > nCells && !lines.back().empty()) {
            lines.emplace_back();
            n = 0;
        }
        lines.back() += c;
        n += Cells(c);
    }
    return lines;
}
