// One client of an MQTT broker (libmosquitto), as publish and fleet both
// need it: MQTT 3.1.1, the credentials (a client the library would not give
// them to is not made: it never goes on anonymously), TLS checked against
// the CA file (never plain when TLS was asked for), the last will where
// wanted, the keep-alive, and the socket loop. It runs on the caller's
// thread: Service waits for the socket, reads, writes and pings, and
// connects again by itself when the connection is gone, backing off.
// What happens reaches a BrokerListener from inside Service.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "publish/PublishFormat.h"
#include "publish/PublisherSystem.h"

struct mosquitto;

// Where the broker is and how to prove who we are.
struct BrokerEndpoint {
    BrokerAddress address;
    std::optional<Credentials> credentials;  // never logged
    std::string caFile;                      // TLS with this CA file when not empty
};

// What one connection carries besides the endpoint.
struct BrokerSession {
    std::string clientId;  // empty: the library makes one up
    struct Will {
        std::string topic;
        std::string payload;
    };
    std::optional<Will> will;  // retained, QoS 1
    int keepAliveSeconds = 10;
    unsigned maxInflight = 20;  // messages sent and not yet acknowledged
};

struct BrokerMessage {
    std::string_view topic;
    std::string_view payload;
    bool retained = false;  // from the broker's store (at a subscription), not live
};

// Told on the thread that calls Service, from inside it.
class BrokerListener {
public:
    virtual ~BrokerListener() = default;
    // The broker accepted a connection (the first and every later one).
    virtual void OnAccepted() {}
    // The broker refused the connection (bad credentials, say).
    virtual void OnRefused(const std::string& /*reason*/) {}
    // A connection that had been accepted is gone; no more acknowledgements
    // come for what was sent on it.
    virtual void OnLost(const std::string& /*why*/) {}
    // An attempt did not reach the broker (refused or unreachable address,
    // a connection closed before the broker answered): why, as the system
    // or the library says it. Another attempt follows.
    virtual void OnUnreachable(const std::string& /*why*/) {}
    // A QoS 1 message was acknowledged.
    virtual void OnDelivered(int /*mid*/) {}
    virtual void OnMessage(const BrokerMessage& /*message*/) {}
};

class BrokerConnection {
public:
    using Clock = std::chrono::steady_clock;

    BrokerConnection(BrokerEndpoint endpoint, BrokerSession session, BrokerListener& listener);
    ~BrokerConnection();  // closes at once: the broker publishes the last will
    BrokerConnection(const BrokerConnection&) = delete;
    BrokerConnection& operator=(const BrokerConnection&) = delete;

    // Makes a client and connects it now (the broker's answer comes later,
    // in Service). False with the reason when that cannot even start: the
    // host cannot be reached, or the client refused the set-up.
    bool Open(std::string& why);

    // One turn: connects when there is no connection and its time has come;
    // waits up to `most` for the socket (or wake, which is drained; nullptr
    // for none); reads, writes and pings. A connection that
    // failed or was refused is closed and tried again later: 0.1 s after a
    // loss, doubling to 2 s while attempts fail, 2 s after a refusal.
    void Service(std::chrono::milliseconds most, const WakeUp* wake = nullptr);

    bool Accepted() const { return m_bAccepted; }

    bool Publish(const std::string& topic, std::string_view payload, bool retain, int* mid = nullptr);
    bool Subscribe(const std::string& filter);

    // Ends this connection cleanly (DISCONNECT: the broker drops the last
    // will) at the end of the current Service, and makes the next one with
    // session at once. Safe to call from a listener's callback.
    void Reconnect(BrokerSession session);

    // A clean end: DISCONNECT, and the client is closed.
    void Disconnect();

private:
    // Waits up to most for the socket and runs the library's reads, writes
    // and pings; the library's result.
    int Turn(std::chrono::milliseconds most, const WakeUp* wake);
    void Close();
    void Lose(const std::string& why);
    void DisconnectNow();
    void Quiesce(std::chrono::milliseconds patience);

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void OnUnsubscribe(mosquitto*, void* self, int mid);

    BrokerEndpoint m_endpoint;
    BrokerSession m_session;
    BrokerListener& m_listener;
    mosquitto* m_mosq = nullptr;
    bool m_bAccepted = false;
    std::optional<int> m_refusal;
    std::optional<BrokerSession> m_nextSession;  // a Reconnect asked for
    // Of the current connection: what was subscribed, the QoS 1 messages
    // sent and not yet acknowledged, the unsubscriptions not yet answered.
    std::vector<std::string> m_subscriptions;
    std::set<int> m_unacknowledged;
    int m_unsubscribing = 0;
    bool m_bQuiescing = false;  // ending: messages that still come are not handed on
    std::chrono::milliseconds m_backoff{100};
    Clock::time_point m_nextAttempt = Clock::now();
};
