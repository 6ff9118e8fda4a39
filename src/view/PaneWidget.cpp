/*
 * Draws the rows of a pane that are in view and turns mouse, keys and find requests into cursor
 * and selection moves on m_presenter, which reads the pane. Layout is lazy: whatever changes text,
 * size, font or scroll position calls InvalidateView, and code that needs geometry runs LayOutView
 * first if the view is stale. The view works in places (row and column) and the presenter in
 * marks; MarkOfPlace and PlaceOfMark convert between them. The vertical scroll bar counts rows,
 * the horizontal one pixels.
 */
#include "view/PaneWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "view/LatinText.h"
#include "view/PaneFindBar.h"

namespace {

// Space between the frame and the text, as a plain text edit leaves it.
constexpr int MARGIN = 4;
// The most of one line laid out: a line of megabytes would cost seconds to
// lay out, and nobody reads that far to the right. Selection and copy still
// take the whole line.
constexpr std::int64_t LAID_OUT_BYTES = 32768;
// A selection that fits this is offered as the text to find.
constexpr int FIND_TEXT_FROM_SELECTION = 200;

QColor MatchBackground()
{
    return QColor(255, 226, 100);
}

}  // namespace

CPaneWidget::CPaneWidget(QWidget* parent) : QAbstractScrollArea(parent), m_pFindBar(new CPaneFindBar(this))
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    connect(m_pFindBar, &CPaneFindBar::FindRequested, this, [this](bool forward) { FindNext(forward); });
    // Highlights are part of the laid-out rows, so new criteria need a new layout and not just a
    // repaint.
    connect(m_pFindBar, &CPaneFindBar::CriteriaChanged, this, [this] {
        UpdateMatchCount();
        InvalidateView();
        viewport()->update();
    });
    // Gives the strip used by the bar back to the viewport. The view is laid out again because it
    // is now taller and matches are highlighted only while the bar is visible.
    connect(m_pFindBar, &CPaneFindBar::Closed, this, [this] {
        setViewportMargins(0, 0, 0, 0);
        setFocus(Qt::OtherFocusReason);
        InvalidateView();
        UpdateScrollBars();
        viewport()->update();
    });
    UpdateScrollBars();
}

CPaneWidget::~CPaneWidget() = default;

void CPaneWidget::SetWrapping(bool wrap)
{
    m_bWrap = wrap;
    InvalidateView();
    UpdateScrollBars();
    viewport()->update();
}

