// The find bar of a pane: the text to find, whether its case must match,
// and the steps to the next (older, further down) and previous match. It
// sits at the bottom of its pane while open and keeps its keys to itself:
// Enter and Escape here must not end the dialog.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class CPaneFindBar : public QWidget {
    Q_OBJECT
public:
    explicit CPaneFindBar(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    bool MatchCase() const;
    void SetMatchCase(bool matchCase);
    // Marks the text as found or not (the field turns red when not).
    void ShowFound(bool found);
    // "3 of 17 matches" beside the text (empty: nothing to count); screen
    // readers hear it with the text field.
    void ShowCount(const QString& count);
    QString CountText() const;
    // Opens the bar with the text field focused and selected.
    void Open();

    QLineEdit* TextField() const { return m_pText; }
    QCheckBox* MatchCaseBox() const { return m_pMatchCase; }
    QLabel* CountLabel() const { return m_pCount; }
    QToolButton* NextButton() const { return m_pNext; }
    QToolButton* PreviousButton() const { return m_pPrevious; }

signals:
    // forward: towards the older text (down the pane).
    void FindRequested(bool forward);
    // The text or its case changed: the highlights follow.
    void CriteriaChanged();
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_pText;
    QLabel* m_pCount;
    QCheckBox* m_pMatchCase;
    QToolButton* m_pPrevious;
    QToolButton* m_pNext;
    QToolButton* m_pClose;
};
