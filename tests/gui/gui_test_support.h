// Test support for the console window: the program's main (a QApplication
// on the off-screen platform unless another is asked for), one console with
// its window, and input sent the way the window system delivers it.
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/ClientDlg.h"
#include "support/ConsoleProbe.h"
#include "view/ClientWindow.h"
#include "view/PaneWidget.h"
#include "platform/Locks.h"

namespace guitest {

using Clock = std::chrono::steady_clock;

// Runs the event loop until done() holds or limit has passed; done()'s last word.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
{
    const Clock::time_point end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end)
            return done();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the event loop for a while, whatever happens.
inline void Spin(std::chrono::milliseconds time)
{
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One key stroke to the widget, which takes the focus first as the keyboard's
// target (and, when it ignores the key, on to its parents).
inline void PressKey(QWidget* widget, int key, const QString& text = QString(),
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    widget->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Types text into the widget one character at a time, as the operator would.
inline void TypeText(QWidget* widget, const QString& text)
{
    widget->setFocus();
    for (const QChar c : text) {
        int key = c.toUpper().unicode();
        if (c == u'-')
            key = Qt::Key_Minus;
        PressKey(widget, key, QString(c));
    }
}

// A left click in the middle of the widget.
inline void Click(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Counts the emissions of one signal while it lives.
class SignalCount : public QObject {
public:
    template <typename Sender, typename Signal>
    SignalCount(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, this, [this] { ++m_count; });
    }
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

// A console with its window shown, its workers running and its timer ticking.
// The items of the dialog's context menu as it opens on the background.
inline QList<QAction*> ContextMenuActions(QWidget& window)
{
    QList<QAction*> actions;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && menu->isVisible()) {
                actions = menu->actions();
                menu->close();
            }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&window, &event);
    return actions;
}

struct Console {
    Session session{"velmora-client"};
    CClientDlg& state = ConsoleProbe::ConsoleOf(session);
    CClientWindow window{session};

    Console() { window.show(); }
    ~Console()
    {
        if (!window.HasEnded())
            window.reject();
    }

    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(window.Control(id)); }
    CPaneWidget* Pane(int id) const { return qobject_cast<CPaneWidget*>(window.Control(id)); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(window.Control(id)); }

    // A member read under the console's lock, as a worker would see it.
    template <typename Read>
    auto Locked(Read read)
    {
        CSingleLock lock(&g_csDialog, true);
        return read(state);
    }
    // The console pushes as its refresh tick does.
    void Tick() { state.OnTimer(REFRESH_TIMER_ID); }
};

}  // namespace guitest

// Each GUI test program is one translation unit including this header once.
int main(int argc, char** argv)
{
    // No display is needed: unless told otherwise the window is drawn off
    // screen, on a screen with room for it (the off-screen platform's own is
    // 800 x 800, smaller than dialog 102, which would then scroll).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) == "offscreen")
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" VELMORA_SOURCE_DIR "/tests/gui/roomy_screen.json", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
