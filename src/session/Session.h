// One console on one port, and everything that runs beside it: the reader
// and the sender, the line-health counters, the trends, the recorder, the
// publisher and the reconnect after an unplug. Every front end (the Qt
// window, the Win32 window, each velmora-cli command, the Python module)
// reaches the console through this one door: what a user asked for becomes
// running parts here, and stops here, in the right order.
//
// Commands are its methods; what views show are its snapshots. The
// console's own state stays inside it: a window takes part in dialog 102's
// exchange through the exchange table (ExchangeBindings) and the view
// events below, exactly as the console defines them.
//
// Several sessions may run in one process, each on its own port: each has
// its own console, port lock, workers and parts; only the console's three
// short global locks (dialog, sender, buffer) are shared.
//
// Threads: the methods are called on the front end's thread (the window's,
// or the command line's main), one at a time, unless a comment says
// otherwise. Parts on threads of their own (the recorder's writer, the
// publisher) hand what the front end must hear to Service(), which the
// front end calls on its thread whenever Wake has been called and at least
// every few hundred milliseconds.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/ClientDlg.h"
#include "console/ClientExchange.h"
#include "platform/LeafMutex.h"
#include "recording/Recorder.h"
#include "session/AlarmWatch.h"
#include "session/ChannelFreshness.h"

class Publisher;
struct PublisherOptions;
struct LineState;

// Where the line stands, for a status bar or a status line.
enum class ConnectionState { NotConnected, Connected, WaitingForReturn };

struct ConnectionStatus {
    ConnectionState state = ConnectionState::NotConnected;
    // The port open or waited for; not connected: the port box's number.
    int port = 0;
    // What the last Connect that left the port closed said, on one line
    // ("Error creating file for port. No such file or directory"); empty
    // once a Connect has worked.
    std::string failure;
};

// "not connected", "COM9 connected", "waiting for COM9 to return".
std::string ConnectionText(const ConnectionStatus& status);

// A recording as the user asks for it; the session adds the port, the
// device it reaches, the program and the line-health counters.
struct RecordRequest {
    std::string directory;
    Rotation rotation;
};

struct RecordingStatus {
    bool recording = false;
    std::string directory;     // of the current or last recording
    std::string metadataPath;
    // The last recording stopped by itself (a write failed), or Stop found
    // a failure: what went wrong. Empty otherwise.
    std::string failure;
};

struct PublishingStatus {
    bool available = false;  // publishing is built into this program
    bool on = false;
    bool connected = false;  // to the broker
    std::string target;      // "HOST:PORT as velmora/NAME/"
    std::uint64_t delivered = 0;
    std::uint64_t waiting = 0;
    std::uint64_t dropped = 0;
    std::uint64_t withheld = 0;  // not published: another publisher had the name
    std::uint64_t refused = 0;   // connections the broker refused (it will not change its mind by itself)
    std::string heldBy;          // that publisher, while it has the name
    std::string problem;         // while not connected: why the last attempt failed (empty: none yet)
};

// What a part running on a thread of its own has to tell the front end,
// handed over on the front end's thread by Service().
struct SessionNews {
    enum class Kind {
        RecordingFailed,  // the recording stopped by itself; text says why
        PublishNews,      // the broker connection's news (connected, lost, refused)
    };
    Kind kind;
    std::string text;
};

// Everything a status bar or a status line says, in one look.
struct SessionStatus {
    ConnectionStatus connection;
    RecordingStatus recording;
    HealthVerdict verdict = HealthVerdict::Clean;
    std::string verdictReason;
};

// The status as parts of one line, each a phrase an operator reads:
// "COM9 connected" (or "COM9 not connected: Error creating file for port.
// No such file or directory", "waiting for COM9 to return"), "recording to
// /data/run1" (when one runs), "line clean" / "line correcting: ..." /
// "line losing: ...".
std::vector<std::string> StatusParts(const SessionStatus& status);

class Session {
public:
    // program names the front end (a recording's metadata says who made it).
    explicit Session(std::string program = "velmora");
    // Stops publishing (a clean end, briefly), recording, the workers, and
    // closes the port.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // --- set up before Start ---
    // A follower of the typed stream of what the reader finds on the line,
    // on the reader thread with no lock held (LineEvents.h). It must outlive
    // the session's workers: made before the session, or kept until Close.
    void AddLineObserver(LineObserver& observer);
    // Every text posted into a pane, in order, called with g_csDialog held.
    void SetPostObserver(std::function<void(Pane, const CString&)> observer);
    // Called from any thread when Service() has something to do; the front
    // end arranges a call of Service() on its thread soon after.
    void SetWake(std::function<void()> wake);
    // News for the front end, delivered by Service() on its thread.
    void SetNewsHandler(std::function<void(const SessionNews&)> handler);
    // The port box's text before the first push (a start option).
    void SetPortBoxText(const std::string& text);

