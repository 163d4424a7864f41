// A real progress dialog for copier tests: it records every bar position
// and status text that the copier sets, and can press Cancel at a chosen
// bar update.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "winapi.h"

class ProgressProbe {
public:
    ProgressProbe();
    ~ProgressProbe();
    ProgressProbe(const ProgressProbe&) = delete;
    ProgressProbe& operator=(const ProgressProbe&) = delete;

    HWND Handle() const { return m_hDlg; }
    const std::vector<int>& Positions() const { return m_positions; }
    const std::vector<std::string>& Statuses() const { return m_statuses; }

    // Posts a Cancel command to the dialog right after the bar has been set
    // for the n-th time (1-based), as a click between two chunks would.
    void CancelAtPosition(size_t n) { m_nCancelAt = n; }

    // Runs after each bar update with the number of updates so far.
    void OnPosition(std::function<void(size_t)> onPosition) { m_onPosition = std::move(onPosition); }

    // Called by the platform part.
    void RecordPosition(int nPosition);
    void RecordStatus(const std::string& strText) { m_statuses.push_back(strText); }
    // A control told to paint or not (WM_SETREDRAW; only Windows has painting to hold back).
    void RecordPainting(HWND hCtl, bool bOn) {
        if (bOn) {
            m_heldBack.erase(hCtl);
        } else {
            m_heldBack.insert(hCtl);
        }
    }
    // Whether the platform paints the controls itself (Windows) rather than
    // leave the drawing to a front end (natively).
    static bool PlatformPaints();
    // Whether a control's painting is held back now.
    bool PaintingHeldBack() const { return !m_heldBack.empty(); }

private:
    HWND m_hDlg = nullptr;
    std::vector<int> m_positions;
    std::vector<std::string> m_statuses;
    std::set<HWND> m_heldBack;
    size_t m_nCancelAt = 0;
    std::function<void(size_t)> m_onPosition;
    void* m_pPlatform = nullptr;
};
