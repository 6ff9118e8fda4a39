// One pane on screen, drawn straight from the console's pane text: only the
// lines in view are read (under the pane's lock) and laid out, so showing a
// pane of a million lines costs what showing a short one does. It behaves
// as a read-only edit box: scroll bars, selection by mouse and keyboard,
// copy and select all, CR LF as a line break, a lone CR as ␍ and NUL as ␀.
// Beyond that: a find bar (Ctrl+F, F3, Shift+F3) and "Save pane as…".
//
// What it shows is the pane as of the last ShowPane (the refresh tick's
// push): text put in front since then waits for the next push. Rows,
// places (selection, matches) and find are the PanePresenter's; the widget
// lays out, paints, scrolls and takes the keys and the mouse.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/PaneText.h"
#include "present/PanePresenter.h"

class CCriticalSection;
class CPaneFindBar;
class QMenu;
class QTextLayout;

class CPaneWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CPaneWidget(QWidget* parent = nullptr);
    ~CPaneWidget() override;

    // Long lines wrap at the widget's width (the Comments pane) or scroll.
    void SetWrapping(bool wrap);
    bool IsWrapping() const { return m_bWrap; }

    // Catches up with the pane; the caller holds `lock`, which the widget
    // takes itself whenever it reads the pane later (painting, finding,
    // copying, saving). A pane that changed is shown from its first line.
    // Returns whether it changed.
    bool ShowPane(const CPaneText& pane, CCriticalSection& lock);

    // The lines shown: the pane's lines as of the last ShowPane, the text
    // after its last line end counting as one more (often empty) line.
    std::int64_t RowCount() const { return m_presenter.RowCount(); }
    QString RowText(std::int64_t row) const;
    // Everything shown, lines joined by "\n" (a copy: for tests and checks).
    QString ShownText() const;

    // The lines from the first in view, as many as the view holds, joined by
    // "\n" (what a screen reader reads as the pane's value).
    QString VisibleText() const;
    // Counts the ShowPane calls that changed what is shown.
    std::uint64_t ShownGeneration() const { return m_nShownGeneration; }
    // A place in what is shown: line and column (characters shown).
    using Place = PanePresenter::Place;
    bool HasSelection() const { return m_presenter.HasSelection(); }
    // Where the selection (or the cursor) starts, the upper end.
    Place SelectionStart() const;
    QString SelectedText() const;
    void SelectAll();
    // Selects from (row, column) to (row, column), columns counting the
    // characters shown.
    void Select(std::int64_t fromRow, std::int64_t fromColumn, std::int64_t toRow, std::int64_t toColumn);
    void Copy() const;

    CPaneFindBar* FindBar() const { return m_pFindBar; }
    // Opens the find bar (with the selection as its text when it is short).
    void OpenFind();
    // Selects the next match of the find bar's text (forward: further down,
    // towards the older text), wrapping around the pane's ends, and scrolls
    // to it. False when there is none.
    bool FindNext(bool forward);
    // While the find bar is open: how many matches the pane holds, and
    // which the selection is, as the bar shows it.
    PanePresenter::MatchCount MatchCount();

    // Writes the pane's whole text as it is held now, bytes unchanged.
    bool SaveTo(const QString& path, QString* error = nullptr) const;
    // Asks for a file and saves there (the context menu's "Save pane as…").
    void SaveAs();
    // The pane's context menu: copy, select all, find, save (the caller owns it).
    QMenu* MakeContextMenu();

    // First line in view.
    std::int64_t FirstVisibleRow() const;

    // For screen readers, over the lines in view only (the others are not
    // laid out): the rectangle of the character at (row, column) in the
    // viewport's pixels (empty when out of view), the place under a
    // viewport point (none off the lines in view), and a scroll that brings
    // a place into view.
    QRect CharacterRect(std::int64_t row, std::int64_t column);
    std::optional<Place> PlaceAtPoint(const QPoint& point);
    void ScrollToPlace(const Place& place);

signals:
    // A ShowPane changed what the pane shows.
    void ShownTextChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A line in view, laid out.
    struct VisibleRow {
        PanePresenter::Row row;
        std::unique_ptr<QTextLayout> layout;
        int top = 0;                     // in viewport pixels
        int height = 0;
    };

    void LayOutView();
    void InvalidateView();
    void UpdateScrollBars();
    void PlaceFindBar();
    int LineHeight() const;
    int VisibleRowCapacity() const;
    // The place under a viewport point, clamped to the lines in view.
    Place PlaceAt(const QPoint& point);
    void MoveCursorTo(std::uint64_t mark, bool extend);
    void ScrollToMark(std::uint64_t mark, bool centre);
    void MoveByKey(QKeyEvent* event);
    void UpdateMatchCount();
    // The find bar's text as the bytes it stands for; "" when no byte shows
    // as one of its characters.
    std::string NeedleBytes() const;

    // The pane as shown, the selection as its marks, and find.
    PanePresenter m_presenter;
    bool m_bWrap = false;
    bool m_bSelecting = false;   // the left button is down

    std::vector<VisibleRow> m_visible;
    bool m_bViewLaidOut = false;
    int m_nWidest = 0;            // widest line laid out since the pane was set

    CPaneFindBar* m_pFindBar;
    std::uint64_t m_nShownGeneration = 0;
};
