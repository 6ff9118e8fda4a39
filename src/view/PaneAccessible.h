// What a screen reader gets of a pane: its name, the lines in view as its
// value, and the text interface over everything the pane shows (text by
// offsets, character count, the selection and the cursor as offsets, the
// rectangles of the characters in view and the offset under a point), so
// that a reader can read the pane line by line or whole, and show or follow
// where it reads.
#pragma once

#include <QAccessibleWidget>

class CPaneWidget;

// Qt's factory for the panes; installed once by InstallPaneAccessibility.
void InstallPaneAccessibility();

class CPaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit CPaneAccessible(CPaneWidget* pane);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface, offsets into the whole text shown.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    CPaneWidget* Pane() const;
    // The whole text and where each line starts, renewed when the pane
    // shows something new.
    void Renew() const;
    int OffsetOf(std::int64_t row, std::int64_t column) const;
    void PlaceOf(int offset, std::int64_t& row, std::int64_t& column) const;

    mutable QString m_text;
    mutable std::vector<int> m_lineStarts;
    mutable std::uint64_t m_nGeneration = ~std::uint64_t{0};
};
