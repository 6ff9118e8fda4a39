// A broker client for the tests and benchmarks (libmosquitto, its own
// network thread): subscribes to a topic filter at QoS 1 and keeps every
// message with its arrival time; publishes. With a persistent session
// (a fixed client id, clean session off) the broker keeps what arrives
// for it while it is away, across a broker restart too. Where libmosquitto
// was built without its thread (the Windows build's), the client runs the
// library's loop on a thread of its own instead.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace velmoratest {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point arrived;
};

class MqttClient {
public:
    // Connects to 127.0.0.1:port and subscribes to filter (none when empty).
    MqttClient(int port, std::string filter, std::string clientId = "", bool persistentSession = false,
               std::string user = "", std::string password = "");
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Waits until the subscription (or, without a filter, the connection) stands.
    bool WaitReady(std::chrono::milliseconds patience = std::chrono::seconds(5));
    // False on a loop of the client's own: a library without its thread
    // has no locks for a call beside its loop.
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false);

    std::vector<MqttMessage> Messages() const;
    // Payloads of one topic, in arrival order.
    std::vector<std::string> Payloads(const std::string& topic) const;
    std::size_t Count(const std::string& topic) const;
    void Clear();

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    std::string m_filter;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::vector<MqttMessage> m_messages;
    bool m_bReady = false;
    // The loop's thread where the library has none of its own.
    std::thread m_loop;
    std::atomic<bool> m_bStop{false};
};

}  // namespace velmoratest
