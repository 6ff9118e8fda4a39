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

#include "platform/Locks.h"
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
    connect(m_pFindBar, &CPaneFindBar::CriteriaChanged, this, [this] {
        InvalidateView();
        viewport()->update();
    });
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
    const bool samePane = m_pPane == &pane;
    m_pPane = &pane;
    m_pLock = &lock;
    const std::uint64_t setCount = pane.CurrentRevision().setCount;
    const bool set = !m_bShown || !samePane || setCount != m_nShownSetCount;
    const bool changed = set || pane.TopMark() != m_nShownTop;
    if (!changed)
        return false;
    m_bShown = true;
    m_nShownSetCount = setCount;
    m_nShownTop = pane.TopMark();
    m_nShownLineEnds = pane.LineEndsPutIn();
    m_nShownLines = pane.GetLineCount();
    if (set) {
        m_nWidest = 0;
        m_nAnchor = m_nCursor = m_nShownTop;
    } else if (!HasSelection()) {
        // Keyboard selection starts where the newest text stands.
        m_nAnchor = m_nCursor = m_nShownTop;
    } else {
        // A selection whose text was cut ends where the pane now ends.
        m_nAnchor = std::max(m_nAnchor, pane.BottomMark());
        m_nCursor = std::max(m_nCursor, pane.BottomMark());
    }
    InvalidateView();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit ShownTextChanged();
    return true;
}

bool CPaneWidget::StillShown() const
{
    return m_pPane != nullptr && m_bShown && m_pPane->CurrentRevision().setCount == m_nShownSetCount
           && ShownTopOffset() <= m_pPane->GetLength();
}

std::int64_t CPaneWidget::ShownTopOffset() const
{
    return m_pPane->OffsetOfMark(m_nShownTop);
}

std::int64_t CPaneWidget::LineEndsSinceShown() const
{
    return static_cast<std::int64_t>(m_pPane->LineEndsPutIn() - m_nShownLineEnds);
}

CPaneWidget::RowBytes CPaneWidget::BytesOfRow(std::int64_t row) const
{
    RowBytes bytes;
    if (!StillShown() || row < 0 || row > m_nShownLines)
        return bytes;
    const CPaneText& pane = *m_pPane;
    // The line ends put in since the push stand above the shown top.
    const std::int64_t since = LineEndsSinceShown();
    const std::int64_t lines = pane.GetLineCount();
    if (row == 0) {
        bytes.start = ShownTopOffset();
    } else {
        if (since + row - 1 >= lines)
            return bytes;  // cut since
        bytes.start = pane.LineEndOffset(since + row - 1) + 1;
    }
    if (since + row < lines) {
        std::int64_t end = pane.LineEndOffset(since + row);
        // CR LF is one line break: its CR is not shown.
        if (end > bytes.start && pane.ByteAt(end - 1) == '\r')
            --end;
        bytes.shownEnd = end;
    } else {
        bytes.shownEnd = pane.GetLength();
    }
    bytes.exists = true;
    return bytes;
}

QString CPaneWidget::TextOfRow(const RowBytes& bytes, std::int64_t limit) const
{
    if (!bytes.exists)
        return QString();
    std::string raw;
    m_pPane->CopyOut(bytes.start, std::min(bytes.shownEnd - bytes.start, limit), raw);
    return PaneTextOf(raw);
}

CPaneWidget::Place CPaneWidget::PlaceOfMark(std::uint64_t mark) const
{
    if (!StillShown())
        return {};
    const CPaneText& pane = *m_pPane;
    std::int64_t offset = pane.GetLength();
    if (mark > m_nShownTop)
        offset = ShownTopOffset();
    else if (mark >= pane.BottomMark())
        offset = pane.OffsetOfMark(mark);
    const std::int64_t row = std::clamp<std::int64_t>(pane.LineOfOffset(offset) - LineEndsSinceShown(), 0,
                                                      m_nShownLines);
    const RowBytes bytes = BytesOfRow(row);
    if (!bytes.exists)
        return {row, 0};
    return {row, std::clamp<std::int64_t>(offset - bytes.start, 0, bytes.shownEnd - bytes.start)};
}

std::uint64_t CPaneWidget::MarkOfPlace(const Place& place) const
{
    if (!StillShown())
        return m_nShownTop;
    RowBytes bytes = BytesOfRow(std::clamp<std::int64_t>(place.row, 0, m_nShownLines));
    if (!bytes.exists)
        return m_pPane->BottomMark();
    const std::int64_t column = std::clamp<std::int64_t>(place.column, 0, bytes.shownEnd - bytes.start);
    return m_pPane->MarkOfOffset(bytes.start + column);
}

