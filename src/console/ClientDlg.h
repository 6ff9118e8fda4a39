// The console: its whole state (every text the operator types or reads, the
// serial port, the two workers and the two request flags) and the commands
// of its buttons. No window here: a view (IClientView) shows the state and
// takes the operator's typing; without one, push and pull do nothing.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/PaneText.h"
#include "health/LineHealth.h"
#include "platform/CString.h"
#include "platform/Locks.h"
#include "platform/WorkerThread.h"
#include "protocol/CommandFrames.h"
#include "recording/Recorder.h"
#include "serial/ComPort.h"
#include "serial/DeviceWatch.h"
#include "serial/KernelLineCounters.h"
#include "stats/ChannelStats.h"
#include "trends/TrendsModel.h"
#include "workers/LineEvents.h"
#include "workers/WorkerHost.h"

struct ReceiveContext;
struct SenderContext;
struct ExchangeBinding;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr unsigned REFRESH_TIMER_ID = 1;
inline constexpr unsigned REFRESH_INTERVAL_MS = 300;

// The window side of the console, driven on the user-interface thread.
class IClientView {
public:
    virtual ~IClientView() = default;
    // Members into controls (only those that differ). Raises no change notification.
    virtual void Push() REQUIRES(g_csDialog) = 0;
    // Controls the operator changed since the last push into members.
    virtual void Pull() REQUIRES(g_csDialog) = 0;
    // Ends the dialog with IDOK or IDCANCEL.
    virtual void EndDialog(int result) = 0;
};

class CClientDlg : public IWorkerHost {
public:
    CClientDlg();
    ~CClientDlg() override;  // stops and waits for the workers first
    CClientDlg(const CClientDlg&) = delete;
    CClientDlg& operator=(const CClientDlg&) = delete;

    // --- the three prepends; the caller holds g_csDialog ---
    void AddMessage(CString text) REQUIRES(g_csDialog) override;
    void AddComResp(CString text) REQUIRES(g_csDialog) override;
    void AddComment(CString text) REQUIRES(g_csDialog) override;

    // --- the reader's statistics and their publication (IWorkerHost) ---
    ChannelStats& ReaderStatistics() override { return m_channelStats; }
    // Applies a pending reset ("-1" in m_strStdev[0]), then copies the
    // readings of the channels read in one report and their deviations into
    // m_strRead and m_strStdev. The caller holds g_csDialog.
    void PublishReadings(const ChannelReadingTexts& readings) REQUIRES(g_csDialog) override;

    void OnWriteFailed() override { m_lineHealth.OnWriteFailed(); }

    // --- the parts that follow the line from start ---
    // What the receive path took, corrected and lost, since Connect and in
    // total (fed by the typed stream; its own lock, any thread may look).
    LineHealth& Health() { return m_lineHealth; }
    const LineHealth& Health() const { return m_lineHealth; }
    // A day of every channel's readings and deviations for the trends plot,
    // filled from start whether or not a window shows it (fed by the typed
    // stream; told of resets by PublishReadings; its own lock).
    TrendsModel& Trends() { return m_trends; }
    const TrendsModel& Trends() const { return m_trends; }
    // Records the line to a folder when asked; follows the typed stream from
    // start, idle until started.
    Recorder& Recording() { return m_recorder; }
    const Recorder& Recording() const { return m_recorder; }
    // The driver's error counters of the open port, where it keeps them.
    // Takes the port lock.
    KernelLineCounters KernelCounters();

    // Adds a follower of the typed stream of what the reader finds on the
    // line (LineEvents.h); events come on the reader thread with no lock
    // held. Before StartWorkers only.
    void AddLineObserver(LineObserver& observer) { m_lineObservers.Add(observer); }
    // One more follower, attached and detached at any time (nullptr: none):
    // a publisher started and stopped while the console runs.
    void AttachLineObserver(LineObserver* observer) { m_lineObserverSlot.Attach(observer); }

    // Called with every text put into a pane, in order, while g_csDialog is
    // held (the command line prints them). Before the workers start.
    void SetPostObserver(std::function<void(Pane, const CString&)> observer) { m_postObserver = std::move(observer); }

