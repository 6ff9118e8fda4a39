#include "publish/Publisher.h"

#include <algorithm>
#include <optional>

#include "protocol/ResponseReports.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStatus = "status";
constexpr const char* kValues = "values";
constexpr const char* kReadings = "readings";
constexpr const char* kHealth = "health";
constexpr const char* kResponses = "responses";
constexpr const char* kComments = "comments";
constexpr const char* kCommand = "command";
constexpr const char* kPublisher = "publisher";
constexpr const char* kAlarms = "alarms";
constexpr const char* kAlarmEvents = "alarms/events";

constexpr int kKeepAliveSeconds = 10;  // the broker notices a silent loss within 15 s
constexpr unsigned kWindow = 100;      // sent and not yet acknowledged, at most
constexpr std::chrono::milliseconds kTurn{100};
// After a connection is accepted, how long to listen for another publisher
// under the name before publishing under it: its answer comes within a
// round trip through the broker.
constexpr std::chrono::milliseconds kListen{300};
constexpr std::chrono::milliseconds kVerdictLook{250};  // a health snapshot works out rates: four a second suffice
constexpr std::chrono::seconds kOfflinePatience{2};

std::string Trimmed(CString text)
{
    std::string s = text.Str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

const char* StatusOf(const LineState& line)
{
    return line.open ? kStatusOnline : kStatusOffline;
}

}  // namespace

// The broker side of a publisher: the connection and what was sent on it and
// not yet acknowledged, the claim on the name, the gate for commands, the
// clocks of the periodic readings and health. Lives on the publisher's
// thread alone; the connection tells it what happens from inside Service,
// on that thread too.
class Publisher::Session : private BrokerListener {
public:
    explicit Session(Publisher& owner);
    void Run();

private:
    struct Sent {
        int mid;
        Message message;
    };

    // The parts of a turn.
    bool TimeToEnd(Clock::time_point now);
    void KeepClaim(Clock::time_point now);
    void BeginPublishing();
    bool Publishing() const { return m_connection.Accepted() && !m_bListening && !m_claim.Held(); }
    void QueuePeriodic(Clock::time_point now);
    void Drain();
    void ShowCounters();
    void Finish();

    // What the connection tells.
    void OnAccepted() override;
    void OnRefused(const std::string& reason) override;
    void OnLost(const std::string& why) override;
    void OnUnreachable(const std::string& why) override;
    void OnDelivered(int mid) override;
    void OnMessage(const BrokerMessage& message) override;
    void OnCommand(const BrokerMessage& message);
    void OnAnnouncement(const BrokerMessage& message);

    // The name.
    void Announce(Clock::time_point now);
    void BecomeHeld();
    void TakeOver();
    BrokerSession SessionWith(bool lastWill) const;

    void PublishStatus();
    std::string Where() const;

    Publisher& m_owner;
    const PublisherOptions& m_options;
    const std::string m_statusTopic;
    const std::string m_commandTopic;
    const std::string m_publisherTopic;
    NameClaim m_claim;
    CommandGate m_gate;
    BrokerConnection m_connection;

    std::deque<Sent> m_unacked;
    std::uint64_t m_acked = 0;
    bool m_bListening = false;  // accepted, and listening for another publisher
    Clock::time_point m_listenUntil;
    bool m_bReconnecting = false;  // a reconnect of our own, not a loss
    bool m_bEverPublished = false;
    Clock::time_point m_nextReadings = Clock::now();
    Clock::time_point m_nextHealth = Clock::now();
    Clock::time_point m_nextVerdictLook = Clock::now();
    std::string m_lastReadings;
    std::optional<HealthVerdict> m_lastVerdict;
};

Publisher::Session::Session(Publisher& owner)
    : m_owner(owner),
      m_options(owner.m_options),
      m_statusTopic(InstrumentTopic(m_options.instrument, kStatus)),
      m_commandTopic(InstrumentTopic(m_options.instrument, kCommand)),
      m_publisherTopic(InstrumentTopic(m_options.instrument, kPublisher)),
      m_claim(owner.m_identity),
      m_connection(BrokerEndpoint{m_options.broker, m_options.credentials, m_options.caFile}, SessionWith(true),
                   *this)
{
}