bool CPaneWidget::ShowPane(const CPaneText& pane, CCriticalSection& lock)
{
    // A match found stays where it stands in view while text arrives above
    // it: the view moves down with it by the new lines.
    const bool keepMatch = m_pFindBar->isVisible() && m_presenter.HasPane() && m_presenter.HasSelection();
    // Must be measured before the presenter takes the new text, which can change the row the
    // selection stands in.
    const std::int64_t matchInView = keepMatch ? m_presenter.SelectionStart().row - FirstVisibleRow() : 0;
    const PanePresenter::Shown shown = m_presenter.ShowPane(pane, lock);
    if (shown == PanePresenter::Shown::Unchanged)
        return false;
    // The widest line belonged to the text that is gone; keeping it would leave the horizontal
    // range too wide.
    if (shown == PanePresenter::Shown::Replaced)
        m_nWidest = 0;
    InvalidateView();
    // The range must cover the new rows before a value is set, since a scroll bar cuts values to
    // its range.
    UpdateScrollBars();
    if (keepMatch && shown == PanePresenter::Shown::Added && m_presenter.HasSelection()) {
        QScrollBar* vertical = verticalScrollBar();
        // Example: the match stood in row 12 with row 10 at the top, a distance of 2. After five
        // new lines it is in row 17, so row 15 goes to the top.
        const std::int64_t first = m_presenter.SelectionStart().row - matchInView;
        vertical->setValue(static_cast<int>(std::clamp<std::int64_t>(first, 0, vertical->maximum())));
    } else {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    UpdateMatchCount();
    viewport()->update();
    // Raised before the signal, so that a listener asking for the generation gets the new one. The
    // accessible interface renews its cached text by this number.
    ++m_nShownGeneration;
    emit ShownTextChanged();
    return true;
}

QString CPaneWidget::VisibleText() const
{
    QString text;
    const std::int64_t first = FirstVisibleRow();
    const std::int64_t end = std::min<std::int64_t>(RowCount(), first + VisibleRowCapacity());
    for (std::int64_t row = first; row < end; ++row) {
        if (row > first)
            text += u'\n';
        text += RowText(row);
    }
    return text;
}

QString CPaneWidget::RowText(std::int64_t row) const
{
    return PaneTextOf(m_presenter.RowBytes(row));
}

QString CPaneWidget::ShownText() const
{
    return PaneTextOf(m_presenter.ShownBytes());
}

QString CPaneWidget::SelectedText() const
{
    return PaneTextOf(m_presenter.SelectedBytes());
}

CPaneWidget::Place CPaneWidget::SelectionStart() const
{
    return m_presenter.SelectionStart();
}

void CPaneWidget::SelectAll()
{
    if (!m_presenter.HasPane())
        return;
    m_presenter.SelectAll();
    viewport()->update();
}

void CPaneWidget::Select(std::int64_t fromRow, std::int64_t fromColumn, std::int64_t toRow, std::int64_t toColumn)
{
    if (!m_presenter.HasPane())
        return;
    m_presenter.Select({fromRow, fromColumn}, {toRow, toColumn});
    viewport()->update();
}

void CPaneWidget::Copy() const
{
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

std::int64_t CPaneWidget::FirstVisibleRow() const
{
    return verticalScrollBar()->value();
}

int CPaneWidget::LineHeight() const
{
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

// Counts in unwrapped lines: a viewport 304 high with lines of 15 holds (304 - 4) / 15 = 20. At
// least 1, so that a page step is not zero.
int CPaneWidget::VisibleRowCapacity() const
{
    return std::max(1, (viewport()->height() - MARGIN) / LineHeight());
}

void CPaneWidget::InvalidateView()
{
    m_bViewLaidOut = false;
}

void CPaneWidget::UpdateScrollBars()
{
    const int capacity = VisibleRowCapacity();
    const std::int64_t rows = RowCount();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(capacity);
    // The last value puts the last row at the bottom: 100 rows with room for 20 give 0 to 80. If
    // the range shrinks below the current value, the bar moves and scrollContentsBy runs.
    vertical->setRange(0, static_cast<int>(std::max<std::int64_t>(0, rows - capacity)));
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setPageStep(std::max(1, width));
    // With the widest line at 900 and a viewport of 600, the range ends at 900 + 8 - 600 = 308.
    // Wrapped text has nothing to the side.
    horizontal->setRange(0, m_bWrap ? 0 : std::max(0, m_nWidest + 2 * MARGIN - width));
}

// Rebuilds m_visible from the scroll position. Drawing, hit testing and character rectangles all
// work from this list, so rows out of view are unknown to them.
void CPaneWidget::LayOutView()
{
    m_visible.clear();
    // Set before the early return, so that a widget without a pane also counts as laid out.
    m_bViewLaidOut = true;
    if (!m_presenter.HasPane())
        return;
    const std::string needle = m_pFindBar->isVisible() ? NeedleBytes() : std::string();
    const int height = viewport()->height();
    const int lineHeight = LineHeight();
    const qreal wrapWidth = std::max(1, viewport()->width() - 2 * MARGIN);
    QTextOption option;
    option.setWrapMode(m_bWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    const int widestBefore = m_nWidest;

    // Only the lines in view are read, under the lock, and laid out after.
    // A wrapped line takes one screen line at least: this many suffice.
    std::vector<PanePresenter::Row> rows = m_presenter.Rows(
        verticalScrollBar()->value(), height / lineHeight + 2, LAID_OUT_BYTES, needle, m_pFindBar->MatchCase());

    int top = MARGIN;
    for (PanePresenter::Row& row : rows) {
        if (top >= height)
            break;
        VisibleRow visible;
        visible.layout = std::make_unique<QTextLayout>(PaneTextOf(row.bytes), font());
        // The layout took its text from row.bytes on the line above; row must not be read after
        // this move.
        visible.row = std::move(row);
        visible.layout->setTextOption(option);
        visible.layout->setCacheEnabled(true);
        visible.layout->beginLayout();
        qreal y = 0;
        for (QTextLine textLine = visible.layout->createLine(); textLine.isValid();
             textLine = visible.layout->createLine()) {
            textLine.setLineWidth(m_bWrap ? wrapWidth : qreal(INT_MAX / 4));
            textLine.setPosition(QPointF(0, y));
            // Unwrapped rows have one fixed height, whatever the layout reports. Wrapped lines are
            // stacked by their own heights.
            y += m_bWrap ? textLine.height() : lineHeight;
        }
        visible.layout->endLayout();
        visible.top = top;
        // Rounded up so that rows do not overlap: three wrapped lines of 15.2 take 46 pixels. An
        // empty row still takes one line.
        visible.height = m_bWrap ? std::max(lineHeight, static_cast<int>(std::ceil(y))) : lineHeight;
        // Grows as longer lines come into view and does not shrink on scrolling, so the horizontal
        // range stays steady until the text is replaced or the font changes.
        if (!m_bWrap)
            m_nWidest = std::max(m_nWidest, static_cast<int>(std::ceil(visible.layout->maximumWidth())));
        top += visible.height;
        m_visible.push_back(std::move(visible));
    }
    // Queued because the layout may be running inside paintEvent, where changing the scroll bars
    // could resize the viewport being painted.
    if (m_nWidest != widestBefore)
        QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
}

void CPaneWidget::paintEvent(QPaintEvent*)
{
    if (!m_bViewLaidOut)
        LayOutView();
    QPainter painter(viewport());
    const int dx = m_bWrap ? 0 : -horizontalScrollBar()->value();
    const QPalette& colours = palette();
    for (const VisibleRow& visible : m_visible) {
        const QPointF origin(MARGIN + dx, visible.top);
        const int laidOut = static_cast<int>(visible.layout->text().size());
        QList<QTextLayout::FormatRange> formats;
        for (const auto& [start, length] : visible.row.matches) {
            QTextLayout::FormatRange match;
            match.start = start;
            match.length = length;
            match.format.setBackground(MatchBackground());
            formats.push_back(match);
        }
        // The selection is added after the matches, so it is drawn over them where they overlap.
        if (HasSelection()) {
            const auto [first, last] = m_presenter.SelectedColumns(visible.row);
            // A selection may reach beyond the part of a long line that is laid out. With 32768
            // characters laid out, columns 100 to 40000 are painted as 100 to 32768.
            const std::int64_t from = std::min<std::int64_t>(first, laidOut);
            const std::int64_t to = std::min<std::int64_t>(last, laidOut);
            if (to > from) {
                QTextLayout::FormatRange selected;
                selected.start = static_cast<int>(from);
                selected.length = static_cast<int>(to - from);
                selected.format.setBackground(colours.brush(QPalette::Highlight));
                selected.format.setForeground(colours.brush(QPalette::HighlightedText));
                formats.push_back(selected);
            }
        }
        visible.layout->draw(&painter, origin, formats);
        // The caret shows only with the focus and without a selection.
        if (hasFocus() && !HasSelection() && m_presenter.CursorIn(visible.row)) {
            const std::int64_t column = PanePresenter::ColumnOfMark(visible.row, m_presenter.Cursor());
            visible.layout->drawCursor(&painter, origin, static_cast<int>(std::min<std::int64_t>(column, laidOut)));
        }
    }
}

void CPaneWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Comes before the scroll bars are updated, because the bar's margin changes the viewport
    // height they are computed from.
    PlaceFindBar();
    InvalidateView();
    UpdateScrollBars();
}

// Runs for both scroll bars, also when code sets their value. Other rows may be in view now, so
// the layout is dropped rather than shifted.
void CPaneWidget::scrollContentsBy(int, int)
{
    InvalidateView();
    viewport()->update();
}

void CPaneWidget::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // Widths measured in the old font no longer hold.
        m_nWidest = 0;
        InvalidateView();
        UpdateScrollBars();
        viewport()->update();
    }
}

void CPaneWidget::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void CPaneWidget::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void CPaneWidget::PlaceFindBar()
{
    if (!m_pFindBar->isVisible())
        return;
    const int height = m_pFindBar->sizeHint().height();
    // The margin shrinks the viewport and leaves a strip below it for the bar, so the viewport's
    // geometry is read only afterwards. QRect's bottom is the last row inside: a viewport from 0
    // with height 270 ends at 269, and the bar starts at 270.
    setViewportMargins(0, 0, 0, height);
    const QRect area = viewport()->geometry();
    m_pFindBar->setGeometry(area.left(), area.bottom() + 1, area.width(), height);
}

void CPaneWidget::OpenFind()
{
    const QString selected = SelectedText();
    // Only a short selection within one line becomes the text to find; otherwise the previous text
    // stays.
    if (!selected.isEmpty() && selected.size() <= FIND_TEXT_FROM_SELECTION && !selected.contains(u'\n'))
        m_pFindBar->SetText(selected);
    // The bar must be visible first: UpdateMatchCount shows an empty count and PlaceFindBar does
    // nothing while it is hidden.
    m_pFindBar->Open();
    UpdateMatchCount();
    PlaceFindBar();
    InvalidateView();
    UpdateScrollBars();
    viewport()->update();
}

std::string CPaneWidget::NeedleBytes() const
{
    const QString text = m_pFindBar->Text();
    std::string bytes;
    // QString's 16-bit units are viewed in place, so the view is good only while text lives. If
    // the conversion fails, whatever it left in bytes is dropped and the needle is empty.
    if (!PaneNeedleBytes(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                             static_cast<std::size_t>(text.size())),
                         bytes))
        bytes.clear();
    return bytes;
}

