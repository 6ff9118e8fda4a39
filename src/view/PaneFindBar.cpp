/*
 * Collects the text to find and reports the operator's wishes as signals; it does no searching
 * itself. Whoever listens to FindRequested and CriteriaChanged answers through ShowFound and
 * ShowCount. Buttons and keys lead to the same signals, and closing hides the bar before Closed is
 * emitted, so a handler already sees it invisible.
 */
#include "view/PaneFindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

QToolButton* MakeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(name);
    // The button's text is a bare symbol, so a screen reader needs the name in words.
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    // A click leaves the focus in the text field, where eventFilter keeps handling Enter, F3 and
    // Escape.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

CPaneFindBar::CPaneFindBar(QWidget* parent)
    : QWidget(parent),
      m_pText(new QLineEdit(this)),
      m_pCount(new QLabel(this)),
      m_pMatchCase(new QCheckBox(QStringLiteral("Match case"), this)),
      m_pPrevious(MakeButton(QStringLiteral("\u25B2"), QStringLiteral("Previous (Shift+F3)"), this)),
      m_pNext(MakeButton(QStringLiteral("\u25BC"), QStringLiteral("Next (F3)"), this)),
      m_pClose(MakeButton(QStringLiteral("\u00D7"), QStringLiteral("Close (Esc)"), this))
{
    setAutoFillBackground(true);
    m_pText->setPlaceholderText(QStringLiteral("Find"));
    m_pText->setClearButtonEnabled(false);
    m_pText->setAccessibleName(QStringLiteral("Find"));
    m_pMatchCase->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    row->addWidget(m_pText, 1);
    row->addWidget(m_pCount);
    row->addWidget(m_pMatchCase);
    row->addWidget(m_pPrevious);
    row->addWidget(m_pNext);
    row->addWidget(m_pClose);

    // The filter sees the field's keys before the field does.
    m_pText->installEventFilter(this);
    connect(m_pText, &QLineEdit::textChanged, this, [this] {
        // The red mark judged the previous criteria, so it is taken off before the change is
        // announced.
        ShowFound(true);
        emit CriteriaChanged();
    });
    connect(m_pMatchCase, &QCheckBox::toggled, this, [this] {
        ShowFound(true);
        emit CriteriaChanged();
    });
    connect(m_pNext, &QToolButton::clicked, this, [this] { emit FindRequested(true); });
    connect(m_pPrevious, &QToolButton::clicked, this, [this] { emit FindRequested(false); });
    connect(m_pClose, &QToolButton::clicked, this, [this] {
        hide();
        emit Closed();
    });
    // An explicitly hidden child stays hidden when its parent is shown; Open brings it up.
    hide();
}

QString CPaneFindBar::Text() const
{
    return m_pText->text();
}

void CPaneFindBar::SetText(const QString& text)
{
    m_pText->setText(text);
}

bool CPaneFindBar::MatchCase() const
{
    return m_pMatchCase->isChecked();
}

void CPaneFindBar::SetMatchCase(bool matchCase)
{
    m_pMatchCase->setChecked(matchCase);
}

// An empty style sheet gives the field its normal look back.
void CPaneFindBar::ShowFound(bool found)
{
    m_pText->setStyleSheet(found ? QString() : QStringLiteral("QLineEdit { background: #ffb0b0; }"));
}

void CPaneFindBar::ShowCount(const QString& count)
{
    // The count is reported again at each pane update; an unchanged one must not touch the
    // accessible texts.
    if (m_pCount->text() == count)
        return;
    m_pCount->setText(count);
    m_pCount->setAccessibleName(count);
    m_pText->setAccessibleDescription(count);
}

QString CPaneFindBar::CountText() const
{
    return m_pCount->text();
}

void CPaneFindBar::Open()
{
    show();
    m_pText->setFocus(Qt::ShortcutFocusReason);
    m_pText->selectAll();
}

// Returning true consumes the key, so it reaches neither the text field nor the dialog. Enter and
// F3 search forward, with Shift backward.
bool CPaneFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pText || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit FindRequested(!shift);
        return true;
    case Qt::Key_F3:
        emit FindRequested(!shift);
        return true;
    case Qt::Key_Escape:
        hide();
        emit Closed();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