void Publisher::Session::Run()
{
    while (!TimeToEnd(Clock::now())) {
        const Clock::time_point now = Clock::now();
        KeepClaim(now);
        if (m_bListening && now >= m_listenUntil)
            BeginPublishing();
        if (Publishing()) {
            QueuePeriodic(now);
            Drain();
        }
        // Wakes for the socket, a message queued, or the next readings/health/ping.
        m_connection.Service(kTurn, &m_owner.m_wake);
        ShowCounters();
    }
    Finish();
}

bool Publisher::Session::TimeToEnd(Clock::time_point now)
{
    LeafLock lock(m_owner.m_mutex);
    if (!m_owner.m_bStopping)
        return false;
    const bool drained = m_owner.m_queue.empty() && m_unacked.empty();
    // While it listens it goes on: the status still turns offline by hand.
    return drained || now >= m_owner.m_drainDeadline || !m_connection.Accepted() || m_claim.Held();
}

void Publisher::Session::KeepClaim(Clock::time_point now)
{
    if (!m_connection.Accepted())
        return;  // while away nobody can be heard: nobody is forgotten
    if (m_claim.RepeatDue(now))
        Announce(now);
    const bool wasHeld = m_claim.Held();
    for (const PublisherIdentity& gone : m_claim.Forget(now))
        m_owner.Log("the other publisher under the name " + m_options.instrument + " (" + gone.Describe() +
                    ") has not been heard for " + std::to_string(NameClaim::kForget.count()) + " s: gone");
    if (wasHeld && !m_claim.Held())
        TakeOver();
}

void Publisher::Session::BeginPublishing()
{
    m_bListening = false;
    {
        // Connected for the user once the listen is over: the command line
        // opens its line only then, so no report waits out the listen.
        LeafLock lock(m_owner.m_mutex);
        m_owner.m_counters.connected = true;
        ++m_owner.m_counters.connects;
    }
    if (m_claim.Held()) {
        m_owner.Log((m_bEverPublished ? "reconnected to " : "connected to ") + Where() +
                    "; held: another publisher has the name");
        return;
    }
    // Ahead of everything that waits: the broker's retained status may
    // still be the last will of the previous connection.
    PublishStatus();
    m_owner.Log((m_bEverPublished ? "reconnected to " : "connected to ") + Where());
    m_bEverPublished = true;
}

void Publisher::Session::QueuePeriodic(Clock::time_point now)
{
    if (m_options.readings && now >= m_nextReadings) {
        m_nextReadings = now + m_options.readingsInterval;
        std::array<std::string, 16> read, stdev;
        if (m_options.readings(read, stdev)) {
            std::shared_ptr<const PayloadUnits> units;
            {
                LeafLock lock(m_owner.m_mutex);
                units = m_owner.m_units;
            }
            std::string payload = ReadingsJson(read, stdev, units.get());
            if (payload != m_lastReadings) {
                m_lastReadings = payload;
                m_owner.Enqueue(kReadings, std::move(payload), true);
            }
        }
    }
    if (m_options.health != nullptr && now >= m_nextVerdictLook) {
        m_nextVerdictLook = now + kVerdictLook;
        const LineHealth::Snapshot snapshot = m_options.health->Take();
        if (now >= m_nextHealth || !m_lastVerdict || *m_lastVerdict != snapshot.verdict) {
            m_nextHealth = now + m_options.healthInterval;
            m_lastVerdict = snapshot.verdict;
            m_owner.Enqueue(kHealth, HealthPayload(snapshot, std::chrono::system_clock::now()), true);
        }
    }
}

// Hands what waits to the connection, up to the window; a message it does
// not take goes back to the front of the queue, so the next connection
// sends it first.
void Publisher::Session::Drain()
{
    while (m_unacked.size() < kWindow) {
        Message next;
        {
            LeafLock lock(m_owner.m_mutex);
            if (m_owner.m_queue.empty())
                return;
            next = std::move(m_owner.m_queue.front());
            m_owner.m_queue.pop_front();
        }
        int mid = 0;
        if (!m_connection.Publish(InstrumentTopic(m_options.instrument, next.leaf), next.payload, next.retain, &mid)) {
            LeafLock lock(m_owner.m_mutex);
            m_owner.m_queue.push_front(std::move(next));
            return;  // the connection is going; Service notices
        }
        m_unacked.push_back({mid, std::move(next)});
    }
}

