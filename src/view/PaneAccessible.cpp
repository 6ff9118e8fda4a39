/*
 * Translates between the flat character offsets of Qt's text interface and the rows and columns of
 * CPaneWidget. Renew caches the whole text and the offset of each line start, keyed by the pane's
 * shown generation; OffsetOf and PlaceOf convert through that cache. The cache is mutable so that
 * const queries can bring it up to date. Selection, cursor and scrolling are passed on to the
 * pane, so no second copy of that state is kept here.
 */
#include "view/PaneAccessible.h"

#include <QAccessible>

#include <algorithm>
#include <optional>

#include "view/PaneWidget.h"

namespace {

// The class name is checked before the cast, which is valid for a CPaneWidget only. Returning null
// leaves the object to Qt's other factories.
QAccessibleInterface* PaneFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("CPaneWidget") && object != nullptr && object->isWidgetType())
        return new CPaneAccessible(static_cast<CPaneWidget*>(object));
    return nullptr;
}

}  // namespace

void InstallPaneAccessibility()
{
    // A function-local static is initialised once, so repeated calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(PaneFactory);
        return true;
    }();
    (void)installed;
}

CPaneAccessible::CPaneAccessible(CPaneWidget* pane) : QAccessibleWidget(pane, QAccessible::EditableText) {}

CPaneWidget* CPaneAccessible::Pane() const
{
    return static_cast<CPaneWidget*>(widget());
}

void* CPaneAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // With two base classes the text interface lies at its own address in the object. The cast
    // must name that base, since the caller gets a bare void pointer.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString CPaneAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return Pane()->VisibleText();
    return QAccessibleWidget::text(t);
}

void CPaneAccessible::Renew() const
{
    if (m_nGeneration == Pane()->ShownGeneration())
        return;
    m_nGeneration = Pane()->ShownGeneration();
    m_text = Pane()->ShownText();
    // The first line starts at 0 even in an empty text, so there is at least one entry. "ab\ncd"
    // gives 0 and 3.
    m_lineStarts.assign(1, 0);
    for (int i = 0; i < m_text.size(); ++i)
        if (m_text[i] == u'\n')
            m_lineStarts.push_back(i + 1);
}

// In "ab\ncd", row 1 column 1 is 3 + 1 = 4. A negative row gives 0, a row past the last gives the
// text's length, and no result exceeds that length.
int CPaneAccessible::OffsetOf(std::int64_t row, std::int64_t column) const
{
    Renew();
    if (row < 0)
        return 0;
    if (row >= static_cast<std::int64_t>(m_lineStarts.size()))
        return static_cast<int>(m_text.size());
    return static_cast<int>(std::min<std::int64_t>(m_lineStarts[static_cast<std::size_t>(row)] + column, m_text.size()));
}

void CPaneAccessible::PlaceOf(int offset, std::int64_t& row, std::int64_t& column) const
{
    Renew();
    offset = std::clamp(offset, 0, static_cast<int>(m_text.size()));
    // Finds the first line start beyond the offset; the row is the one before it. In "ab\ncd",
    // offset 2 (the line break) is row 0 column 2, and offset 3 is row 1 column 0. As the first
    // start is 0 and the offset is clamped, the row is not negative.
    const auto next = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    row = static_cast<std::int64_t>(next - m_lineStarts.begin()) - 1;
    column = offset - m_lineStarts[static_cast<std::size_t>(row)];
}

void CPaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    if (selectionIndex != 0 || !Pane()->HasSelection())
        return;
    // OffsetOf renews the cache, so m_text is current when the end is limited to its size.
    const CPaneWidget::Place start = Pane()->SelectionStart();
    *startOffset = OffsetOf(start.row, start.column);
    *endOffset = std::min(*startOffset + static_cast<int>(Pane()->SelectedText().size()), static_cast<int>(m_text.size()));
}

int CPaneAccessible::selectionCount() const
{
    return Pane()->HasSelection() ? 1 : 0;
}

void CPaneAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void CPaneAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    // Selecting from the start to the start leaves an empty selection there.
    const CPaneWidget::Place start = Pane()->SelectionStart();
    Pane()->Select(start.row, start.column, start.row, start.column);
}

void CPaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    std::int64_t fromRow = 0, fromColumn = 0, toRow = 0, toColumn = 0;
    PlaceOf(startOffset, fromRow, fromColumn);
    PlaceOf(endOffset, toRow, toColumn);
    Pane()->Select(fromRow, fromColumn, toRow, toColumn);
}

int CPaneAccessible::cursorPosition() const
{
    const CPaneWidget::Place start = Pane()->SelectionStart();
    return OffsetOf(start.row, start.column);
}

void CPaneAccessible::setCursorPosition(int position)
{
    std::int64_t row = 0, column = 0;
    PlaceOf(position, row, column);
    Pane()->Select(row, column, row, column);
}

QString CPaneAccessible::text(int startOffset, int endOffset) const
{
    Renew();
    // The start is clamped first because it is the lower bound for the end. With five characters,
    // 3 to 99 gives the last two, and 4 to 1 gives an empty string.
    startOffset = std::clamp(startOffset, 0, static_cast<int>(m_text.size()));
    endOffset = std::clamp(endOffset, startOffset, static_cast<int>(m_text.size()));
    return m_text.mid(startOffset, endOffset - startOffset);
}

int CPaneAccessible::characterCount() const
{
    Renew();
    return static_cast<int>(m_text.size());
}

QRect CPaneAccessible::characterRect(int offset) const
{
    // On screen, as the interface has it; only the lines in view are laid
    // out, so a character out of view has no rectangle.
    std::int64_t row = 0, column = 0;
    PlaceOf(offset, row, column);
    const QRect inViewport = Pane()->CharacterRect(row, column);
    if (inViewport.isEmpty())
        return QRect();
    return QRect(Pane()->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int CPaneAccessible::offsetAtPoint(const QPoint& point) const
{
    const std::optional<CPaneWidget::Place> place =
        Pane()->PlaceAtPoint(Pane()->viewport()->mapFromGlobal(point));
    return place ? OffsetOf(place->row, place->column) : -1;
}

void CPaneAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    std::int64_t row = 0, column = 0;
    // The end is scrolled to first and the start last, so that the start is in view when both do
    // not fit.
    PlaceOf(endIndex, row, column);
    Pane()->ScrollToPlace({row, column});
    PlaceOf(startIndex, row, column);
    Pane()->ScrollToPlace({row, column});
}

QString CPaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // One run of plain text: no attributes anywhere.
    *startOffset = 0;
    *endOffset = characterCount();
    (void)offset;
    return QString();
}
