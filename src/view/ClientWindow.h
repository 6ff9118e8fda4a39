// The console window: dialog template 102 built from its table, the view of
// the session's console. It shows the console state (push), hands the
// operator's typing back (pull), routes every button, key and tick to the
// console's handlers through the session, and ends when the console tells
// it to.
#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>
#include <vector>

#include "session/Session.h"
#include "view/DialogUnits.h"

class QAction;
class QLineEdit;
class CPaneView;
class CLineHealthWindow;
class CTrendsWindow;
class CRecordingControl;
class CPublishWindow;
class CPortsWindow;
class CClientFrame;
class CStaleReadings;
class CChannelsWindow;
class CAlarmsWindow;

class CClientWindow : public QDialog, public IClientView {
    Q_OBJECT
public:
    // Builds the window, makes the first push and starts the console's
    // workers and the refresh timer.
    explicit CClientWindow(Session& session, QWidget* parent = nullptr);
    ~CClientWindow() override;
    CClientWindow(const CClientWindow&) = delete;
    CClientWindow& operator=(const CClientWindow&) = delete;

    // IClientView; the console calls these on this thread with g_csDialog
    // held.
    void Push() REQUIRES(g_csDialog) override;
    void Pull() REQUIRES(g_csDialog) override;
    void EndDialog(int result) override;

    // The control with this template ID, or nullptr. Labels have none.
    QWidget* Control(int id) const;
    // The widget holding dialog 102's controls, at the dialog's size.
    QWidget* ClientArea() const { return m_pClient; }
    // The menu bar and status bar around the dialog (shown when asked for).
    CClientFrame* Frame() const { return m_pFrame; }
    // Every control in template order.
    const std::vector<QWidget*>& Controls() const { return m_controls; }
    const DialogBaseUnits& BaseUnits() const { return m_units; }
    // The about item, offered on the window's context menu and on F1.
    QAction* AboutAction() const { return m_pAboutAction; }
    bool HasEnded() const { return m_bEnded; }

    // Runs the about box modally.
    void ShowAbout();

    // The views beside the dialog, each a window of its own, offered on the
    // context menu and on a shortcut.
    QAction* LineHealthAction() const { return m_pHealthAction; }
    // Shows and raises the "Line health" window (made on first use).
    CLineHealthWindow* ShowLineHealth();
    QAction* TrendsAction() const { return m_pTrendsAction; }
    // "Reconnect automatically" (checkable; remembered with QSettings).
    QAction* ReconnectAction() const { return m_pReconnectAction; }
    // Shows and raises the "Trends" window (made on first use).
    CTrendsWindow* ShowTrends();
    // "Record..." on the context menu: a recording of the line to a folder.
    CRecordingControl* Recording() const { return m_pRecording; }
    // "Publish to broker..." (Ctrl+B): nullptr where publishing is not built.
    CPublishWindow* Publishing() const { return m_pPublishWindow; }
    // "Ports..." (Ctrl+P): the ports, a COM number for an adapter, the doctor.
    CPortsWindow* Ports() const { return m_pPortsWindow; }
    // "Channels..." (Ctrl+L): names, units, limits and the channel file's editor.
    CChannelsWindow* Channels() const { return m_pChannelsWindow; }
    // "Alarms..." (Ctrl+M): the alarms that stand, acknowledgement, the history.
    CAlarmsWindow* Alarms() const { return m_pAlarmsWindow; }

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // One pair of control and console member, as the exchange knows them.
    struct Exchange {
        int id = 0;
        CString* text = nullptr;     // edit box member
        QLineEdit* edit = nullptr;
        CPaneText* pane = nullptr;   // pane member
        std::unique_ptr<CPaneView> paneView;
        bool notifies = false;       // the operator's edits call OnEditChange
        bool edited = false;         // the operator changed it since the last exchange
    };

    void BuildControls();
    void SpaceHeaders();
    // Pairs each control with its console member (ExchangeBindings); Push
    // and Pull, which read and write them, hold g_csDialog.
    void BindExchange();
    void BindButtons();
    void InitDialog();
    void OperatorEdited(Exchange& pair);

    // What the session tells from other threads, on this one.
    void ShowNews(const SessionNews& news);

    Session& m_session;
    DialogBaseUnits m_units;
    QWidget* m_pClient = nullptr;  // dialog 102's client area: every control's parent
    CClientFrame* m_pFrame = nullptr;
    std::unique_ptr<CStaleReadings> m_staleReadings;
    std::vector<QWidget*> m_controls;
    std::vector<std::unique_ptr<Exchange>> m_exchange;  // in exchange order
    QAction* m_pAboutAction = nullptr;
    QAction* m_pHealthAction = nullptr;
    CLineHealthWindow* m_pHealthWindow = nullptr;  // a child of this window, shown on its own
    QAction* m_pTrendsAction = nullptr;
    QAction* m_pReconnectAction = nullptr;
    CTrendsWindow* m_pTrendsWindow = nullptr;  // likewise
    CRecordingControl* m_pRecording = nullptr;
    CPublishWindow* m_pPublishWindow = nullptr;  // a child shown on its own
    CPortsWindow* m_pPortsWindow = nullptr;      // likewise
    CChannelsWindow* m_pChannelsWindow = nullptr;  // likewise
    CAlarmsWindow* m_pAlarmsWindow = nullptr;      // likewise, collecting the history from the start
    QTimer m_refreshTimer;
    bool m_bPushing = false;
    bool m_bEnded = false;
};
