#include "publish/Publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "protocol/ResponseReports.h"

namespace {

constexpr const char* kStatus = "status";
constexpr const char* kValues = "values";
constexpr const char* kReadings = "readings";
constexpr const char* kHealth = "health";
constexpr const char* kResponses = "responses";
constexpr const char* kComments = "comments";
constexpr const char* kCommand = "command";

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 10;  // the broker notices a silent loss within 15 s
constexpr std::size_t kWindow = 100;   // sent and not yet acknowledged, at most

void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string Trimmed(CString text)
{
    std::string s = text.Str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

}  // namespace

// One connection to the broker and the messages sent on it and not yet
// acknowledged. Lives on the publisher's thread alone (libmosquitto's
// callbacks come inside its loop calls there).
struct Publisher::Connection {
    struct Sent {
        int mid;
        Message message;
    };

    Publisher* owner = nullptr;
    mosquitto* mosq = nullptr;
    bool accepted = false;  // CONNACK with success
    bool refused = false;   // CONNACK with a refusal
    int refusal = 0;
    std::deque<Sent> unacked;
    std::uint64_t acked = 0;
};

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
    if (!ValidInstrumentName(options.instrument, error))
        return false;
    if (options.queueLimit == 0) {
        error = "the queue must hold at least one message";
        return false;
    }
    if (options.broker.tls && options.caFile.empty()) {
        error = "mqtts:// needs a CA file (--cafile)";
        return false;
    }
    if (!options.caFile.empty() && access(options.caFile.c_str(), R_OK) != 0) {
        error = "cannot read the CA file " + options.caFile;
        return false;
    }
    InitLibraryOnce();
    m_options = options;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        error = "cannot make an eventfd";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Publisher::Stop(std::chrono::milliseconds patience)
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_drainDeadline = std::chrono::steady_clock::now() + patience;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    close(m_wakeFd);
    m_wakeFd = -1;
}

void Publisher::Log(const std::string& text) const
{
    if (m_options.onLog)
        m_options.onLog(text);
}

void Publisher::Enqueue(const char* leaf, std::string payload, bool retain)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() >= m_options.queueLimit) {
            m_queue.pop_front();
            ++m_counters.dropped;
        }
        m_queue.push_back({leaf, std::move(payload), retain});
        ++m_counters.queued;
    }
    // Never blocks: an eventfd's counter only overflows after 2^64 - 1 writes.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(m_wakeFd, &one, sizeof one);
    }
}

void Publisher::PublishResponse(const std::string& text)
{
    Enqueue(kResponses, text, false);
}

void Publisher::SetLineOnline(bool online)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bLineOnline == online)
            return;
        m_bLineOnline = online;
    }
    Enqueue(kStatus, online ? kStatusOnline : kStatusOffline, true);
}

Publisher::Counters Publisher::Take() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    Enqueue(kValues, ValuesJson(*event.report, m_lastReadUtc), false);
}

void Publisher::OnComment(const CommentSeen& event)
{
    Enqueue(kComments, std::string(reinterpret_cast<const char*>(event.text), static_cast<std::size_t>(event.length)),
            false);
}

