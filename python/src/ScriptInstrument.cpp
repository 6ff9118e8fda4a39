/*
 * Runs a Session for script threads and turns its results into answers, status values or
 * exceptions. A command notes the follower's position, sends under m_call, checks that the frame
 * was written and returns a Pending; Await then waits on the follower without m_call, so other
 * threads can use the session meanwhile. A service thread shares the session through the same
 * lock. Close stops that thread first, then closes the session, then wakes the waiters.
 */
#include "ScriptInstrument.h"

#include "format/JsonText.h"
#include "protocol/CommandFrames.h"
#include "recording/Rotation.h"
#include "serial/PortDoctor.h"

namespace {

// A console text on one line: its lines joined with "; ".
std::string OneLine(const std::string& text)
{
    std::string line;
    std::string part;
    // Empty parts are skipped, so "a\r\nb" gives "a; b" with one separator. The call after the
    // loop adds a last line that has no line end.
    const auto flush = [&] {
        if (!part.empty())
            line += (line.empty() ? "" : "; ") + part;
        part.clear();
    };
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            flush();
        else
            part += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    flush();
    return line;
}

// "Hello (H)" from the button's caption "Send Hello CMD".
std::string CommandName(::Command command)
{
    const CommandInfo& info = InfoOf(command);
    std::string name = info.caption;
    if (name.rfind("Send ", 0) == 0)
        name.erase(0, 5);
    // The length test keeps size() - 4 from wrapping on short names and leaves something in front
    // of the letter.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, " CMD") == 0)
        name.erase(name.size() - 4);
    return name + " (" + static_cast<char>(info.letter) + ")";
}

}  // namespace

ScriptInstrument::ScriptInstrument(int port, bool reconnect, const std::string& program)
    : m_nPort(port), m_session(program)
{
    // The observers are attached before Start and Connect, so the follower gets the events and
    // texts of the opening too.
    m_session.AddLineObserver(m_follower);
    m_session.SetPostObserver([this](Pane pane, const CString& text) { m_follower.OnPosted(pane, text.View()); });
    m_session.SetWake([this] {
        std::lock_guard<std::mutex> lock(m_serviceMutex);
        m_serviceWake.notify_all();
    });
    m_session.SetReconnect(reconnect);
    m_session.SetPortBoxText(std::to_string(port));
    m_session.Start();
    m_session.Connect();
    // A constructor that throws gets no destructor call, so the session is closed here by hand.
    // The failure text and the diagnosis are collected before that.
    if (!m_session.IsLineOpen()) {
        std::string text = "COM" + std::to_string(port) + " did not open: " + m_session.Connection().failure;
        std::string device;
        for (const DoctorFinding& finding : DiagnosePort(port, CurrentIdentity(), device))
            text += "\n  " + finding.problem + "\n    fix: " + finding.fix;
        m_session.Close();
        m_bClosed = true;
        throw PortOpenError(text);
    }
    // Started last, with the line open: a throw while it ran would destroy a joinable std::thread,
    // which terminates the program.
    m_serviceThread = std::thread([this] { ServiceLoop(); });
}

ScriptInstrument::~ScriptInstrument()
{
    Close();
}

void ScriptInstrument::ServiceLoop()
{
    std::unique_lock<std::mutex> lock(m_serviceMutex);
    while (!m_bServiceStop) {
        // There is no predicate: a wake, the 250 ms running out and a spurious return all lead to
        // a Service call. A notify that comes while the loop is busy is therefore made up for at
        // the next timeout.
        m_serviceWake.wait_for(lock, std::chrono::milliseconds(250));
        if (m_bServiceStop)
            break;
        // m_serviceMutex is given up before m_call is taken. The wake callback locks
        // m_serviceMutex, possibly from inside a session call made under m_call, and holding the
        // two in the opposite order here could deadlock.
        lock.unlock();
        {
            std::lock_guard<std::mutex> call(m_call);
            if (!m_bClosed)
                m_session.Service();
        }
        lock.lock();
    }
}

void ScriptInstrument::Close()
{
    // The thread is joined without m_call held, since its last pass may still need that lock to
    // finish.
    if (m_serviceThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_serviceMutex);
            m_bServiceStop = true;
        }
        m_serviceWake.notify_all();
        m_serviceThread.join();
    }
    {
        std::lock_guard<std::mutex> call(m_call);
        // exchange lets only the first caller close the session; this also covers a constructor
        // that closed it already.
        if (!m_bClosed.exchange(true))
            m_session.Close();
    }
    // Waits in progress return empty now instead of running to their deadline.
    m_follower.WakeAll();
}

// Must run before the frame is written: an answer can arrive before Send returns, and an index
// read afterwards would already be past it.
ScriptInstrument::Pending ScriptInstrument::Before(const std::string& what)
{
    Pending pending;
    pending.what = what;
    pending.from = m_follower.NextAnswerIndex();
    pending.before = m_follower.Tally();
    return pending;
}

// The caller holds m_call from reading framesBefore up to here, so no other script thread's
// command can move the count. If it was 7 and is still 7, nothing was written; at 8 the failed
// flag decides.
void ScriptInstrument::AfterSend(const Pending& pending, std::uint64_t framesBefore)
{
    // The console writes the frame and tells the follower on this thread;
    // no frame told, or one cut short, is a command that did not go out.
    if (m_follower.FramesSent() != framesBefore && !m_follower.LastSendFailed())
        return;
    std::string text = OneLine(m_session.LastCommandLog());
    if (text.empty())
        text = "nothing was written";
    throw LineError(pending.what + " was not sent: " + text + " (" + ConnectionText(m_session.Connection()) + ")");
}

