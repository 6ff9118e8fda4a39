// One pane on screen, drawn straight from the console's pane text: only the
// lines in view are read (under the pane's lock) and laid out, so showing a
// pane of a million lines costs what showing a short one does. It behaves
// as a read-only edit box: scroll bars, selection by mouse and keyboard,
// copy and select all, CR LF as a line break, a lone CR as ␍ and NUL as ␀.
// Beyond that: a find bar (Ctrl+F, F3, Shift+F3) and "Save pane as…".
//
// What it shows is the pane as of the last ShowPane (the refresh tick's
// push): text put in front since then waits for the next push. Places in
// the pane (selection, matches) are kept as the pane's marks, which stay
// with their text while new text arrives at the top.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/PaneText.h"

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
    std::int64_t RowCount() const { return m_bShown ? m_nShownLines + 1 : 1; }
    QString RowText(std::int64_t row) const;
    // Everything shown, lines joined by "\n" (a copy: for tests and checks).
    QString ShownText() const;

    // A place in what is shown: line and column (characters shown).
    struct Place {
        std::int64_t row = 0;
        std::int64_t column = 0;
    };
    bool HasSelection() const { return m_nAnchor != m_nCursor; }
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

    // Writes the pane's whole text as it is held now, bytes unchanged.
    bool SaveTo(const QString& path, QString* error = nullptr) const;
    // Asks for a file and saves there (the context menu's "Save pane as…").
    void SaveAs();
    // The pane's context menu: copy, select all, find, save (the caller owns it).
    QMenu* MakeContextMenu();

    // First line in view.
    std::int64_t FirstVisibleRow() const;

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
    // A line of the shown pane as it stands in the pane now.
    struct RowBytes {
        bool exists = false;
        std::int64_t start = 0;      // offset of its first byte
        std::int64_t shownEnd = 0;   // offset after its last shown byte (a CR before LF is not shown)
    };
    // A line in view, laid out.
    struct VisibleRow {
        std::int64_t row = 0;
        std::uint64_t startMark = 0;     // the pane's mark before its first byte
        std::int64_t columns = 0;        // characters shown (all of them, laid out or not)
        std::vector<std::pair<int, int>> matches;  // find highlights: start, length
        std::unique_ptr<QTextLayout> layout;
        int top = 0;                     // in viewport pixels
        int height = 0;
    };
    // All of these read the pane: the caller holds the lock.
    RowBytes BytesOfRow(std::int64_t row) const;
    QString TextOfRow(const RowBytes& bytes, std::int64_t limit) const;
    Place PlaceOfMark(std::uint64_t mark) const;
    std::uint64_t MarkOfPlace(const Place& place) const;
    std::int64_t ShownTopOffset() const;
    std::int64_t LineEndsSinceShown() const;
    bool StillShown() const;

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
    std::string NeedleBytes(bool* representable) const;

    const CPaneText* m_pPane = nullptr;
    CCriticalSection* m_pLock = nullptr;
    bool m_bWrap = false;

    // The pane as shown: its Set count, the mark of its top and the line
    // ends put in so far when it was shown, and its line count then.
    bool m_bShown = false;
    std::uint64_t m_nShownSetCount = 0;
    std::uint64_t m_nShownTop = 0;
    std::uint64_t m_nShownLineEnds = 0;
    std::int64_t m_nShownLines = 0;

    // Selection from the anchor to the cursor, as marks.
    std::uint64_t m_nAnchor = 0;
    std::uint64_t m_nCursor = 0;
    bool m_bSelecting = false;   // the left button is down

    std::vector<VisibleRow> m_visible;
    bool m_bViewLaidOut = false;
    int m_nWidest = 0;            // widest line laid out since the pane was set

    CPaneFindBar* m_pFindBar;
};