bool CPaneWidget::FindNext(bool forward)
{
    // With nothing to find, the request opens the bar instead. A text left in a closed bar is
    // still searched for.
    if (m_pFindBar->Text().isEmpty()) {
        OpenFind();
        return false;
    }
    const bool found = m_presenter.FindNext(NeedleBytes(), m_pFindBar->MatchCase(), forward);
    m_pFindBar->ShowFound(found);
    UpdateMatchCount();
    if (!found)
        return false;
    // The first call centres a match that is out of view, the second brings its other end in, and
    // the third returns to the anchor, which therefore wins when the match is wider than the view.
    ScrollToMark(m_presenter.Anchor(), true);
    ScrollToMark(m_presenter.Cursor(), false);
    ScrollToMark(m_presenter.Anchor(), false);
    viewport()->update();
    return true;
}

PanePresenter::MatchCount CPaneWidget::MatchCount()
{
    // Saves counting through the pane while nobody sees the result.
    if (!m_pFindBar->isVisible())
        return {};
    return m_presenter.CountMatches(NeedleBytes(), m_pFindBar->MatchCase());
}

void CPaneWidget::UpdateMatchCount()
{
    if (!m_pFindBar->isVisible() || m_pFindBar->Text().isEmpty()) {
        m_pFindBar->ShowCount(QString());
        return;
    }
    m_pFindBar->ShowCount(QString::fromStdString(PanePresenter::MatchCountText(MatchCount())));
}

