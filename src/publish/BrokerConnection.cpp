/*
 * Runs one MQTT connection without a thread of its own: the caller calls Service again and again,
 * and each call tries to connect when an attempt is due or lets the client library do one round of
 * reading and writing. The library's callbacks run inside that round; they keep the books on
 * acceptance, acknowledgements and unsubscriptions and pass events to the listener. A refusal or a
 * requested change of session is only noted at first, and Service acts on it once the round is
 * over. Close clears what belongs to a single connection, while the session and the retry times
 * outlive it.
 */
#include "publish/BrokerConnection.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr int kQos = 1;
constexpr std::chrono::milliseconds kFirstBackoff{100};
// The wait doubles up to this limit: after an Open that worked, failed attempts are followed by
// waits of 100, 200, 400, 800, 1600 and then 2000 ms.
constexpr std::chrono::milliseconds kLongestBackoff{2000};
// A refusal arrives after Open has succeeded and put the backoff back to its first value, so it
// needs a fixed wait of its own; otherwise a refusing broker would be asked again every 100 ms.
constexpr std::chrono::seconds kAfterRefusal{2};

void InitLibraryOnce()
{
    // The library's initialisation is not thread-safe, so connections made on several threads must
    // share this flag.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

BrokerConnection::BrokerConnection(BrokerEndpoint endpoint, BrokerSession session, BrokerListener& listener)
    : m_endpoint(std::move(endpoint)), m_session(std::move(session)), m_listener(listener)
{
    InitLibraryOnce();
}

BrokerConnection::~BrokerConnection()
{
    Close();
}

bool BrokerConnection::Open(std::string& why)
{
    Close();
    // Without a client id the library makes a random one, which it permits only with a clean
    // session (the true). The last argument comes back to the callbacks as self.
    mosquitto* mosq = mosquitto_new(m_session.clientId.empty() ? nullptr : m_session.clientId.c_str(), true, this);
    if (mosq == nullptr) {
        why = "cannot make a broker client";
        return false;
    }
    // Each step that fails ends the attempt: a client without the
    // credentials or the TLS it was asked for must not connect at all.
    auto refuse = [&](const std::string& text) {
        mosquitto_destroy(mosq);
        why = text;
        return false;
    };
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (mosquitto_max_inflight_messages_set(mosq, m_session.maxInflight) != MOSQ_ERR_SUCCESS)
        return refuse("cannot set the window of unacknowledged messages");
    // The will travels inside the CONNECT packet, so it has to be set before mosquitto_connect.
    if (m_session.will &&
        mosquitto_will_set(mosq, m_session.will->topic.c_str(), static_cast<int>(m_session.will->payload.size()),
                           m_session.will->payload.data(), kQos, true) != MOSQ_ERR_SUCCESS)
        return refuse("cannot set the last will");
    if (m_endpoint.credentials) {
        // The reason is the library's, never the values.
        const int rc = mosquitto_username_pw_set(mosq, m_endpoint.credentials->user.c_str(),
                                                 m_endpoint.credentials->password.c_str());
        if (rc != MOSQ_ERR_SUCCESS)
            return refuse(std::string("the broker client does not take the credentials: ") + mosquitto_strerror(rc));
    }
    if (!m_endpoint.caFile.empty()) {
        const int rc = mosquitto_tls_set(mosq, m_endpoint.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return refuse("cannot use the CA file " + m_endpoint.caFile + ": " + mosquitto_strerror(rc));
    }
    mosquitto_connect_callback_set(mosq, &BrokerConnection::OnConnect);
    mosquitto_publish_callback_set(mosq, &BrokerConnection::OnPublish);
    mosquitto_message_callback_set(mosq, &BrokerConnection::OnMessage);
    mosquitto_unsubscribe_callback_set(mosq, &BrokerConnection::OnUnsubscribe);
    // Blocks until the socket is connected, but does not wait for the broker's answer: that is
    // read in a later Turn and reaches OnConnect.
    const int rc = mosquitto_connect(mosq, m_endpoint.address.host.c_str(), m_endpoint.address.port,
                                     m_session.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Taken at once, because later calls may overwrite errno.
        const int error = errno;
        return refuse(rc == MOSQ_ERR_ERRNO ? ConnectErrorText(error) : mosquitto_strerror(rc));
    }
    m_mosq = mosq;
    m_bAccepted = false;
    m_refusal.reset();
    return true;
}

void BrokerConnection::Service(std::chrono::milliseconds most, const WakeUp* wake)
{
    const Clock::time_point now = Clock::now();
    if (m_mosq == nullptr && now >= m_nextAttempt) {
        std::string why;
        if (Open(why)) {
            m_backoff = kFirstBackoff;
        } else {
            m_nextAttempt = now + m_backoff;
            m_backoff = std::min(m_backoff * 2, kLongestBackoff);
            m_listener.OnUnreachable(why);
        }
    }
    if (m_mosq == nullptr) {
        // Nothing to serve: wait for the next attempt or a wake-up.
        const auto untilAttempt = std::chrono::duration_cast<std::chrono::milliseconds>(m_nextAttempt - now);
        // The cast cuts fractions off, so 0.4 ms left becomes 0; the lower bound of 1 ms keeps the
        // caller's loop from spinning until the attempt is due.
        const auto wait = std::max(std::min(untilAttempt, most), std::chrono::milliseconds(1));
        WaitForSocket(-1, false, wake, wait);
        return;
    }

    const int rc = Turn(most, wake);
    // Looked at before rc, since the library can also return an error for the round that read a
    // refusal, and that would be reported as an unreachable broker.
    if (m_refusal) {
        const std::string reason = mosquitto_connack_string(*m_refusal);
        Close();
        m_nextAttempt = Clock::now() + kAfterRefusal;
        m_listener.OnRefused(reason);
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        Lose(mosquitto_strerror(rc));
        m_nextAttempt = Clock::now() + m_backoff;
        return;
    }
    // Applied only here, after the round, so that the client is not destroyed while one of its
    // callbacks is still running.
    if (m_nextSession) {
        m_session = std::move(*m_nextSession);
        m_nextSession.reset();
        DisconnectNow();
        Lose("reconnecting");
        m_nextAttempt = Clock::now();
    }
}

int BrokerConnection::Turn(std::chrono::milliseconds most, const WakeUp* wake)
{
    // Writability is asked for only while the client has something to send; an idle socket is
    // nearly always writable and would end the wait at once.
    const SocketReady ready = WaitForSocket(mosquitto_socket(m_mosq), mosquitto_want_write(m_mosq), wake, most);
    int rc = MOSQ_ERR_SUCCESS;
    if (ready.readable)
        rc = mosquitto_loop_read(m_mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && ready.writable)
        rc = mosquitto_loop_write(m_mosq, 1);
    // Needed even when the socket was quiet: this sends the keep-alive pings and notices when
    // their answers fail to come.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(m_mosq);
    return rc;
}

bool BrokerConnection::Publish(const std::string& topic, std::string_view payload, bool retain, int* mid)
{
    int sent = 0;
    if (m_mosq == nullptr || mosquitto_publish(m_mosq, &sent, topic.c_str(), static_cast<int>(payload.size()),
                                               payload.data(), kQos, retain) != MOSQ_ERR_SUCCESS)
        return false;
    // True means handed to the client, not delivered; the id stays here until OnPublish sees the
    // broker's acknowledgement.
    m_unacknowledged.insert(sent);
    if (mid != nullptr)
        *mid = sent;
    return true;
}

bool BrokerConnection::Subscribe(const std::string& filter)
{
    if (m_mosq == nullptr || mosquitto_subscribe(m_mosq, nullptr, filter.c_str(), kQos) != MOSQ_ERR_SUCCESS)
        return false;
    // Remembered so that Quiesce can end it. The list lasts for one connection, so filters must be
    // subscribed again after each new one.
    m_subscriptions.push_back(filter);
    return true;
}

void BrokerConnection::Reconnect(BrokerSession session)
{
    if (m_mosq == nullptr) {
        m_session = std::move(session);  // the next attempt uses it
        return;
    }
    m_nextSession = std::move(session);
}

// The listener gets no OnLost for this. A later Service connects again once the next attempt is
// due.
void BrokerConnection::Disconnect()
{
    if (m_mosq == nullptr)
        return;
    DisconnectNow();
    Close();
}

void BrokerConnection::DisconnectNow()
{
    if (m_mosq == nullptr || !m_bAccepted)
        return;
    Quiesce(std::chrono::seconds(1));
    mosquitto_disconnect(m_mosq);
    // Sends the DISCONNECT that waits in the client's queue.
    mosquitto_loop(m_mosq, 50, 1);
}

// The client closes its socket right after writing DISCONNECT. Were the
// broker still sending (an acknowledgement, a message of a subscription),
// the close would reset the connection and the broker could lose the
// DISCONNECT with it: it would then publish the last will, which a clean
// end must not. So first nothing more may be owed either way: the
// subscriptions are ended and everything sent is acknowledged.
void BrokerConnection::Quiesce(std::chrono::milliseconds patience)
{
    m_bQuiescing = true;
    for (const std::string& filter : m_subscriptions)
        if (mosquitto_unsubscribe(m_mosq, nullptr, filter.c_str()) == MOSQ_ERR_SUCCESS)
            ++m_unsubscribing;
    m_subscriptions.clear();
    const Clock::time_point until = Clock::now() + patience;
    // With two filters and three unacknowledged messages this runs until two unsubscribe answers
    // and three acknowledgements are in, or patience runs out. The short 20 ms turns keep the
    // deadline checked often.
    while ((m_unsubscribing > 0 || !m_unacknowledged.empty()) && Clock::now() < until)
        if (Turn(std::chrono::milliseconds(20), nullptr) != MOSQ_ERR_SUCCESS)
            break;
    m_bQuiescing = false;
}

void BrokerConnection::Lose(const std::string& why)
{
    // Both are read before Close, which resets them.
    const bool wasAccepted = m_bAccepted;
    const bool wasOpen = m_mosq != nullptr;
    Close();
    if (wasAccepted)
        m_listener.OnLost(why);
    else if (wasOpen)
        m_listener.OnUnreachable(why);
}

// Sends no DISCONNECT, so a broker that had accepted the connection publishes the last will; an
// orderly end goes through DisconnectNow first. Messages still unacknowledged are forgotten
// without an OnDelivered.
void BrokerConnection::Close()
{
    if (m_mosq != nullptr)
        mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_bAccepted = false;
    m_refusal.reset();
    m_subscriptions.clear();
    m_unacknowledged.clear();
    m_unsubscribing = 0;
}

void BrokerConnection::OnConnect(mosquitto*, void* self, int rc)
{
    auto* connection = static_cast<BrokerConnection*>(self);
    if (rc != 0) {
        connection->m_refusal = rc;
        return;
    }
    connection->m_bAccepted = true;
    connection->m_listener.OnAccepted();
}

void BrokerConnection::OnPublish(mosquitto*, void* self, int mid)
{
    auto* connection = static_cast<BrokerConnection*>(self);
    connection->m_unacknowledged.erase(mid);
    connection->m_listener.OnDelivered(mid);
}

void BrokerConnection::OnUnsubscribe(mosquitto*, void* self, int)
{
    auto* connection = static_cast<BrokerConnection*>(self);
    connection->m_unsubscribing = std::max(0, connection->m_unsubscribing - 1);
}

void BrokerConnection::OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    // The payload is a view into the library's message, which is freed after the callback: a
    // listener that keeps it must copy it.
    const BrokerMessage taken{message->topic != nullptr ? message->topic : "",
                              std::string_view(static_cast<const char*>(message->payload),
                                               static_cast<std::size_t>(std::max(0, message->payloadlen))),
                              message->retain};
    auto* connection = static_cast<BrokerConnection*>(self);
    if (!connection->m_bQuiescing)
        connection->m_listener.OnMessage(taken);
}
