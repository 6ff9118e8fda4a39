/*
 * Carries a front end's calls to the one console member and keeps beside it the started and closed
 * flags, the last connect and recording failures and a queue of news. Set-up calls come first,
 * then Start; Close, which the destructor also runs, takes everything down once. News from other
 * threads enters through Tell, which wakes the front end; Service empties the queue on the front
 * end's thread, where the failure texts are written without a lock.
 */
#include "session/Session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dialog/ControlIds.h"
#include "serial/ComPort.h"
#include "session/AlarmNewsJson.h"

std::string ConnectionText(const ConnectionStatus& status)
{
    // There is no default case, so a compiler that checks enum switches can point out a state
    // added later.
    switch (status.state) {
    case ConnectionState::Connected:
        return "COM" + std::to_string(status.port) + " connected";
    case ConnectionState::WaitingForReturn:
        return "waiting for COM" + std::to_string(status.port) + " to return";
    case ConnectionState::NotConnected:
        break;
    }
    return "not connected";
}

// Both followers are declared ahead of m_console, so they are destroyed after it; keep that order
// when moving members.
Session::Session(std::string program) : m_strProgram(std::move(program))
{
    m_console.AddLineObserver(m_freshness);
    m_console.AddLineObserver(m_alarms);
    m_alarms.SetListener(&m_alarmOutlet);
}

Session::~Session()
{
    Close(std::chrono::seconds(2));
}

void Session::AddLineObserver(LineObserver& observer)
{
    m_console.AddLineObserver(observer);
}

void Session::SetPostObserver(std::function<void(Pane, const CString&)> observer)
{
    m_console.SetPostObserver(std::move(observer));
}

void Session::SetWake(std::function<void()> wake)
{
    m_wake = std::move(wake);
}

void Session::SetNewsHandler(std::function<void(const SessionNews&)> handler)
{
    m_newsHandler = std::move(handler);
}

void Session::SetPortBoxText(const std::string& text)
{
    m_console.SetPortBoxText(text.c_str());
}

void Session::Start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_console.StartWorkers();
}

void Session::Close(std::chrono::milliseconds patience)
{
    // The destructor calls Close again after an explicit one; the flag makes the second call
    // return at once, so the first call's patience is the one that counts.
    if (m_bClosed)
        return;
    m_bClosed = true;
    if (m_console.IsLineOpen())
        m_console.OnDisconnect();
    m_console.StopWorkers();
    // After the reader has ended: every read it made is in the recording,
    // and everything it found is in the publisher's queue.
    std::string error;
    // An earlier failure is kept, since it is nearer the cause than what stopping reports
    // afterwards.
    if (!StopRecording(&error) && m_strRecordingFailure.empty())
        m_strRecordingFailure = error;
    StopPublishing(patience);
    // A stop begun in the background may still be running, and destroying a std::thread that is
    // still joinable ends the program.
    JoinPublishingStopper();
    // Hands over news queued while the parts were stopping. The news handler can therefore run
    // inside Close, and so inside the destructor: whatever it captures must still exist then.
    Service();
}

void Session::AttachView(IClientView* view)
{
    m_console.AttachView(view);
}

std::vector<ExchangeBinding> Session::ExchangeBindings()
{
    return ::ExchangeBindings(m_console);
}

void Session::PushToView()
{
    CSingleLock dialogLock(&g_csDialog, true);
    m_console.UpdateData(false);
}

void Session::PressButton(int id)
{
    for (const ButtonCommand& command : kButtonCommands)
        if (command.id == id) {
            command.run(m_console);
            // The table's command runs on the console directly, not through Connect(), so its
            // outcome has to be noted here as well.
            if (id == IDC_CONNECT)
                NoteConnectResult();
            return;
        }
}