void Publisher::Run()
{
    using Clock = std::chrono::steady_clock;
    const std::string statusTopic = InstrumentTopic(m_options.instrument, kStatus);
    const std::string commandTopic = InstrumentTopic(m_options.instrument, kCommand);
    const std::string clientId = "velmora-pub-" + m_options.instrument;

    Connection connection;
    connection.owner = this;
    std::chrono::milliseconds backoff{100};
    Clock::time_point nextAttempt = Clock::now();
    Clock::time_point nextReadings = Clock::now();
    Clock::time_point nextHealth = Clock::now();
    std::string lastReadings;
    Clock::time_point nextVerdictCheck = Clock::now();
    std::optional<HealthVerdict> lastVerdict;
    bool everConnected = false;

    auto teardown = [&](const std::string& why) {
        if (connection.mosq == nullptr)
            return;
        mosquitto_destroy(connection.mosq);
        connection.mosq = nullptr;
        const bool wasAccepted = connection.accepted;
        connection.accepted = false;
        connection.refused = false;
        // What was sent and not acknowledged goes out again first, in order,
        // on the next connection (a fresh client keeps no queue of its own).
        std::size_t waiting = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto sent = connection.unacked.rbegin(); sent != connection.unacked.rend(); ++sent)
                m_queue.push_front(std::move(sent->message));
            m_counters.connected = false;
            waiting = m_queue.size();
        }
        connection.unacked.clear();
        if (wasAccepted)
            Log("broker connection lost (" + why + "); " + std::to_string(waiting) + " messages wait");
    };

    auto connect = [&]() -> bool {
        mosquitto* mosq = mosquitto_new(clientId.c_str(), true, &connection);
        if (mosq == nullptr)
            return false;
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_max_inflight_messages_set(mosq, static_cast<unsigned>(kWindow));
        mosquitto_will_set(mosq, statusTopic.c_str(), static_cast<int>(std::char_traits<char>::length(kStatusOffline)),
                           kStatusOffline, kQos, true);
        if (m_options.credentials)
            mosquitto_username_pw_set(mosq, m_options.credentials->user.c_str(),
                                      m_options.credentials->password.c_str());
        if (!m_options.caFile.empty())
            mosquitto_tls_set(mosq, m_options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_connect_callback_set(mosq, [](mosquitto*, void* user, int rc) {
            auto* c = static_cast<Connection*>(user);
            if (rc == 0)
                c->accepted = true;
            else {
                c->refused = true;
                c->refusal = rc;
            }
        });
        mosquitto_publish_callback_set(mosq, [](mosquitto*, void* user, int mid) {
            auto* c = static_cast<Connection*>(user);
            auto found = std::find_if(c->unacked.begin(), c->unacked.end(),
                                      [mid](const Connection::Sent& s) { return s.mid == mid; });
            if (found != c->unacked.end()) {
                c->unacked.erase(found);
                ++c->acked;
            }
        });
        mosquitto_message_callback_set(mosq, [](mosquitto*, void* user, const mosquitto_message* message) {
            auto* c = static_cast<Connection*>(user);
            Publisher& self = *c->owner;
            const std::string_view payload(static_cast<const char*>(message->payload),
                                           static_cast<std::size_t>(std::max(0, message->payloadlen)));
            BrokerCommand command;
            std::string error;
            if (!ParseBrokerCommand(payload, command, error)) {
                self.PublishResponse("Command refused: " + error);
                return;
            }
            if (self.m_options.onCommand)
                self.m_options.onCommand(command);
        });
        const int rc = mosquitto_connect(mosq, m_options.broker.host.c_str(), m_options.broker.port,
                                         kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(mosq);
            return false;
        }
        connection.mosq = mosq;
        return true;
    };

    // Hands message to the connection; on failure it goes back to the front
    // of the queue, so the next connection sends it first.
    auto publish = [&](Message message) -> bool {
        const std::string topic = InstrumentTopic(m_options.instrument, message.leaf);
        int mid = 0;
        const int rc = mosquitto_publish(connection.mosq, &mid, topic.c_str(),
                                         static_cast<int>(message.payload.size()), message.payload.data(), kQos,
                                         message.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_front(std::move(message));
            return false;
        }
        connection.unacked.push_back({mid, std::move(message)});
        return true;
    };

    for (;;) {
        const Clock::time_point now = Clock::now();
        bool stopping;
        Clock::time_point deadline;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopping = m_bStopping;
            deadline = m_drainDeadline;
            m_counters.delivered = connection.acked;
            m_counters.waiting = m_queue.size() + connection.unacked.size();
        }
        if (stopping) {
            bool drained;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                drained = m_queue.empty() && connection.unacked.empty();
            }
            if (drained || now >= deadline || !connection.accepted)
                break;
        }

        if (connection.mosq == nullptr) {
            if (now >= nextAttempt) {
                if (connect()) {
                    backoff = std::chrono::milliseconds(100);
                } else {
                    nextAttempt = now + backoff;
                    backoff = std::min(backoff * 2, std::chrono::milliseconds(2000));
                }
            }
        }

        if (connection.accepted) {
            if (m_options.readings && now >= nextReadings) {
                nextReadings = now + m_options.readingsInterval;
                std::array<std::string, 16> read, stdev;
                if (m_options.readings(read, stdev)) {
                    std::string payload = ReadingsJson(read, stdev);
                    if (payload != lastReadings) {
                        lastReadings = payload;
                        Enqueue(kReadings, std::move(payload), true);
                    }
                }
            }
            if (m_options.health != nullptr && now >= nextVerdictCheck) {
                // A snapshot works out rates and history: four looks a second suffice.
                nextVerdictCheck = now + std::chrono::milliseconds(250);
                const LineHealth::Snapshot snapshot = m_options.health->Take();
                if (now >= nextHealth || !lastVerdict || *lastVerdict != snapshot.verdict) {
                    nextHealth = now + m_options.healthInterval;
                    lastVerdict = snapshot.verdict;
                    Enqueue(kHealth, HealthPayload(snapshot, std::chrono::system_clock::now()), true);
                }
            }
            while (connection.unacked.size() < kWindow) {
                Message next;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_queue.empty())
                        break;
                    next = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                if (!publish(std::move(next)))
                    break;  // the connection is going; the loop below notices
            }
        }

        if (connection.mosq == nullptr) {
            pollfd wake{m_wakeFd, POLLIN, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt - Clock::now());
            poll(&wake, 1, static_cast<int>(std::clamp<long long>(wait.count(), 1, 100)));
            std::uint64_t count;
            [[maybe_unused]] const ssize_t ignored = read(m_wakeFd, &count, sizeof count);
            continue;
        }

        pollfd fds[2] = {{mosquitto_socket(connection.mosq), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (mosquitto_want_write(connection.mosq))
            fds[0].events |= POLLOUT;
        // Wakes for the socket, a message queued, or the next readings/health/ping.
        poll(fds, 2, 100);
        int rc = MOSQ_ERR_SUCCESS;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            rc = mosquitto_loop_read(connection.mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT))
            rc = mosquitto_loop_write(connection.mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_misc(connection.mosq);
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t ignored = read(m_wakeFd, &count, sizeof count);
        }
        if (connection.refused) {
            Log(std::string("the broker refused the connection: ") + mosquitto_connack_string(connection.refusal));
            teardown("refused");
            nextAttempt = Clock::now() + std::chrono::seconds(2);
            continue;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            teardown(mosquitto_strerror(rc));
            nextAttempt = Clock::now() + backoff;
            continue;
        }
        if (connection.accepted) {
            bool fresh;
            bool lineOnline;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                fresh = !m_counters.connected;
                lineOnline = m_bLineOnline;
                if (fresh) {
                    m_counters.connected = true;
                    ++m_counters.connects;
                }
            }
            if (fresh) {
                // Ahead of everything that waits: the broker's retained status
                // may still be the last will of the previous connection.
                const char* status = lineOnline ? kStatusOnline : kStatusOffline;
                int mid = 0;
                mosquitto_publish(connection.mosq, &mid, statusTopic.c_str(),
                                  static_cast<int>(std::char_traits<char>::length(status)), status, kQos, true);
                if (m_options.allowCommands)
                    mosquitto_subscribe(connection.mosq, nullptr, commandTopic.c_str(), kQos);
                Log(std::string(everConnected ? "reconnected to " : "connected to ") + m_options.broker.host + ":" +
                    std::to_string(m_options.broker.port));
                everConnected = true;
            }
        }
    }

    if (connection.mosq != nullptr && connection.accepted) {
        // A clean end: the broker drops the last will on DISCONNECT, so the
        // status is set by hand first and its acknowledgement awaited.
        int mid = 0;
        connection.unacked.clear();
        if (mosquitto_publish(connection.mosq, &mid, statusTopic.c_str(),
                              static_cast<int>(std::char_traits<char>::length(kStatusOffline)), kStatusOffline, kQos,
                              true) == MOSQ_ERR_SUCCESS) {
            connection.unacked.push_back({mid, {kStatus, kStatusOffline, true}});
            const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
            while (Clock::now() < until) {
                if (mosquitto_loop(connection.mosq, 50, 1) != MOSQ_ERR_SUCCESS)
                    break;
                if (connection.unacked.empty())
                    break;
            }
        }
        mosquitto_disconnect(connection.mosq);
        mosquitto_loop(connection.mosq, 50, 1);
    }
    if (connection.mosq != nullptr)
        mosquitto_destroy(connection.mosq);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters.connected = false;
    m_counters.delivered = connection.acked;
    m_counters.waiting = m_queue.size();
}