void CPaneWidget::ScrollToMark(std::uint64_t mark, bool centre)
{
    if (!m_presenter.HasPane())
        return;
    const Place place = m_presenter.PlaceOfMark(mark);
    QScrollBar* vertical = verticalScrollBar();
    const int capacity = VisibleRowCapacity();
    const std::int64_t first = vertical->value();
    if (place.row < first || place.row >= first + capacity) {
        // Example with 20 rows from row 10 and the mark in row 35: centred, the view starts at 35
        // - 10 = 25; otherwise at 35 - 20 + 1 = 16, with the mark in the last row. A row above the
        // view becomes the first one.
        const std::int64_t wanted = centre ? place.row - capacity / 2
                                           : (place.row < first ? place.row : place.row - capacity + 1);
        vertical->setValue(static_cast<int>(std::clamp<std::int64_t>(wanted, 0, vertical->maximum())));
    }
    if (m_bWrap)
        return;
    // A vertical move above has made the layout stale, and the x position is needed from the new
    // one.
    if (!m_bViewLaidOut)
        LayOutView();
    // The layout may just have met a wider line. Its own update is queued and would come too late
    // for the horizontal values set below.
    UpdateScrollBars();
    for (const VisibleRow& visible : m_visible) {
        if (visible.row.row != place.row)
            continue;
        const int laidOut = static_cast<int>(visible.layout->text().size());
        const int column = static_cast<int>(std::min<std::int64_t>(place.column, laidOut));
        const int x = static_cast<int>(visible.layout->lineAt(0).cursorToX(column));
        QScrollBar* horizontal = horizontalScrollBar();
        const int width = viewport()->width() - 2 * MARGIN;
        // Leaves a quarter of the width beyond the mark. With a width of 600 and x at 1000, the
        // bar goes to 1000 - 600 + 150 = 550, and the mark stands 450 pixels into the view.
        if (x < horizontal->value())
            horizontal->setValue(std::max(0, x - width / 4));
        else if (x > horizontal->value() + width)
            horizontal->setValue(x - width + width / 4);
    }
}