void Publisher::Session::ShowCounters()
{
    LeafLock lock(m_owner.m_mutex);
    m_owner.m_counters.delivered = m_acked;
    m_owner.m_counters.waiting = m_owner.m_queue.size() + m_unacked.size();
}

void Publisher::Session::Finish()
{
    if (m_connection.Accepted() && !m_claim.Held()) {
        // A clean end: the broker drops the last will on DISCONNECT, so the
        // status is set by hand first and its acknowledgement awaited.
        m_unacked.clear();
        bool alarmList = false;
        {
            LeafLock lock(m_owner.m_mutex);
            alarmList = m_owner.m_bAlarmList;
        }
        int mid = 0;
        // The list of alarms is nobody's once this one stops watching.
        if (alarmList && m_connection.Publish(InstrumentTopic(m_options.instrument, kAlarms), "", true, &mid))
            m_unacked.push_back({mid, {kAlarms, "", true}});
        if (m_connection.Publish(m_statusTopic, kStatusOffline, true, &mid)) {
            m_unacked.push_back({mid, {kStatus, kStatusOffline, true}});
            const Clock::time_point until = Clock::now() + kOfflinePatience;
            while (Clock::now() < until && m_connection.Accepted() && !m_unacked.empty())
                m_connection.Service(std::chrono::milliseconds(50));
        }
    }
    if (m_connection.Accepted()) {
        // After the offline status: a held publisher takes the name over at once.
        m_connection.Publish(m_publisherTopic, m_claim.Announcement("leaving"), false);
        m_connection.Disconnect();
    }
    LeafLock lock(m_owner.m_mutex);
    m_owner.m_counters.connected = false;
    m_owner.m_counters.delivered = m_acked;
    m_owner.m_counters.waiting = m_owner.m_queue.size();
}

void Publisher::Session::OnAccepted()
{
    {
        LeafLock lock(m_owner.m_mutex);
        m_owner.m_counters.problem.clear();
    }
    const Clock::time_point now = Clock::now();
    m_connection.Subscribe(m_publisherTopic);
    if (m_options.allowCommands)
        m_connection.Subscribe(m_commandTopic);
    m_claim.Rejoined(now);
    Announce(now);
    m_bListening = true;
    m_listenUntil = now + kListen;
}

void Publisher::Session::OnRefused(const std::string& reason)
{
    {
        LeafLock lock(m_owner.m_mutex);
        ++m_owner.m_counters.refused;
        m_owner.m_counters.problem = "the broker refused the connection: " + reason;
    }
    m_owner.Log("the broker refused the connection: " + reason);
}

void Publisher::Session::OnUnreachable(const std::string& why)
{
    // Only kept for the status: the log (velmora-cli's output) stays as it was.
    LeafLock lock(m_owner.m_mutex);
    m_owner.m_counters.problem = "the broker is not reachable: " + why;
}

void Publisher::Session::OnLost(const std::string& why)
{
    std::size_t waiting = 0;
    {
        LeafLock lock(m_owner.m_mutex);
        m_owner.m_counters.connected = false;
        m_owner.m_counters.problem = "the broker connection was lost: " + why;
        // What was sent and not acknowledged goes out again first, in order,
        // on the next connection (a fresh client keeps no queue of its own);
        // a held publisher has nothing to send.
        if (!m_owner.m_bHeld)
            for (auto sent = m_unacked.rbegin(); sent != m_unacked.rend(); ++sent)
                m_owner.m_queue.push_front(std::move(sent->message));
        waiting = m_owner.m_queue.size();
    }
    m_unacked.clear();
    m_bListening = false;
    if (!m_bReconnecting)
        m_owner.Log("broker connection lost (" + why + "); " + std::to_string(waiting) + " messages wait");
    m_bReconnecting = false;
}

void Publisher::Session::OnDelivered(int mid)
{
    const auto found = std::find_if(m_unacked.begin(), m_unacked.end(), [mid](const Sent& s) { return s.mid == mid; });
    if (found != m_unacked.end()) {
        m_unacked.erase(found);
        ++m_acked;
    }
}

