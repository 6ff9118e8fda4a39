/*
 * Passes each refresh to the widget together with the lock guarding the pane.
 */
#include "view/PaneView.h"

#include "view/PaneWidget.h"

CPaneView::CPaneView(CPaneWidget* widget, CCriticalSection& paneLock) : m_pWidget(widget), m_paneLock(paneLock)
{
}

bool CPaneView::Show(const CPaneText& pane)
{
    return m_pWidget->ShowPane(pane, m_paneLock);
}