    // --- start and stop ---
    // Starts the workers (the sender, then the reader). Once.
    void Start();
    // Ends everything in order: Disconnect when the port is open, the
    // workers, then the recording and publishing, so every read the reader
    // made is recorded and everything it found is published (delivering
    // what waits for up to `patience` while the broker is there). Safe to
    // call more than once.
    void Close(std::chrono::milliseconds patience = std::chrono::seconds(2));

    // --- dialog 102's exchange, for a window ---
    void AttachView(IClientView* view);
    std::vector<ExchangeBinding> ExchangeBindings();
    // UpdateData(FALSE): the console's members into the view's controls
    // (the window's first push). Takes g_csDialog.
    void PushToView();
    // Runs the command of the button with this control ID (kButtonCommands).
    void PressButton(int id);
    void OnEditChange();
    void OnTimer(unsigned id);
    void OnOK();
    void OnCancel();

    // --- commands ---
    // Connect with the port box as it is.
    void Connect();
    // Puts port in the port box and connects; true when the port is open.
    bool ConnectTo(int port);
    void Disconnect();
    // The general command from the caller's texts, leaving the boxes alone.
    void SendGeneral(const std::string& letter, const std::vector<std::string>& params);
    // A fixed command from the caller's parameter texts, leaving the boxes alone.
    void Send(Command command, const std::string& first = "", const std::string& second = "");
    void Reset();
    void Clear();
    // The port box: a new number, shown at once; and its number as Connect
    // reads it.
    void SetPortBox(int port);
    int PortBoxNumber();
    void SetReconnect(bool on);
    bool IsReconnectOn();
    // The system announced a port arriving (a window's WM_DEVICECHANGE): the
    // reconnect's wait, when one runs, looks for its port at once instead of
    // at its next recheck.
    void PortArrived() { m_console.PortArrived(); }
    // The console's log of the last port command (Connect, Disconnect, a
    // send) as it went to the panes, CR LF and all: a script says with it
    // why a command did not go out. (SessionCommandLog.cpp)
    std::string LastCommandLog();

    // --- recording ---
    // Starts a recording of this session's port (the port box's number, or
    // the open port's). False with the reason.
    bool StartRecording(const RecordRequest& request, std::string& error);
    // Stops it; false with the reason when a write had failed on the way.
    bool StopRecording(std::string* error = nullptr);
    // Stops it as one that did not go as asked: its metadata says failed,
    // and why.
    void StopRecordingFailed(const std::string& reason);
    RecordingStatus Recording() const;

    // --- publishing to a broker (where this program has it) ---
    static bool CanPublish();
    // Starts publishing with checked options; the session supplies the
    // readings, the line-health counters and the commands' way to the line.
    // False with the reason.
    bool StartPublishing(const PublisherOptions& options, std::string& error);
    // Stops publishing: status offline, what waits delivered for up to
    // patience. With inBackground the wait happens on a thread of the
    // session's own (a window must not freeze), joined at the next start
    // and at Close.
    void StopPublishing(std::chrono::milliseconds patience, bool inBackground = false);
    PublishingStatus Publishing() const;

    // --- what views show ---
    ConnectionStatus Connection();
    bool IsLineOpen() const { return m_console.IsLineOpen(); }
    LineHealth::Snapshot Health() const { return m_console.Health().Take(); }
    const LineHealth& HealthCounters() const { return m_console.Health(); }
    KernelLineCounters KernelCounters() { return m_console.KernelCounters(); }
    // The trends model: read by a plot, paused and resumed by its window.
    TrendsModel& Trends() { return m_console.Trends(); }
    const TrendsModel& Trends() const { return m_console.Trends(); }
    // The sixteen readings and deviations as the boxes show them; false
    // when none has come yet.
    bool ReadingTexts(std::array<std::string, 16>& read, std::array<std::string, 16>& stdev);
    // Seconds since a value report carried each channel (none: never), so a
    // view can show a reading that is no longer renewed as stale.
    std::array<std::optional<double>, 16> ReadingAges() const { return m_freshness.Ages(); }
    // The connection, the recording and the line's verdict in one look.
    SessionStatus Status();

