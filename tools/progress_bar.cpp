/*
 * Draws a one-line text progress bar on a stream. ProgressLine lays out label, bar, percent, item
 * count and byte amounts. ProgressBar redraws that line in place with a carriage return at most
 * once per 100 ms, and Finish draws the totals and ends the line. The destructor ends a line left
 * unfinished so later output starts on a new one.
 */
#include "progress_bar.h"

#include <cstdio>

namespace {

const int kBarWidth = 24;

// Both amounts in the unit that suits the total.
std::string Amounts(uint64_t nDone, uint64_t nTotal) {
    char sz[64];
    // The unit follows the total: a 50,000-byte total is shown in KiB, so 20,480 of it reads
    // "20/49 KiB".
    if (nTotal < 10 * 1024) {
        std::snprintf(sz, sizeof sz, "%llu/%llu B", static_cast<unsigned long long>(nDone),
                      static_cast<unsigned long long>(nTotal));
    } else if (nTotal < 10 * 1024 * 1024) {
        std::snprintf(sz, sizeof sz, "%.0f/%.0f KiB", nDone / 1024.0, nTotal / 1024.0);
    } else if (nTotal < 10ull * 1024 * 1024 * 1024) {
        std::snprintf(sz, sizeof sz, "%.1f/%.1f MiB", nDone / 1048576.0, nTotal / 1048576.0);
    } else {
        std::snprintf(sz, sizeof sz, "%.2f/%.2f GiB", nDone / 1073741824.0, nTotal / 1073741824.0);
    }
    return sz;
}

}  // namespace

std::string ProgressLine(const std::string& strLabel, uint64_t nItems, uint64_t nTotalItems, uint64_t nBytes,
                         uint64_t nTotalBytes, const char* pszItem, const char* pszItems) {
    // Bytes say how far the work is; items only where there are no bytes to count.
    double dShare = 1.0;
    // Example: 3 of 4 bytes gives 0.75, 18 of 24 cells and 75%; with both totals 0 the bar shows
    // full at 100%.
    if (nTotalBytes > 0) {
        dShare = static_cast<double>(nBytes) / static_cast<double>(nTotalBytes);
    } else if (nTotalItems > 0) {
        dShare = static_cast<double>(nItems) / static_cast<double>(nTotalItems);
    }
    if (dShare > 1.0) dShare = 1.0;
    const int nFilled = static_cast<int>(dShare * kBarWidth);
    const int nPercent = static_cast<int>(dShare * 100);
    char szPercent[8];
    std::snprintf(szPercent, sizeof szPercent, "%3d%%", nPercent);
    std::string strLine = strLabel;
    // Labels up to 8 characters are padded to 8, so the bar starts in the same column for all of
    // them.
    if (strLine.size() < 8) strLine.resize(8, ' ');
    strLine += " [" + std::string(static_cast<size_t>(nFilled), '#') +
               std::string(static_cast<size_t>(kBarWidth - nFilled), '-') + "] " + szPercent + "  " +
               std::to_string(nItems) + "/" + std::to_string(nTotalItems) + " " +
               (nTotalItems == 1 ? pszItem : pszItems) + "  " + Amounts(nBytes, nTotalBytes);
    return strLine;
}

ProgressBar::ProgressBar(std::ostream& err, bool bShown, const char* pszLabel, uint64_t nTotalItems,
                         uint64_t nTotalBytes, const char* pszItem, const char* pszItems)
    : m_err(err),
      m_bShown(bShown),
      m_strLabel(pszLabel),
      m_nTotalItems(nTotalItems),
      m_nTotalBytes(nTotalBytes),
      m_pszItem(pszItem),
      m_pszItems(pszItems) {}

ProgressBar::~ProgressBar() {
    if (m_bShown && !m_bFinished && !m_strLast.empty()) m_err << "\n" << std::flush;
}

void ProgressBar::Update(uint64_t nItems, uint64_t nBytes) {
    if (!m_bShown || m_bFinished) return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw, while nothing has been drawn yet, is never held back.
    if (!m_strLast.empty() && now - m_lastDrawn < std::chrono::milliseconds(100)) return;
    Draw(nItems, nBytes);
}

void ProgressBar::Finish() {
    if (!m_bShown || m_bFinished) return;
    // Drawing the totals shows 100% whatever the last update said, and later updates are ignored.
    Draw(m_nTotalItems, m_nTotalBytes);
    m_err << "\n" << std::flush;
    m_bFinished = true;
}

void ProgressBar::Draw(uint64_t nItems, uint64_t nBytes) {
    const std::string strLine =
        ProgressLine(m_strLabel, nItems, m_nTotalItems, nBytes, m_nTotalBytes, m_pszItem, m_pszItems);
    // The time is taken before the comparison, so an unchanged line still restarts the 100 ms
    // wait.
    m_lastDrawn = std::chrono::steady_clock::now();
    if (strLine == m_strLast) return;
    // Spaces cover what a longer line before left.
    const size_t nPad = m_strLast.size() > strLine.size() ? m_strLast.size() - strLine.size() : 0;
    m_err << "\r" << strLine << std::string(nPad, ' ') << std::flush;
    m_strLast = strLine;
}