void CPaneWidget::MoveCursorTo(std::uint64_t mark, bool extend)
{
    m_presenter.MoveCursorTo(mark, extend);
    viewport()->update();
}

// The result is in viewport coordinates and empty for a row that is not laid out. A character
// partly in view keeps its whole rectangle.
QRect CPaneWidget::CharacterRect(std::int64_t row, std::int64_t column)
{
    if (!m_bViewLaidOut)
        LayOutView();
    const int dx = m_bWrap ? 0 : -horizontalScrollBar()->value();
    for (const VisibleRow& visible : m_visible) {
        if (visible.row.row != row)
            continue;
        const int laidOut = static_cast<int>(visible.layout->text().size());
        if (column < 0 || column > laidOut)
            return QRect();
        const int at = static_cast<int>(column);
        // A wrapped row has several screen lines; this is the one that holds the column.
        const QTextLine line = visible.layout->lineForTextPosition(at);
        if (!line.isValid())
            return QRect();
        const qreal left = line.cursorToX(at);
        // The end of a line is a caret's width: a place, not a character.
        const qreal right = at < laidOut ? line.cursorToX(at + 1) : left + 1;
        // Rounded outwards to whole pixels; the -1 is there because QRect's corners are inclusive.
        // Edges at 14.3 and 21.6 give pixels 14 to 21, a width of 8.
        const QRect rect(QPoint(static_cast<int>(std::floor(MARGIN + dx + left)),
                                static_cast<int>(visible.top + line.y())),
                         QPoint(static_cast<int>(std::ceil(MARGIN + dx + right)) - 1,
                                static_cast<int>(std::ceil(visible.top + line.y() + line.height())) - 1));
        return rect.intersects(viewport()->rect()) ? rect : QRect();
    }
    return QRect();
}

// Stricter than PlaceAt, which takes the nearest row: a point outside the viewport or below the
// last row has no place here.
std::optional<CPaneWidget::Place> CPaneWidget::PlaceAtPoint(const QPoint& point)
{
    if (!viewport()->rect().contains(point))
        return std::nullopt;
    if (!m_bViewLaidOut)
        LayOutView();
    if (m_visible.empty() || point.y() >= m_visible.back().top + m_visible.back().height)
        return std::nullopt;
    return PlaceAt(point);
}