    // --- view ---
    void AttachView(IClientView* view) { m_pView = view; }
    // UpdateData(FALSE) pushes, UpdateData(TRUE) pulls; nothing without a
    // view. The caller holds g_csDialog (the view reads and writes the texts).
    void UpdateData(bool saveAndValidate) REQUIRES(g_csDialog);

    // --- start-up: creates both contexts and starts the sender, then the reader ---
    void StartWorkers();

    // --- button commands (user-interface thread) ---
    void OnConnect();
    void OnDisconnect();
    void OnSendGeneral();
    void OnSendHello();
    void OnSendTrigger();
    void OnSendSetup();
    void OnSendGetRdg();
    void OnSendSingle();
    void OnSendCntns();
    void OnSendConv();
    void OnSendRate();
    void OnSendPerid();
    void OnReset();
    void OnClear();
    void OnExit();
    // The general command from texts of the caller's (a command from a
    // broker or a script), through the same path as the button, leaving the
    // boxes as the operator left them.
    void SendGeneral(const CString& cmd, const CString& numPr, const CString& pr1, const CString& pr2,
                     const CString& pr3);
    // A fixed command's frame from parameter texts of the caller's, through
    // the same path as its button, leaving the boxes alone.
    void SendFixed(Command command, const CString& first = CString(), const CString& second = CString());

    // The port box's text, and a new one for it (no push: the next push or
    // tick shows it). Take g_csDialog.
    CString PortBoxText();
    void SetPortBoxText(const CString& text);
    // The log of the last port command (Connect, Disconnect, a send) as it
    // went to the panes: what a failed Connect said. Takes g_csDialog.
    CString LastPortLog();
    // The COM number Connect opens: the port box's number as a 16-bit port
    // number. Takes g_csDialog.
    std::int16_t PortBoxNumber();
    // The port number of the last successful open (the one a lost line waits
    // for). Takes g_csDialog.
    std::int16_t OpenedPortNumber();
    // Whether the port is open now, without waiting for the port lock (which
    // the reader holds through a whole read): for views that only show it.
    bool IsLineOpen() const { return m_bLineOpen.load(); }
    // The sixteen readings and deviations as the boxes show them; false when
    // no reading has come yet. Takes g_csDialog.
    bool ReadingTexts(std::array<std::string, 16>& read, std::array<std::string, 16>& stdev);

    // --- view events ---
    void OnEditChange();           // the operator edited a listed box
    void OnTimer(unsigned nIDEvent);
    void OnOK();                   // Enter: pull, stop the workers, end with IDOK
    void OnCancel();               // Escape / close box: stop the workers, end with IDCANCEL

    // The workers' look at the stop flag, at the top of every cycle: takes
    // g_csDialog for the read alone.
    bool IsStopRequested() override;

    // --- reconnect after an unplug (ConsoleReconnect.cpp) ---
    // When on and the open line is lost (hung up, or its device gone), the
    // console closes the port, posts that it waits for COM<n>, and opens it
    // again as Connect does once the device is back. Disconnect ends the
    // waiting. Off: a lost line keeps failing its reads as always.
    void SetReconnect(bool on);
    bool IsReconnectOn();
    // Whether the console is waiting for the device of a lost line.
    bool IsAwaitingReturn();
    // The system announced a port arriving (Windows' WM_DEVICECHANGE): a
    // wait for a lost line's device looks at once. Any thread, no lock.
    void PortArrived() { m_returnWatch.Wake(); }
    // The reader's read failed on an open port (reader thread, no lock held):
    // with reconnect on and the line lost, waits here until the device is
    // back (and opened), Disconnect, or the stop flag.
    void OnReadFailed() override;

    // Sets the stop flag and waits, with no lock held, for the sender and
    // then the reader to end. Safe to call more than once.
    void StopWorkers();

private:
    // The exchange table pairs the dialog's controls with the members below;
    // the tests' probe reads and sets them as a window would.
    friend std::vector<ExchangeBinding> ExchangeBindings(CClientDlg& console);
    friend struct ConsoleProbe;