void Session::NoteConnectResult()
{
    if (m_console.IsLineOpen()) {
        m_strConnectFailure.clear();
        return;
    }
    // The log's lines on one line, as a status bar shows it.
    const CString log = m_console.LastPortLog();
    std::string line;
    std::string part;
    for (const char c : log.View()) {
        // Either character ends a part, and empty parts are skipped, so CR LF counts as one break:
        // "A.\r\nB" becomes "A. B".
        if (c == '\r' || c == '\n') {
            if (!part.empty())
                line += (line.empty() ? "" : " ") + part;
            part.clear();
        } else {
            // Without the cast, a byte such as 0xE9 would be negative where char is signed and
            // turn into '?'; with it, only real control characters such as a tab do.
            part += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    // The last part has no line end after it when the log stops without one.
    if (!part.empty())
        line += (line.empty() ? "" : " ") + part;
    m_strConnectFailure = line;
}

void Session::OnEditChange()
{
    m_console.OnEditChange();
}

void Session::OnTimer(unsigned id)
{
    m_console.OnTimer(id);
}

void Session::OnOK()
{
    m_console.OnOK();
}

void Session::OnCancel()
{
    m_console.OnCancel();
}

void Session::Connect()
{
    m_console.OnConnect();
    NoteConnectResult();
}

bool Session::ConnectTo(int port)
{
    m_console.SetPortBoxText(std::to_string(port).c_str());
    Connect();
    return m_console.IsLineOpen();
}

void Session::Disconnect()
{
    m_console.OnDisconnect();
}

void Session::SendGeneral(const std::string& letter, const std::vector<std::string>& params)
{
    // Texts not given stay empty: params {"7"} goes out as count "1" with "7", "" and "".
    CString texts[3];
    for (std::size_t i = 0; i < params.size() && i < 3; ++i)
        texts[i] = params[i].c_str();
    m_console.SendGeneral(letter.c_str(), std::to_string(params.size()).c_str(), texts[0], texts[1], texts[2]);
}

void Session::Send(Command command, const std::string& first, const std::string& second)
{
    m_console.SendFixed(command, first.c_str(), second.c_str());
}

void Session::Reset()
{
    m_console.OnReset();
}

void Session::Clear()
{
    m_console.OnClear();
}

void Session::SetPortBox(int port)
{
    m_console.SetPortBoxText(std::to_string(port).c_str());
    PushToView();
}

int Session::PortBoxNumber()
{
    return m_console.PortBoxNumber();
}

void Session::SetReconnect(bool on)
{
    m_console.SetReconnect(on);
}

bool Session::IsReconnectOn()
{
    return m_console.IsReconnectOn();
}

bool Session::StartRecording(const RecordRequest& request, std::string& error)
{
    // The port open (or waited for) is the one recorded; otherwise the one
    // the port box names, which Connect will open.
    const ConnectionStatus connection = Connection();
    RecordingOptions options;
    options.directory = request.directory;
    options.rotation = request.rotation;
    options.portNumber = connection.port;
    options.device = ResolvePortDevice(static_cast<std::int16_t>(connection.port));
    options.program = m_strProgram;
    options.version = VELMORA_VERSION;
    // The recorder gets a pointer into the console, so the recording must end before the console
    // is destroyed; Close sees to that.
    options.health = &m_console.Health();
    if (const std::optional<AlarmConfiguration> configuration = m_alarms.Configuration())
        options.configuration = ConfigurationJson(*configuration);
    // On the recorder's thread: the front end hears of it in Service().
    options.onFailed = [this](const std::string& message) {
        // m_strRecordingFailure has no lock, so this thread only queues the text and Service()
        // stores it.
        Tell({SessionNews::Kind::RecordingFailed, message});
    };
    // An earlier recording's failure is forgotten even when this start fails; that reason goes
    // back through error alone.
    m_strRecordingFailure.clear();
    return m_console.Recording().Start(options, error);
}

bool Session::StopRecording(std::string* error)
{
    return m_console.Recording().Stop(error);
}

void Session::StopRecordingFailed(const std::string& reason)
{
    m_strRecordingFailure = reason;
    m_console.Recording().StopFailed(reason);
}

RecordingStatus Session::Recording() const
{
    RecordingStatus status;
    const Recorder& recorder = m_console.Recording();
    status.recording = recorder.IsRecording();
    status.directory = recorder.Directory();
    if (!status.directory.empty())
        status.metadataPath = recorder.MetadataPath();
    status.failure = m_strRecordingFailure;
    return status;
}

ConnectionStatus Session::Connection()
{
    ConnectionStatus status;
    // When open or waiting, the number comes from the opened port, because the port box may have
    // been changed since.
    if (m_console.IsLineOpen()) {
        status.state = ConnectionState::Connected;
        status.port = m_console.OpenedPortNumber();
    } else if (m_console.IsAwaitingReturn()) {
        status.state = ConnectionState::WaitingForReturn;
        status.port = m_console.OpenedPortNumber();
    } else {
        status.port = m_console.PortBoxNumber();
    }
    status.failure = m_strConnectFailure;
    return status;
}

SessionStatus Session::Status()
{
    SessionStatus status;
    status.connection = Connection();
    status.recording = Recording();
    // Verdict and reason are taken from one snapshot, so they belong together.
    const LineHealth::Snapshot health = m_console.Health().Take();
    status.verdict = health.verdict;
    status.verdictReason = health.reason;
    return status;
}

// Gives two or three parts, in the order connection, recording, line. A running recording hides an
// older failure, and the recording part is left out when there is neither.
std::vector<std::string> StatusParts(const SessionStatus& status)
{
    std::vector<std::string> parts;
    const ConnectionStatus& connection = status.connection;
    // Built here because ConnectionText leaves out the port in this state: port 9 with failure "X"
    // gives "COM9 not connected: X".
    if (connection.state == ConnectionState::NotConnected) {
        std::string text = "COM" + std::to_string(connection.port) + " not connected";
        if (!connection.failure.empty())
            text += ": " + connection.failure;
        parts.push_back(text);
    } else {
        parts.push_back(ConnectionText(connection));
    }
    if (status.recording.recording)
        parts.push_back("recording to " + status.recording.directory);
    else if (!status.recording.failure.empty())
        parts.push_back("recording stopped: " + status.recording.failure);
    std::string line = std::string("line ") + VerdictWord(status.verdict);
    if (status.verdict != HealthVerdict::Clean && !status.verdictReason.empty())
        line += ": " + status.verdictReason;
    parts.push_back(line);
    return parts;
}

bool Session::ReadingTexts(std::array<std::string, 16>& read, std::array<std::string, 16>& stdev)
{
    return m_console.ReadingTexts(read, stdev);
}

void Session::Tell(SessionNews news)
{
    {
        LeafLock lock(m_newsMutex);
        m_news.push_back(std::move(news));
    }
    // Called after the lock is released, since the front end's callback may lead to Service(),
    // which takes the same mutex.
    Wake();
}

void Session::Wake()
{
    // Read on any thread without a lock, which is why SetWake belongs before Start.
    if (m_wake)
        m_wake();
}

void Session::Service()
{
    ServicePublishing();
    ServiceAlarms();
    std::deque<SessionNews> news;
    {
        LeafLock lock(m_newsMutex);
        // Swapping the queue out lets the handlers run without the lock; news they cause waits for
        // the next Service().
        news.swap(m_news);
    }
    for (const SessionNews& item : news) {
        if (item.kind == SessionNews::Kind::RecordingFailed) {
            // The recorder stopped writing at the failure; Stop completes
            // the metadata and lets its thread go.
            m_strRecordingFailure = item.text;
            m_console.Recording().Stop();
        }
        // The handler comes last, so for a failed recording it already finds the failure stored
        // and the recorder stopped.
        if (m_newsHandler)
            m_newsHandler(item);
    }
}