void CPaneWidget::ScrollToPlace(const Place& place)
{
    if (!m_presenter.HasPane())
        return;
    ScrollToMark(m_presenter.MarkOfPlace(place), false);
    viewport()->update();
}

CPaneWidget::Place CPaneWidget::PlaceAt(const QPoint& point)
{
    if (!m_bViewLaidOut)
        LayOutView();
    if (m_visible.empty())
        return {};
    // A point below all rows keeps this default, the last row; one above the first row hits the
    // first in the loop.
    const VisibleRow* hit = &m_visible.back();
    for (const VisibleRow& visible : m_visible)
        if (point.y() < visible.top + visible.height) {
            hit = &visible;
            break;
        }
    const int dx = m_bWrap ? 0 : -horizontalScrollBar()->value();
    const QPointF inLayout(point.x() - MARGIN - dx, point.y() - hit->top);
    QTextLine line = hit->layout->lineAt(0);
    for (int i = 0; i < hit->layout->lineCount(); ++i) {
        const QTextLine candidate = hit->layout->lineAt(i);
        // Assigned before the test, so a point below all screen lines of the row ends on the last
        // of them.
        line = candidate;
        if (inLayout.y() < candidate.y() + candidate.height())
            break;
    }
    const int column = line.isValid() ? line.xToCursor(inLayout.x()) : 0;
    return {hit->row.row, column};
}

void CPaneWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (!m_presenter.HasPane())
        return;
    MoveCursorTo(m_presenter.MarkOfPlace(PlaceAt(event->position().toPoint())),
                 event->modifiers() & Qt::ShiftModifier);
    // Marks a drag as begun in this pane; without it, moves and the release go to the base class.
    m_bSelecting = true;
    event->accept();
}

void CPaneWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bSelecting || !m_presenter.HasPane() || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    QPoint point = event->position().toPoint();
    // Dragged past an edge: the view follows one line (or a little sideways) a move.
    QScrollBar* vertical = verticalScrollBar();
    // Setting the value drops the layout, and PlaceAt below builds it again, so the cursor lands
    // in the row that has just come into view.
    if (point.y() < 0)
        vertical->setValue(vertical->value() - 1);
    else if (point.y() >= viewport()->height())
        vertical->setValue(vertical->value() + 1);
    if (!m_bWrap) {
        QScrollBar* horizontal = horizontalScrollBar();
        if (point.x() < 0)
            horizontal->setValue(horizontal->value() - horizontal->singleStep());
        else if (point.x() >= viewport()->width())
            horizontal->setValue(horizontal->value() + horizontal->singleStep());
    }
    // Brings a pointer above or below the view to its edge. The inner max keeps the bounds in
    // order for a viewport without height.
    point.setY(std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    MoveCursorTo(m_presenter.MarkOfPlace(PlaceAt(point)), true);
    event->accept();
}

void CPaneWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bSelecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_bSelecting = false;
    // Platforms with a separate mouse selection, such as X11, get the text for pasting with the
    // middle button; the ordinary clipboard is left alone.
    if (HasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
    event->accept();
}

void CPaneWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_presenter.HasPane()) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer: the run of characters that are not blanks.
    const Place place = PlaceAt(event->position().toPoint());
    QString text;
    for (const VisibleRow& visible : m_visible)
        if (visible.row.row == place.row)
            text = visible.layout->text();
    // In "ERR 42 ok" a double click at column 5 moves from back to 4 and to on to 6, selecting
    // "42". Between two blanks the selection is empty.
    std::int64_t from = std::min<std::int64_t>(place.column, text.size());
    std::int64_t to = from;
    while (from > 0 && !text.at(from - 1).isSpace())
        --from;
    while (to < text.size() && !text.at(to).isSpace())
        ++to;
    m_presenter.Select({place.row, from}, {place.row, to});
    // A move before the release then leaves the selected word as it is.
    m_bSelecting = false;
    viewport()->update();
    event->accept();
}