void Publisher::Session::OnMessage(const BrokerMessage& message)
{
    if (message.topic == m_commandTopic)
        OnCommand(message);
    else if (message.topic == m_publisherTopic)
        OnAnnouncement(message);
}

void Publisher::Session::OnCommand(const BrokerMessage& message)
{
    if (m_claim.Held()) {
        // An answer would go under the name this one does not have.
        m_owner.Log("a command from the broker was not run: another publisher has the name");
        return;
    }
    LineState line;
    {
        LeafLock lock(m_owner.m_mutex);
        line = m_owner.m_line;
    }
    CommandGate::Verdict verdict = m_gate.Judge(message.payload, message.retained, line);
    if (!verdict.answer.empty()) {
        m_owner.PublishResponse(verdict.answer);
        if (message.retained || !line.open)
            m_owner.Log(verdict.answer);
    }
    if (verdict.run && m_options.onCommand)
        m_options.onCommand(verdict.command);
}

void Publisher::Session::OnAnnouncement(const BrokerMessage& message)
{
    const Clock::time_point now = Clock::now();
    const bool wasHeld = m_claim.Held();
    const NameClaim::Heard heard = m_claim.Hear(message.payload, message.retained, now);
    const std::string name = m_options.instrument;
    if (heard.news == NameClaim::News::Arrived) {
        if (heard.who.Before(m_claim.Self()))
            m_owner.Log("another publisher uses the name " + name + " (" + heard.who.Describe() +
                        ") and keeps it: this one publishes nothing under velmora/" + name +
                        "/ until it has gone; give each instrument its own name (--instrument)");
        else
            m_owner.Log("a second publisher uses the name " + name + " (" + heard.who.Describe() +
                        "): this one keeps the name and the other publishes nothing under it; give each "
                        "instrument its own name (--instrument)");
        Announce(now);  // it learns of this one in turn
        if (!wasHeld && m_claim.Held())
            BecomeHeld();
        else if (Publishing())
            PublishStatus();  // in case the other set it before it learned of this one
    } else if (heard.news == NameClaim::News::Left) {
        m_owner.Log("the other publisher under the name " + name + " (" + heard.who.Describe() + ") has left");
        if (wasHeld && !m_claim.Held())
            TakeOver();
    }
}

void Publisher::Session::Announce(Clock::time_point now)
{
    m_connection.Publish(m_publisherTopic, m_claim.Announcement(m_claim.Held() ? "held" : "publishing"), false);
    m_claim.Announced(now);
}

void Publisher::Session::BecomeHeld()
{
    {
        LeafLock lock(m_owner.m_mutex);
        m_owner.m_bHeld = true;
        m_owner.m_counters.withheld += m_owner.m_queue.size();
        m_owner.m_queue.clear();
        m_owner.m_counters.heldBy = m_claim.Holder() ? m_claim.Holder()->Describe() : "";
    }
    m_unacked.clear();
    // Without a last will: this one's end must not set the other's status.
    m_bReconnecting = true;
    m_connection.Reconnect(SessionWith(false));
}

void Publisher::Session::TakeOver()
{
    {
        LeafLock lock(m_owner.m_mutex);
        m_owner.m_bHeld = false;
        m_owner.m_counters.heldBy.clear();
    }
    m_owner.Log("no other publisher has the name " + m_options.instrument + " now: this one publishes under velmora/" +
                m_options.instrument + "/");
    m_bReconnecting = m_connection.Accepted();
    m_connection.Reconnect(SessionWith(true));
}

BrokerSession Publisher::Session::SessionWith(bool lastWill) const
{
    BrokerSession session;
    // Unique to this run: two publishers (or anyone else) never share an id,
    // so neither makes the broker close the other's connection.
    session.clientId = "velmora-pub-" + m_options.instrument + "-" + m_claim.Self().id;
    if (lastWill)
        session.will = BrokerSession::Will{m_statusTopic, kStatusOffline};
    session.keepAliveSeconds = kKeepAliveSeconds;
    session.maxInflight = kWindow;
    return session;
}

void Publisher::Session::PublishStatus()
{
    LineState line;
    {
        LeafLock lock(m_owner.m_mutex);
        line = m_owner.m_line;
    }
    m_connection.Publish(m_statusTopic, StatusOf(line), true);
}