    // Dialog lock, push, port operation with its log, both panes, push.
    void RunPortCommand(const std::function<void(CString& log)>& operation);
    // Writes a frame through m_port; the caller holds g_csDialog and the port lock.
    void SendFrame(const CommandFrame& frame, CString& log) REQUIRES(g_csDialog, m_csPort);
    // The common sequence around the frame of a fixed command, built from the
    // parameter texts while both locks are held.
    void SendCommand(Command command, const CString* first = nullptr,
                     const CString* second = nullptr);
    void Post(Pane pane, CPaneText& target, const CString& text) REQUIRES(g_csDialog);

    // Opens COM<port> for a reconnect: Connect's texts, no view push (the
    // reader thread calls it; the refresh tick shows the texts). True when open.
    bool ReopenLostPort(std::int16_t port);

    // --- state (guarded by g_csDialog; m_port by this console's port lock) ---
    CString m_strPort GUARDED_BY(g_csDialog) = "9";
    CPaneText m_strMessages GUARDED_BY(g_csDialog);
    // The port lock: one a console, since it is held across a whole blocking
    // read of this console's line, and a second console's reader must not
    // wait on it. Always the innermost lock.
    CCriticalSection m_csPort;
    CComPort m_port GUARDED_BY(m_csPort);
    bool m_bClearRequested GUARDED_BY(g_csDialog) = false;
    bool m_bStopRequested GUARDED_BY(g_csDialog) = false;
    CPaneText m_strComResp GUARDED_BY(g_csDialog);
    std::array<CString, 16> m_strRead GUARDED_BY(g_csDialog);
    std::array<CString, 16> m_strStdev GUARDED_BY(g_csDialog);
    CPaneText m_strComments GUARDED_BY(g_csDialog);
    CString m_strCmd GUARDED_BY(g_csDialog);
    CString m_strPr1 GUARDED_BY(g_csDialog);
    CString m_strPr2 GUARDED_BY(g_csDialog);
    CString m_strPr3 GUARDED_BY(g_csDialog);
    CString m_strNumPr GUARDED_BY(g_csDialog);
    CString m_strSetupArg GUARDED_BY(g_csDialog);
    CString m_strGetRdgArg GUARDED_BY(g_csDialog);
    CString m_strSingleArg GUARDED_BY(g_csDialog);
    CString m_strCntnsArg GUARDED_BY(g_csDialog);
    CString m_strConvArg1 GUARDED_BY(g_csDialog);
    CString m_strConvArg2 GUARDED_BY(g_csDialog);
    CString m_strRateArg1 GUARDED_BY(g_csDialog);
    CString m_strRateArg2 GUARDED_BY(g_csDialog);
    CString m_strPeriodArg2 GUARDED_BY(g_csDialog);
    CString m_strPeriodArg1 GUARDED_BY(g_csDialog);

    // Running statistics of the readings; touched by the reader thread only.
    ChannelStats m_channelStats;

    LineHealth m_lineHealth;
    Recorder m_recorder;
    TrendsModel m_trends;
    std::function<void(Pane, const CString&)> m_postObserver;

    CString m_strLastPortLog GUARDED_BY(g_csDialog);
    bool m_bReconnect GUARDED_BY(g_csDialog) = false;
    bool m_bAwaitingReturn GUARDED_BY(g_csDialog) = false;
    // The port number of the last successful open: the one to wait for.
    std::int16_t m_nOpenedPort GUARDED_BY(g_csDialog) = 0;
    DeviceWatcher m_returnWatch;
    // m_port.IsOpen(), set under the port lock after every open and close.
    std::atomic<bool> m_bLineOpen{false};

    IClientView* m_pView = nullptr;
    LineObserverList m_lineObservers;
    LineObserverSlot m_lineObserverSlot;
    std::unique_ptr<ReceiveContext> m_receiveContext;
    std::unique_ptr<SenderContext> m_senderContext;
    std::unique_ptr<CWorkerThread> m_senderThread;
    std::unique_ptr<CWorkerThread> m_readerThread;
};
