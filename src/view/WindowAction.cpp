/*
 * Shows a window and gives it the keyboard, at once or from an action's trigger, after an optional
 * step of the caller's.
 */
#include "view/WindowAction.h"

#include <utility>

void BringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

QAction* MakeWindowAction(QWidget* window, const char* utf8Text, const QKeySequence& shortcut,
                          std::function<void()> before)
{
    auto* action = new QAction(QString::fromUtf8(utf8Text), window);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    // The window is also the connection's context, so the handler ends with it.
    QObject::connect(action, &QAction::triggered, window, [window, before = std::move(before)] {
        if (before)
            before();
        BringToFront(window);
    });
    return action;
}
