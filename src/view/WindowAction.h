// The console's windows of their own: the menu item that opens one (its
// text, its Ctrl shortcut, taken in any of the console's windows), and a
// window brought to the front with the keyboard's focus.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include <functional>

// Shown, raised and active: where the operator's keys go next.
void BringToFront(QWidget* window);

// An item owned by `window` that brings it to the front, after `before`
// (where the window has something to bring up to date first).
QAction* MakeWindowAction(QWidget* window, const char* utf8Text, const QKeySequence& shortcut,
                          std::function<void()> before = {});
