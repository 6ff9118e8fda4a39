// "Line health..." (Ctrl+H) on Windows: the line's verdict in its colour and
// its reason, the counters (this connection, total, last minute), the
// driver's counters, and the last hour's corrected and lost per minute as
// bars; what the Qt window shows, from the same presenter.
#pragma once

#include "winview/ToolWindow.h"

#include "present/HealthPresenter.h"

inline constexpr int IDC_HEALTH_VERDICT = 200;
inline constexpr int IDC_HEALTH_REASON = 201;
inline constexpr int IDC_HEALTH_COUNTERS = 202;
inline constexpr int IDC_HEALTH_DRIVER = 203;
inline constexpr int IDC_HEALTH_HISTORY = 204;

class CLineHealthWindow : public CToolWindow {
public:
    explicit CLineHealthWindow(Session& session);
    ~CLineHealthWindow() override;

protected:
    void OnInit() override;
    void Refresh() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawHistory(const DRAWITEMSTRUCT& item) const;

    HFONT m_verdictFont = nullptr;
    HBRUSH m_verdictBrush = nullptr;
    Rgb m_brushColour{};
    HWND m_verdict = nullptr;
    HWND m_reason = nullptr;
    HWND m_counters = nullptr;
    HWND m_driver = nullptr;
    HWND m_history = nullptr;
    HealthView m_shown;
};
