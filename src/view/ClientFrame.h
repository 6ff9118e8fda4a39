// A menu bar and a status bar around dialog 102, for an operator who does
// not yet know the context menu: the menus hold every window and action of
// the console with its shortcut, and the status bar says in one look which
// port is connected or waited for, whether a recording runs and where, and
// how the line is doing. Dialog 102 itself stays as it is: its controls sit
// in the window's client area, which the frame puts between the two bars.
//
// On a screen smaller than the window (a small laptop at 200 %), dialog 102
// goes into a scroll area between the bars, at its own size and with its
// controls as they are, and the control that takes the focus is scrolled
// into view; with room enough nothing scrolls and the window is as before.
//
// Shown from the first start, since an operator who does not know the
// context menu would never find it there; turned off and on again with
// "Menu and status bar" on the context menu and the View menu, and
// remembered between runs.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <optional>

class QAction;
class QLabel;
class QMenuBar;
class QScrollArea;
class QStatusBar;
class QWidget;
class CClientWindow;
class Session;

class CClientFrame : public QObject {
    Q_OBJECT
public:
    // client is the widget holding dialog 102's controls, at its fixed size.
    CClientFrame(CClientWindow& window, Session& session, QWidget& client);

    // The check item that shows and hides the frame (remembered).
    QAction* ShowAction() const { return m_pShowAction; }
    bool IsShown() const;
    QMenuBar* MenuBar() const { return m_pMenuBar; }
    QStatusBar* StatusBar() const { return m_pStatusBar; }
    // What the status bar says now, its parts joined as shown.
    QString StatusText() const;

    // Renews the status bar from the session's snapshot (the refresh tick).
    void Refresh();
    // A passing note in the status bar (a few seconds).
    void Note(const QString& text);

    // The scroll area around dialog 102 while the screen is too small for
    // the window (none otherwise).
    QScrollArea* ScrollArea() const { return m_pScroll; }
    // Fits the window to this room instead of its screen's (for tests; an
    // empty size goes back to the screen's).
    void FitTo(QSize room);
    // The room the screen leaves the window: its available area less the
    // window's frame.
    QSize Room() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show(bool shown);
    void Wrap(bool scrolls);
    void BuildMenus();
    void WatchConnect();

    CClientWindow& m_window;
    Session& m_session;
    QWidget& m_client;
    QMenuBar* m_pMenuBar = nullptr;
    QStatusBar* m_pStatusBar = nullptr;
    QLabel* m_pStatusLabel = nullptr;
    QAction* m_pShowAction = nullptr;
    QScrollArea* m_pScroll = nullptr;
    std::optional<QSize> m_givenRoom;
    bool m_bWatchingScreen = false;
    bool m_bWasOpen = false;  // the line, as Connect was pressed
    int m_nOpenPort = 0;
};
