// A progress bar for long commands on a terminal's standard error: a bar, the
// share done, items and bytes against their totals, redrawn in place with a
// carriage return. Nothing at all is written when it is not shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

class ProgressBar {
public:
    // pszLabel names the work ("zip", "compare"); pszItem and pszItems the
    // things counted ("file", "files").
    ProgressBar(std::ostream& err, bool bShown, const char* pszLabel, uint64_t nTotalItems, uint64_t nTotalBytes,
                const char* pszItem = "file", const char* pszItems = "files");
    // A bar left before its end (the command failed) ends its line, unfilled.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws when the line would change, at most ten times a second.
    void Update(uint64_t nItems, uint64_t nBytes);
    // The full bar with both totals, and the end of its line.
    void Finish();

private:
    void Draw(uint64_t nItems, uint64_t nBytes);

    std::ostream& m_err;
    bool m_bShown;
    std::string m_strLabel;
    uint64_t m_nTotalItems;
    uint64_t m_nTotalBytes;
    const char* m_pszItem;
    const char* m_pszItems;
    std::string m_strLast;
    std::chrono::steady_clock::time_point m_lastDrawn;
    bool m_bFinished = false;
};

// The line for a state, without its carriage return, e.g.
// "zip      [##########----------]  50%  2/4 files  1.5/3.0 MiB".
std::string ProgressLine(const std::string& strLabel, uint64_t nItems, uint64_t nTotalItems, uint64_t nBytes,
                         uint64_t nTotalBytes, const char* pszItem, const char* pszItems);
