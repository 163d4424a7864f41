// The program's texts (bytes in the system code page) as the terminal shows
// them: wide characters of the terminal's character set, measured in cells.
// Needs the terminal's locale in LC_CTYPE.
#pragma once

#include <string>
#include <vector>

// The text in wide characters. A byte the code page cannot convert, or a
// character the terminal's character set cannot show, becomes '?', so a text
// is never cut short; line feeds stay.
std::wstring TerminalText(const std::string& strCodePage);

// Whether the terminal shows strCodePage without any '?' of TerminalText.
bool TerminalCanShow(const std::string& strCodePage);

// Cells a text takes on the terminal (a full-width character takes two).
int CellWidth(const std::wstring& str);

// The longest start of str that takes at most nCells cells.
std::wstring ClipToCells(const std::wstring& str, int nCells);

// str as lines: cut at its line feeds and wherever a line would take more
// than nCells cells (Japanese has no spaces to break at).
std::vector<std::wstring> WrapToCells(const std::wstring& str, int nCells);