std::string Publisher::Session::Where() const
{
    return m_options.broker.host + ":" + std::to_string(m_options.broker.port);
}

Publisher::Publisher() = default;

Publisher::~Publisher()
{
    Stop(std::chrono::milliseconds(0));
}

bool Publisher::Start(const PublisherOptions& options, std::string& error)
{
    if (m_thread.joinable()) {
        error = "the publisher runs already";
        return false;
    }
    if (!CheckPublisherOptions(options, error))
        return false;
    m_options = options;
    m_identity = MakePublisherIdentity();
    if (!m_wake.Open(error))
        return false;
    {
        LeafLock lock(m_mutex);
        m_bStopping = false;
        m_bHeld = false;
    }
    m_thread = std::thread([this] { Session(*this).Run(); });
    return true;
}

void Publisher::Stop(std::chrono::milliseconds patience)
{
    if (!m_thread.joinable())
        return;
    {
        LeafLock lock(m_mutex);
        m_bStopping = true;
        m_drainDeadline = Clock::now() + patience;
    }
    Wake();
    m_thread.join();
    m_wake.Close();
}

void Publisher::Log(const std::string& text) const
{
    if (m_options.onLog)
        m_options.onLog(text);
}

void Publisher::Wake() const
{
    m_wake.Raise();
}

void Publisher::Enqueue(const char* leaf, std::string payload, bool retain)
{
    {
        LeafLock lock(m_mutex);
        if (m_bHeld) {
            ++m_counters.withheld;
            return;
        }
        if (m_queue.size() >= m_options.queueLimit) {
            m_queue.pop_front();
            ++m_counters.dropped;
        }
        m_queue.push_back({leaf, std::move(payload), retain});
        ++m_counters.queued;
    }
    Wake();
}

void Publisher::PublishResponse(const std::string& text)
{
    Enqueue(kResponses, text, false);
}

void Publisher::SetLineState(const LineState& line)
{
    {
        LeafLock lock(m_mutex);
        const bool changed = m_line.open != line.open;
        m_line = line;
        if (!changed)
            return;
    }
    Enqueue(kStatus, StatusOf(line), true);
}

void Publisher::CommandNotSent(const LineState& line)
{
    Enqueue(kResponses, CommandNotSentText(line), false);
}

Publisher::Counters Publisher::Take() const
{
    LeafLock lock(m_mutex);
    return m_counters;
}

void Publisher::OnChunkRead(const ChunkRead& event)
{
    m_lastReadUtc = event.utc;
}

void Publisher::OnFrameTaken(const FrameTaken& event)
{
    // The texts of the console's panes, without their line end.
    if (event.type == TYPE_ERROR)
        Enqueue(kResponses, Trimmed(FormatResponseReport("Response Error:", event.message, event.length)), false);
    else if (event.type == TYPE_SUCCESS)
        Enqueue(kResponses, Trimmed(FormatResponseReport("Response Success:", event.message, event.length)), false);
}

void Publisher::OnValueReport(const ValueReportSeen& event)
{
    std::shared_ptr<const PayloadUnits> units;
    {
        LeafLock lock(m_mutex);
        units = m_units;
    }
    Enqueue(kValues, ValuesJson(*event.report, m_lastReadUtc, units.get()), false);
}

void Publisher::SetChannels(const std::optional<AlarmConfiguration>& configuration)
{
    std::shared_ptr<const PayloadUnits> units;
    if (configuration)
        units = std::make_shared<const PayloadUnits>(MakePayloadUnits(*configuration));
    LeafLock lock(m_mutex);
    m_units = std::move(units);
}

void Publisher::PublishAlarmEvent(std::string payload)
{
    Enqueue(kAlarmEvents, std::move(payload), false);
}

void Publisher::PublishAlarmList(std::string payload)
{
    {
        LeafLock lock(m_mutex);
        if (payload.empty() && !m_bAlarmList)
            return;  // nothing retained to remove
        m_bAlarmList = !payload.empty();
    }
    Enqueue(kAlarms, std::move(payload), true);
}

void Publisher::OnComment(const CommentSeen& event)
{
    Enqueue(kComments, std::string(reinterpret_cast<const char*>(event.text), static_cast<std::size_t>(event.length)),
            false);
}