QString CPaneWidget::RowText(std::int64_t row) const
{
    if (m_pPane == nullptr)
        return QString();
    CSingleLock lock(m_pLock, true);
    return TextOfRow(BytesOfRow(row), INT64_MAX);
}

QString CPaneWidget::ShownText() const
{
    if (m_pPane == nullptr)
        return QString();
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return QString();
    std::string raw;
    const std::int64_t top = ShownTopOffset();
    m_pPane->CopyOut(top, m_pPane->GetLength() - top, raw);
    return PaneTextOf(raw);
}

QString CPaneWidget::SelectedText() const
{
    if (m_pPane == nullptr || !HasSelection())
        return QString();
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return QString();
    const CPaneText& pane = *m_pPane;
    const auto offsetOf = [&](std::uint64_t mark) {
        if (mark < pane.BottomMark())
            return pane.GetLength();
        return std::max(pane.OffsetOfMark(std::min(mark, m_nShownTop)), ShownTopOffset());
    };
    const std::int64_t from = offsetOf(std::max(m_nAnchor, m_nCursor));
    const std::int64_t to = offsetOf(std::min(m_nAnchor, m_nCursor));
    std::string raw;
    pane.CopyOut(from, to - from, raw);
    return PaneTextOf(raw);
}

CPaneWidget::Place CPaneWidget::SelectionStart() const
{
    if (m_pPane == nullptr)
        return {};
    CSingleLock lock(m_pLock, true);
    return PlaceOfMark(std::max(m_nAnchor, m_nCursor));
}

void CPaneWidget::SelectAll()
{
    if (m_pPane == nullptr)
        return;
    {
        CSingleLock lock(m_pLock, true);
        if (!StillShown())
            return;
        m_nAnchor = m_nShownTop;
        m_nCursor = m_pPane->BottomMark();
    }
    viewport()->update();
}

void CPaneWidget::Select(std::int64_t fromRow, std::int64_t fromColumn, std::int64_t toRow, std::int64_t toColumn)
{
    if (m_pPane == nullptr)
        return;
    {
        CSingleLock lock(m_pLock, true);
        m_nAnchor = MarkOfPlace({fromRow, fromColumn});
        m_nCursor = MarkOfPlace({toRow, toColumn});
    }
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
    vertical->setRange(0, static_cast<int>(std::max<std::int64_t>(0, rows - capacity)));
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setPageStep(std::max(1, width));
    horizontal->setRange(0, m_bWrap ? 0 : std::max(0, m_nWidest + 2 * MARGIN - width));
}