// The presenter works out the target, with Control as a modifier and the rows in view as the page
// size. Without a target, cursor and selection stay; Shift extends the selection.
void CPaneWidget::MoveByKey(QKeyEvent* event)
{
    PanePresenter::Move move = PanePresenter::Move::Left;
    switch (event->key()) {
    case Qt::Key_Left: move = PanePresenter::Move::Left; break;
    case Qt::Key_Right: move = PanePresenter::Move::Right; break;
    case Qt::Key_Up: move = PanePresenter::Move::Up; break;
    case Qt::Key_Down: move = PanePresenter::Move::Down; break;
    case Qt::Key_PageUp: move = PanePresenter::Move::PageUp; break;
    case Qt::Key_PageDown: move = PanePresenter::Move::PageDown; break;
    case Qt::Key_Home: move = PanePresenter::Move::Home; break;
    case Qt::Key_End: move = PanePresenter::Move::End; break;
    default: return;
    }
    const std::optional<std::uint64_t> mark =
        m_presenter.MarkAfterMove(move, event->modifiers() & Qt::ControlModifier, VisibleRowCapacity());
    if (!mark)
        return;
    MoveCursorTo(*mark, event->modifiers() & Qt::ShiftModifier);
    ScrollToMark(*mark, false);
}

bool CPaneWidget::event(QEvent* event)
{
    // The pane's own keys win over any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll || key == QKeySequence::Find
            || key->key() == Qt::Key_F3) {
            // Accepting the override makes Qt deliver the key to keyPressEvent instead of
            // triggering a shortcut. A key added here needs its handling there.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void CPaneWidget::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        Copy();
    } else if (event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (event == QKeySequence::Find) {
        OpenFind();
    } else if (event->key() == Qt::Key_F3) {
        FindNext(!(event->modifiers() & Qt::ShiftModifier));
    } else if (event->key() == Qt::Key_Escape && m_pFindBar->isVisible()) {
        // Hidden before the signal, as the bar does itself, because the Closed handler lays the
        // view out for a closed bar.
        m_pFindBar->hide();
        emit m_pFindBar->Closed();
    } else {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Without a pane these keys do nothing but are still accepted.
            if (m_presenter.HasPane())
                MoveByKey(event);
            break;
        default:
            // Enter, Escape and the rest belong to the dialog, as in a read-only edit box.
            event->ignore();
            // Returns past the accept below, which would undo the ignore.
            return;
        }
    }
    event->accept();
}

QMenu* CPaneWidget::MakeContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("&Copy"), this, [this] { Copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    menu->addAction(QStringLiteral("Select &All"), this, [this] { SelectAll(); })->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Find..."), this, [this] { OpenFind(); })->setShortcut(QKeySequence::Find);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Save pane as\u2026"), this, [this] { SaveAs(); });
    return menu;
}

void CPaneWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu has the widget as its parent, but it is deleted here after use, so menus do not
    // pile up as children.
    std::unique_ptr<QMenu> menu(MakeContextMenu());
    menu->exec(event->globalPos());
    event->accept();
}

bool CPaneWidget::SaveTo(const QString& path, QString* error) const
{
    // Binary mode writes the pane's bytes without line end translation. An existing file is
    // emptied.
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file == nullptr) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool written = m_presenter.WriteTo(file);
    // Kept now because fclose may overwrite errno.
    const int savedErrno = errno;
    // fclose stands first so that the file is closed even after a failed write. Its own failure
    // counts too, since buffered bytes may reach the disk only then. The message uses the errno of
    // the step that failed first.
    if (std::fclose(file) != 0 || !written) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(written ? errno : savedErrno));
        return false;
    }
    return true;
}

void CPaneWidget::SaveAs()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save pane as"), QDir::homePath(),
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    // The dialog returns an empty path when it is cancelled.
    if (path.isEmpty())
        return;
    QString error;
    if (!SaveTo(path, &error))
        QMessageBox::warning(this, QStringLiteral("Save pane as"),
                             QStringLiteral("Could not save %1:\n%2").arg(path, error));
}
