#include "view/PaneView.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "view/LatinText.h"

CPaneView::CPaneView(QPlainTextEdit* widget) : m_pWidget(widget)
{
    // Nothing the operator can undo, and no copy of every change kept.
    m_pWidget->document()->setUndoRedoEnabled(false);
}

bool CPaneView::Show(const CPaneText& pane)
{
    const CPaneText::Changes changes = pane.ChangesSince(m_shown);
    if (!m_bShownOnce || changes.whole) {
        ShowWhole(pane);
    } else {
        if (changes.added.IsEmpty() && changes.length == m_nShownLength)
            return false;
        PutInFront(changes.added);
        // The pane drops its oldest text at a line boundary once it holds too
        // many lines; the widget, one block per line, drops the same lines.
        if (m_nShownLength + changes.added.GetLength() > changes.length)
            KeepLines(pane.GetLineCount());
    }
    m_shown = pane.CurrentRevision();
    m_nShownLength = pane.GetLength();
    m_bShownOnce = true;
    ShowFirstLine();
    return true;
}

void CPaneView::ShowWhole(const CPaneText& pane)
{
    const CString text = pane.GetText();
    m_pWidget->setPlainText(PaneTextOf(text.View()));
}

void CPaneView::PutInFront(const CString& added)
{
    if (added.IsEmpty())
        return;
    QTextCursor cursor(m_pWidget->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(PaneTextOf(added.View()));
}

void CPaneView::KeepLines(std::int64_t lines)
{
    QTextDocument* document = m_pWidget->document();
    // Cut only once the widget holds a tenth more lines than the pane, then
    // down to the pane's count in one removal: every removal leaves garbage
    // in Qt's piece table, and once enough has piled up Qt copies the whole
    // document (tens of milliseconds at 100,000 lines). Cutting every tick
    // made that copy every few ticks.
    if (lines < 0 || document->blockCount() <= lines + 1 + lines / 10)
        return;
    // Block `lines` starts right after the last line break the pane keeps.
    const QTextBlock firstDropped = document->findBlockByNumber(static_cast<int>(lines));
    QTextCursor cursor(document);
    cursor.setPosition(firstDropped.position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void CPaneView::ShowFirstLine()
{
    QTextCursor start(m_pWidget->document());
    start.movePosition(QTextCursor::Start);
    m_pWidget->setTextCursor(start);
    m_pWidget->verticalScrollBar()->setValue(0);
    m_pWidget->horizontalScrollBar()->setValue(0);
}