void CPaneWidget::LayOutView()
{
    m_visible.clear();
    m_bViewLaidOut = true;
    if (m_pPane == nullptr)
        return;
    const QString needle = m_pFindBar->isVisible() ? m_pFindBar->Text() : QString();
    const Qt::CaseSensitivity sensitivity = m_pFindBar->MatchCase() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int height = viewport()->height();
    const int lineHeight = LineHeight();
    const qreal wrapWidth = std::max(1, viewport()->width() - 2 * MARGIN);
    QTextOption option;
    option.setWrapMode(m_bWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    const int widestBefore = m_nWidest;

    // Only the lines in view are read, under the lock, and laid out after.
    struct Fetched {
        std::int64_t row;
        std::uint64_t startMark;
        std::int64_t columns;
        QString text;
    };
    std::vector<Fetched> fetched;
    {
        CSingleLock lock(m_pLock, true);
        // A wrapped line takes one screen line at least: this many suffice.
        const std::int64_t wanted = height / lineHeight + 2;
        const std::int64_t first = verticalScrollBar()->value();
        for (std::int64_t row = first; row < first + wanted && row < RowCount(); ++row) {
            const RowBytes bytes = BytesOfRow(row);
            if (!bytes.exists)
                break;
            fetched.push_back({row, m_pPane->MarkOfOffset(bytes.start), bytes.shownEnd - bytes.start,
                               TextOfRow(bytes, LAID_OUT_BYTES)});
        }
    }

    int top = MARGIN;
    for (Fetched& line : fetched) {
        if (top >= height)
            break;
        VisibleRow visible;
        visible.row = line.row;
        visible.startMark = line.startMark;
        visible.columns = line.columns;
        if (!needle.isEmpty()) {
            for (qsizetype at = line.text.indexOf(needle, 0, sensitivity); at >= 0;
                 at = line.text.indexOf(needle, at + 1, sensitivity))
                visible.matches.emplace_back(static_cast<int>(at), static_cast<int>(needle.size()));
        }
        visible.layout = std::make_unique<QTextLayout>(line.text, font());
        visible.layout->setTextOption(option);
        visible.layout->setCacheEnabled(true);
        visible.layout->beginLayout();
        qreal y = 0;
        for (QTextLine textLine = visible.layout->createLine(); textLine.isValid();
             textLine = visible.layout->createLine()) {
            textLine.setLineWidth(m_bWrap ? wrapWidth : qreal(INT_MAX / 4));
            textLine.setPosition(QPointF(0, y));
            y += m_bWrap ? textLine.height() : lineHeight;
        }
        visible.layout->endLayout();
        visible.top = top;
        visible.height = m_bWrap ? std::max(lineHeight, static_cast<int>(std::ceil(y))) : lineHeight;
        if (!m_bWrap)
            m_nWidest = std::max(m_nWidest, static_cast<int>(std::ceil(visible.layout->maximumWidth())));
        top += visible.height;
        m_visible.push_back(std::move(visible));
    }
    if (m_nWidest != widestBefore)
        QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
}

void CPaneWidget::paintEvent(QPaintEvent*)
{
    if (!m_bViewLaidOut)
        LayOutView();
    QPainter painter(viewport());
    const int dx = m_bWrap ? 0 : -horizontalScrollBar()->value();
    const std::uint64_t upper = std::max(m_nAnchor, m_nCursor);
    const std::uint64_t lower = std::min(m_nAnchor, m_nCursor);
    const QPalette& colours = palette();
    for (const VisibleRow& visible : m_visible) {
        const QPointF origin(MARGIN + dx, visible.top);
        const int laidOut = static_cast<int>(visible.layout->text().size());
        QList<QTextLayout::FormatRange> formats;
        for (const auto& [start, length] : visible.matches) {
            QTextLayout::FormatRange match;
            match.start = start;
            match.length = length;
            match.format.setBackground(MatchBackground());
            formats.push_back(match);
        }
        // Marks count down the pane: column c of this line is startMark - c.
        const auto columnOf = [&](std::uint64_t mark) -> std::int64_t {
            if (mark >= visible.startMark)
                return 0;
            return std::min<std::int64_t>(static_cast<std::int64_t>(visible.startMark - mark), visible.columns);
        };
        if (HasSelection()) {
            const std::int64_t from = std::min<std::int64_t>(columnOf(upper), laidOut);
            const std::int64_t to = std::min<std::int64_t>(columnOf(lower), laidOut);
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
        const bool cursorHere = m_nCursor <= visible.startMark
                                && visible.startMark - m_nCursor <= static_cast<std::uint64_t>(visible.columns);
        if (hasFocus() && !HasSelection() && cursorHere)
            visible.layout->drawCursor(&painter, origin,
                                       static_cast<int>(std::min<std::int64_t>(columnOf(m_nCursor), laidOut)));
    }
}

void CPaneWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    PlaceFindBar();
    InvalidateView();
    UpdateScrollBars();
}

void CPaneWidget::scrollContentsBy(int, int)
{
    InvalidateView();
    viewport()->update();
}

void CPaneWidget::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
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
    setViewportMargins(0, 0, 0, height);
    const QRect area = viewport()->geometry();
    m_pFindBar->setGeometry(area.left(), area.bottom() + 1, area.width(), height);
}

void CPaneWidget::OpenFind()
{
    const QString selected = SelectedText();
    if (!selected.isEmpty() && selected.size() <= FIND_TEXT_FROM_SELECTION && !selected.contains(u'\n'))
        m_pFindBar->SetText(selected);
    m_pFindBar->Open();
    PlaceFindBar();
    InvalidateView();
    UpdateScrollBars();
    viewport()->update();
}

std::string CPaneWidget::NeedleBytes(bool* representable) const
{
    // What the operator sees is what is found: the marks stand for their bytes.
    std::string bytes;
    *representable = true;
    for (const QChar c : m_pFindBar->Text()) {
        if (c == QChar(PANE_LONE_CR_GLYPH))
            bytes += '\r';
        else if (c == QChar(PANE_NUL_GLYPH))
            bytes += '\0';
        else if (c.unicode() <= 0xFF)
            bytes += static_cast<char>(c.unicode());
        else
            *representable = false;
    }
    return bytes;
}