ScriptInstrument::Pending ScriptInstrument::SendCommand(::Command command, const std::string& first,
                                                        const std::string& second)
{
    std::lock_guard<std::mutex> call(m_call);
    if (m_bClosed)
        throw LineError("the instrument on COM" + std::to_string(m_nPort) + " is closed");
    Pending pending = Before(CommandName(command));
    // Only these two commands accept a value report as their answer; for the others answerChannel
    // stays -1.
    if (command == ::Command::GetRdg || command == ::Command::Single)
        pending.answerChannel = ParameterByte(first.c_str());
    const std::uint64_t frames = m_follower.FramesSent();
    m_session.Send(command, first, second);
    pending.sent = Clock::now();
    AfterSend(pending, frames);
    return pending;
}

ScriptInstrument::Pending ScriptInstrument::SendGeneral(const std::string& letter, const std::vector<std::string>& params)
{
    std::lock_guard<std::mutex> call(m_call);
    if (m_bClosed)
        throw LineError("the instrument on COM" + std::to_string(m_nPort) + " is closed");
    // Letter "A" with parameter "3" reads "command A 3" in the error and timeout texts.
    std::string what = "command " + letter;
    for (const std::string& param : params)
        what += " " + param;
    Pending pending = Before(what);
    // GetRdg and Single sent as general commands are answered the same way.
    if ((letter == "A" || letter == "1") && !params.empty())
        pending.answerChannel = ParameterByte(params[0].c_str());
    const std::uint64_t frames = m_follower.FramesSent();
    m_session.SendGeneral(letter, params);
    pending.sent = Clock::now();
    AfterSend(pending, frames);
    return pending;
}

// E and O frames pass whatever the command was. A value report passes only when its single channel
// is the one asked for: with answerChannel 3, a report of channel 5 is skipped, and with -1 all of
// them are. The result is empty at the deadline or after WakeAll.
std::optional<Answer> ScriptInstrument::Await(const Pending& pending, Clock::time_point until)
{
    const int channel = pending.answerChannel;
    return m_follower.WaitAnswer(
        pending.from,
        [channel](const Answer& answer) {
            return answer.kind != 'V' || (channel >= 0 && answer.report.singleChannel == channel);
        },
        until);
}

std::string ScriptInstrument::TimeoutText(const Pending& pending, double seconds)
{
    char when[32];
    // `seconds` is only printed, not waited for; %g writes 2.0 as "2" and 0.5 as "0.5".
    std::snprintf(when, sizeof when, "%g", seconds);
    std::string text = "no answer to " + pending.what + " on COM" + std::to_string(m_nPort) + " within " + when +
                       " s; arrived instead: " + ArrivalsText(pending.before, m_follower.Tally());
    // Taken only for the session's state; the tally above needs just the follower's own lock.
    std::lock_guard<std::mutex> call(m_call);
    if (!m_bClosed && !m_session.IsLineOpen())
        text += " (" + ConnectionText(m_session.Connection()) + ")";
    return text;
}

ReadingTable ScriptInstrument::Readings()
{
    ReadingTable table;
    std::lock_guard<std::mutex> call(m_call);
    m_session.ReadingTexts(table.read, table.stdev);
    return table;
}

std::string ScriptInstrument::HealthJson()
{
    const LineHealth::Snapshot health = m_session.Health();
    std::string json = ::HealthJson(health.connection, health.bufferedBytes);
    // Reopens the finished object to add two members: {"a": 1} becomes {"a": 1, "verdict": "...",
    // "reason": ...}. This relies on the text ending in its brace and having a member before the
    // comma.
    json.pop_back();  // the closing brace: the verdict goes last, as monitor --health --json has it
    json.append(", \"verdict\": \"").append(VerdictWord(health.verdict));
    json.append("\", \"reason\": ").append(JsonString(health.reason)).append("}");
    return json;
}

ConnectionStatus ScriptInstrument::Connection()
{
    std::lock_guard<std::mutex> call(m_call);
    return m_session.Connection();
}

std::vector<std::string> ScriptInstrument::StatusParts()
{
    std::lock_guard<std::mutex> call(m_call);
    return ::StatusParts(m_session.Status());
}

RecordingStatus ScriptInstrument::StartRecording(const std::string& folder, const std::string& rotate)
{
    RecordRequest request;
    request.directory = folder;
    std::string error;
    // Checked before the lock is taken and the session touched, so a bad text starts nothing. An
    // empty one leaves the request's default rotation.
    if (!rotate.empty() && !ParseRotation(rotate, request.rotation, &error))
        throw LineError("rotate must be hour, day or a size of at least 64k, not '" + rotate + "'" +
                        (error.empty() ? "" : ": " + error));
    std::lock_guard<std::mutex> call(m_call);
    if (m_bClosed)
        throw LineError("the instrument on COM" + std::to_string(m_nPort) + " is closed");
    if (!m_session.StartRecording(request, error))
        throw LineError(error);
    return m_session.Recording();
}

RecordingStatus ScriptInstrument::StopRecording()
{
    std::lock_guard<std::mutex> call(m_call);
    std::string error;
    const bool stopped = m_session.StopRecording(&error);
    RecordingStatus status = m_session.Recording();
    // A failed stop is told in the returned status, not thrown. A failure the session has already
    // recorded there is kept over this call's error.
    if (!stopped && status.failure.empty())
        status.failure = error;
    return status;
}

RecordingStatus ScriptInstrument::Recording()
{
    std::lock_guard<std::mutex> call(m_call);
    return m_session.Recording();
}
