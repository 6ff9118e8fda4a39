/*
 * Drives one libmosquitto handle whose callbacks run on a network thread and pass results to the
 * test's thread through m_messages and m_bReady, both guarded by m_mutex. The constructor returns
 * before the broker has confirmed the subscription, so a test calls WaitReady before it counts on
 * messages arriving. Messages pile up until Clear.
 */
#include "support/MqttClient.h"

#include <mosquitto.h>

#include <thread>

namespace velmoratest {

MqttClient::MqttClient(int port, std::string filter, std::string clientId, bool persistentSession,
                       std::string user, std::string password)
    : m_filter(std::move(filter))
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    // For a null id the library makes up its own, which it accepts only with a clean session, so a
    // persistent client needs a fixed id. When the handle stays null, WaitReady runs out its time
    // and Publish returns false.
    m_mosq = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), !persistentSession, this);
    if (m_mosq == nullptr)
        return;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!user.empty())
        mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
    // The callbacks are in place before the connect, so that the first answer from the broker
    // finds them.
    mosquitto_connect_callback_set(m_mosq, &MqttClient::OnConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttClient::OnSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttClient::OnMessage);
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    // 0 lifts the limit on QoS 1 messages in flight, so a burst does not queue behind
    // unacknowledged ones.
    mosquitto_max_inflight_messages_set(m_mosq, 0);
    mosquitto_connect(m_mosq, "127.0.0.1", port, 10);
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_NOT_SUPPORTED)
        return;
    m_loop = std::thread([this] {
        // The flag is looked at between passes of up to 50 ms, or after the one-second pause,
        // which bounds how soon an idle loop notices the destructor.
        while (!m_bStop) {
            // Lost (or never made): again after a second, as the library's
            // own thread does with the reconnect delay above.
            if (mosquitto_loop(m_mosq, 50, 1) != MOSQ_ERR_SUCCESS && !m_bStop) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                mosquitto_reconnect(m_mosq);
            }
        }
    });
}

MqttClient::~MqttClient()
{
    if (m_mosq == nullptr)
        return;
    // The client's own loop must have ended before the disconnect, as nothing locks the handle
    // between the two threads. The library's own thread allows the disconnect while it still runs.
    if (m_loop.joinable()) {
        m_bStop = true;
        m_loop.join();
        mosquitto_disconnect(m_mosq);
    } else {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
    }
    mosquitto_destroy(m_mosq);
}

void MqttClient::OnConnect(mosquitto* mosq, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    if (rc != 0)
        return;
    if (client->m_filter.empty()) {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        client->m_bReady = true;
    } else {
        // Again after every reconnect: harmless for a persistent session.
        mosquitto_subscribe(mosq, nullptr, client->m_filter.c_str(), 1);
    }
}

// Readiness with a filter waits for the broker's acknowledgement, since a message published before
// it could be missed.
void MqttClient::OnSubscribe(mosquitto*, void* self, int, int, const int*)
{
    auto* client = static_cast<MqttClient*>(self);
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_bReady = true;
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* client = static_cast<MqttClient*>(self);
    MqttMessage kept;
    // Taken before the copying and the lock, so that a wait for m_mutex does not count as travel
    // time.
    kept.arrived = std::chrono::steady_clock::now();
    kept.topic = message->topic;
    // The explicit length keeps zero bytes inside a payload. The copy is needed because the
    // library frees the message after the callback.
    kept.payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    kept.retained = message->retain;
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_messages.push_back(std::move(kept));
}

bool MqttClient::WaitReady(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bReady)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// True means the library accepted the message for sending at QoS 1, not that the broker has
// acknowledged it.
bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    return m_mosq != nullptr && !m_loop.joinable() && mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                                  payload.data(), 1, retain) == MOSQ_ERR_SUCCESS;
}

std::vector<MqttMessage> MqttClient::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<std::string> MqttClient::Payloads(const std::string& topic) const
{
    std::vector<std::string> payloads;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const MqttMessage& message : m_messages)
        if (message.topic == topic)
            payloads.push_back(message.payload);
    return payloads;
}

std::size_t MqttClient::Count(const std::string& topic) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const MqttMessage& message : m_messages)
        count += message.topic == topic ? 1 : 0;
    return count;
}

// m_bReady is left alone, so WaitReady still succeeds at once afterwards.
void MqttClient::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

}  // namespace velmoratest