bool CPaneWidget::FindNext(bool forward)
{
    if (m_pFindBar->Text().isEmpty()) {
        OpenFind();
        return false;
    }
    bool representable = false;
    const std::string needle = NeedleBytes(&representable);
    const bool matchCase = m_pFindBar->MatchCase();
    std::int64_t hit = -1;
    if (representable && m_pPane != nullptr) {
        CSingleLock lock(m_pLock, true);
        if (StillShown()) {
            const CPaneText& pane = *m_pPane;
            const std::int64_t top = ShownTopOffset();
            const std::int64_t length = pane.GetLength();
            const auto size = static_cast<std::int64_t>(needle.size());
            // A CR at the needle's end is a lone CR (␍): not the CR of a line break.
            const auto shown = [&](std::int64_t at) {
                return needle.back() != '\r' || at + size >= length || pane.ByteAt(at + size) != '\n';
            };
            const auto findIn = [&](std::int64_t from, std::int64_t to) {
                for (;;) {
                    const std::int64_t at = pane.Find(needle, from, to, forward, matchCase);
                    if (at < 0 || shown(at))
                        return at;
                    if (forward)
                        from = at + 1;
                    else
                        to = at;
                }
            };
            const std::uint64_t upper = std::max(m_nAnchor, m_nCursor);
            const std::int64_t here = upper < pane.BottomMark()
                                          ? length
                                          : std::max(top, pane.OffsetOfMark(std::min(upper, m_nShownTop)));
            if (forward) {
                // After the start of the current match, then round from the top.
                const std::int64_t from = HasSelection() ? here + 1 : here;
                hit = findIn(from, length);
                if (hit < 0)
                    hit = findIn(top, from);
            } else {
                hit = findIn(top, here);
                if (hit < 0)
                    hit = findIn(here, length);
            }
            if (hit >= 0) {
                m_nAnchor = pane.MarkOfOffset(hit);
                m_nCursor = pane.MarkOfOffset(hit + size);
            }
        }
    }
    m_pFindBar->ShowFound(hit >= 0);
    if (hit < 0)
        return false;
    ScrollToMark(m_nAnchor, true);
    ScrollToMark(m_nCursor, false);
    ScrollToMark(m_nAnchor, false);
    viewport()->update();
    return true;
}

void CPaneWidget::ScrollToMark(std::uint64_t mark, bool centre)
{
    if (m_pPane == nullptr)
        return;
    Place place;
    {
        CSingleLock lock(m_pLock, true);
        place = PlaceOfMark(mark);
    }
    QScrollBar* vertical = verticalScrollBar();
    const int capacity = VisibleRowCapacity();
    const std::int64_t first = vertical->value();
    if (place.row < first || place.row >= first + capacity) {
        const std::int64_t wanted = centre ? place.row - capacity / 2
                                           : (place.row < first ? place.row : place.row - capacity + 1);
        vertical->setValue(static_cast<int>(std::clamp<std::int64_t>(wanted, 0, vertical->maximum())));
    }
    if (m_bWrap)
        return;
    if (!m_bViewLaidOut)
        LayOutView();
    UpdateScrollBars();
    for (const VisibleRow& visible : m_visible) {
        if (visible.row != place.row)
            continue;
        const int laidOut = static_cast<int>(visible.layout->text().size());
        const int column = static_cast<int>(std::min<std::int64_t>(place.column, laidOut));
        const int x = static_cast<int>(visible.layout->lineAt(0).cursorToX(column));
        QScrollBar* horizontal = horizontalScrollBar();
        const int width = viewport()->width() - 2 * MARGIN;
        if (x < horizontal->value())
            horizontal->setValue(std::max(0, x - width / 4));
        else if (x > horizontal->value() + width)
            horizontal->setValue(x - width + width / 4);
    }
}

void CPaneWidget::MoveCursorTo(std::uint64_t mark, bool extend)
{
    m_nCursor = mark;
    if (!extend)
        m_nAnchor = mark;
    viewport()->update();
}

CPaneWidget::Place CPaneWidget::PlaceAt(const QPoint& point)
{
    if (!m_bViewLaidOut)
        LayOutView();
    if (m_visible.empty())
        return {};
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
        line = candidate;
        if (inLayout.y() < candidate.y() + candidate.height())
            break;
    }
    const int column = line.isValid() ? line.xToCursor(inLayout.x()) : 0;
    return {hit->row, column};
}

void CPaneWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (m_pPane == nullptr)
        return;
    const Place place = PlaceAt(event->position().toPoint());
    std::uint64_t mark = 0;
    {
        CSingleLock lock(m_pLock, true);
        mark = MarkOfPlace(place);
    }
    MoveCursorTo(mark, event->modifiers() & Qt::ShiftModifier);
    m_bSelecting = true;
    event->accept();
}

void CPaneWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bSelecting || m_pPane == nullptr || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    QPoint point = event->position().toPoint();
    // Dragged past an edge: the view follows one line (or a little sideways) a move.
    QScrollBar* vertical = verticalScrollBar();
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
    point.setY(std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    const Place place = PlaceAt(point);
    std::uint64_t mark = 0;
    {
        CSingleLock lock(m_pLock, true);
        mark = MarkOfPlace(place);
    }
    MoveCursorTo(mark, true);
    event->accept();
}

void CPaneWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bSelecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_bSelecting = false;
    if (HasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
    event->accept();
}

void CPaneWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pPane == nullptr) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer: the run of characters that are not blanks.
    const Place place = PlaceAt(event->position().toPoint());
    QString text;
    for (const VisibleRow& visible : m_visible)
        if (visible.row == place.row)
            text = visible.layout->text();
    std::int64_t from = std::min<std::int64_t>(place.column, text.size());
    std::int64_t to = from;
    while (from > 0 && !text.at(from - 1).isSpace())
        --from;
    while (to < text.size() && !text.at(to).isSpace())
        ++to;
    {
        CSingleLock lock(m_pLock, true);
        m_nAnchor = MarkOfPlace({place.row, from});
        m_nCursor = MarkOfPlace({place.row, to});
    }
    m_bSelecting = false;
    viewport()->update();
    event->accept();
}

void CPaneWidget::MoveByKey(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const std::int64_t page = VisibleRowCapacity();
    std::uint64_t mark = 0;
    {
        CSingleLock lock(m_pLock, true);
        if (!StillShown())
            return;
        Place place = PlaceOfMark(m_nCursor);
        const std::int64_t last = m_nShownLines;
        const auto columnsOf = [&](std::int64_t row) {
            const RowBytes bytes = BytesOfRow(row);
            return bytes.exists ? bytes.shownEnd - bytes.start : 0;
        };
        switch (event->key()) {
        case Qt::Key_Left:
            if (place.column > 0)
                --place.column;
            else if (place.row > 0)
                place = {place.row - 1, columnsOf(place.row - 1)};
            break;
        case Qt::Key_Right:
            if (place.column < columnsOf(place.row))
                ++place.column;
            else if (place.row < last)
                place = {place.row + 1, 0};
            break;
        case Qt::Key_Up: place.row = std::max<std::int64_t>(0, place.row - 1); break;
        case Qt::Key_Down: place.row = std::min(last, place.row + 1); break;
        case Qt::Key_PageUp: place.row = std::max<std::int64_t>(0, place.row - page); break;
        case Qt::Key_PageDown: place.row = std::min(last, place.row + page); break;
        case Qt::Key_Home: place = {control ? 0 : place.row, 0}; break;
        case Qt::Key_End:
            place.row = control ? last : place.row;
            place.column = columnsOf(place.row);
            break;
        default: break;
        }
        mark = MarkOfPlace(place);
    }
    MoveCursorTo(mark, extend);
    ScrollToMark(mark, false);
}

bool CPaneWidget::event(QEvent* event)
{
    // The pane's own keys win over any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll || key == QKeySequence::Find
            || key->key() == Qt::Key_F3) {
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
            if (m_pPane != nullptr)
                MoveByKey(event);
            break;
        default:
            // Enter, Escape and the rest belong to the dialog, as in a read-only edit box.
            event->ignore();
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
    std::unique_ptr<QMenu> menu(MakeContextMenu());
    menu->exec(event->globalPos());
    event->accept();
}

bool CPaneWidget::SaveTo(const QString& path, QString* error) const
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file == nullptr) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool written = true;
    if (m_pPane != nullptr) {
        // The whole text at one moment: the pane cuts its oldest lines while
        // new ones arrive, so it is written in one go under the lock.
        CSingleLock lock(m_pLock, true);
        written = m_pPane->WriteTo(file);
    }
    const int savedErrno = errno;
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
    if (path.isEmpty())
        return;
    QString error;
    if (!SaveTo(path, &error))
        QMessageBox::warning(this, QStringLiteral("Save pane as"),
                             QStringLiteral("Could not save %1:\n%2").arg(path, error));
}
