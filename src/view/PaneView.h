// Keeps one pane widget in step with one pane of the console. The widget
// draws from the pane itself, so a refresh hands over no text: the widget
// only learns how far the pane has come (see CPaneWidget::ShowPane).
#pragma once

#include "console/PaneText.h"
#include "platform/Locks.h"

class CPaneWidget;

class CPaneView {
public:
    // `paneLock` guards the pane; the widget takes it whenever it reads.
    explicit CPaneView(CPaneWidget* widget, CCriticalSection& paneLock = g_csDialog);

    // Brings the widget up to the pane, with the pane's lock held; a widget
    // that changed then shows its first line, where the newest text stands.
    // Returns whether it changed.
    bool Show(const CPaneText& pane);

    CPaneWidget* Widget() const { return m_pWidget; }

private:
    CPaneWidget* m_pWidget;
    CCriticalSection& m_paneLock;
};
