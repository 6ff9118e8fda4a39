// Keeps one read-only text widget in step with one pane of the console.
// Panes grow at the top and may hold megabytes, so the widget is not given
// the whole text on every refresh: it gets only what was put in front since
// it last looked, in one insertion, and drops at its end what the pane cut.
#pragma once

#include <cstdint>

#include "console/PaneText.h"

class QPlainTextEdit;

class CPaneView {
public:
    explicit CPaneView(QPlainTextEdit* widget);

    // Brings the widget up to the pane; a widget that changed then shows its
    // first line, where the newest text stands. Returns whether it changed.
    bool Show(const CPaneText& pane);

    QPlainTextEdit* Widget() const { return m_pWidget; }

private:
    void ShowWhole(const CPaneText& pane);
    void PutInFront(const CString& added);
    void KeepLines(std::int64_t lines);
    void ShowFirstLine();

    QPlainTextEdit* m_pWidget;
    CPaneText::Revision m_shown;
    std::int64_t m_nShownLength = 0;  // bytes of the pane the widget shows
    bool m_bShownOnce = false;
};