    // --- engineering units and alarms (SessionAlarms.cpp) ---
    // Reads the instrument's channel file and puts it in force: every alarm
    // starts normal. False with the error, which names the key at fault;
    // the configuration in force stays. Calibrations overdue today go to
    // warnings.
    bool LoadAlarmConfiguration(const std::string& path, std::string& error,
                                std::vector<std::string>* warnings = nullptr);
    // Puts a configuration made in code (an editor) in force, checked by the
    // file's rules; none: alarms off. False with the error.
    bool SetAlarmConfiguration(const std::optional<AlarmConfiguration>& configuration, std::string& error);
    std::optional<AlarmConfiguration> AlarmConfig() const { return m_alarms.Configuration(); }
    // The alarms not normal and the recent transitions.
    AlarmSnapshot Alarms() const { return m_alarms.Snapshot(); }
    // channel -1: the line's alarm. False when there was nothing to
    // acknowledge.
    bool AcknowledgeAlarm(int channel, AlarmKind kind) { return m_alarms.Acknowledge(channel, kind); }
    int AcknowledgeAllAlarms() { return m_alarms.AcknowledgeAll(); }
    // Told of every change of the alarms (AlarmWatch.h: transitions,
    // acknowledgements, a new configuration) on the thread that caused it,
    // the reader or the front end's, one at a time and in order; after the
    // recorder and the publisher have it. Set before Start.
    void SetAlarmNewsHandler(std::function<void(const AlarmNews&)> handler);

    // --- the front end's thread ---
    // Runs what waits for it: commands from the broker (as the general
    // command button sends them), the publisher's view of the line, news,
    // the stale channels' and the line's alarms.
    void Service();
    // Asks for a Service() call soon (any thread).
    void Wake();

private:
    // The tests reach the console's state through it, as for a bare console.
    friend struct ConsoleProbe;

    struct PublishingPart;
    struct PublishingPartDeleter {
        void operator()(PublishingPart* part) const;
    };

    // Hands the alarms' news to the recording, the publisher and the
    // handler (SessionAlarms.cpp).
    struct AlarmOutlet : AlarmListener {
        explicit AlarmOutlet(Session& owner) : session(owner) {}
        void OnAlarmNews(const AlarmNews& news) override;
        Session& session;
    };
    // The publisher's share of the alarms' news (SessionPublishing.cpp).
    void PublishAlarmNews(const AlarmNews& news, const std::vector<std::string>& events);

    void Tell(SessionNews news);
    // After a Connect: what it said, when it left the port closed.
    void NoteConnectResult();
    // The alarms' share of Service(): stale channels, the line's verdict.
    void ServiceAlarms();
    // Publishing's share of Service() and of Close.
    void ServicePublishing();
    // The line as the publisher is told it.
    LineState LineNow();
    void JoinPublishingStopper();

    std::string m_strProgram;
    // Before the console, so it outlives the reader thread that feeds it.
    ChannelFreshness m_freshness;
    AlarmOutlet m_alarmOutlet{*this};
    std::function<void(const AlarmNews&)> m_alarmNewsHandler;
    AlarmWatch m_alarms;
    CClientDlg m_console;
    bool m_bStarted = false;
    bool m_bClosed = false;

    std::function<void()> m_wake;
    std::function<void(const SessionNews&)> m_newsHandler;

    // News from other threads for Service(); a leaf.
    mutable LeafMutex m_newsMutex;
    std::deque<SessionNews> m_news GUARDED_BY(m_newsMutex);

    // The recording's failure as last told (front end's thread).
    std::string m_strRecordingFailure;
    // What the last failed Connect said (front end's thread).
    std::string m_strConnectFailure;

    std::unique_ptr<PublishingPart, PublishingPartDeleter> m_publishing;
    // The publisher the alarms' news goes to, while one runs: set and
    // cleared on the front end's thread, taken by whichever thread tells
    // the news. A leaf.
    LeafMutex m_alarmPublisherMutex;
    std::shared_ptr<Publisher> m_alarmPublisher GUARDED_BY(m_alarmPublisherMutex);
    // The reader's transitions changed the alarms: the list goes out from
    // the next Service(), off the reader's path.
    std::atomic<bool> m_bAlarmListDue{false};
    std::thread m_publishingStopper;
};
