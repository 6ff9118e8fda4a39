// Publishes what the line brings to an MQTT broker, under
// velmora/<instrument>/: status, values, readings, health, responses and
// comments, QoS 1. A follower of the typed stream: on the reader thread it
// only formats a payload and puts it in a bounded queue; a thread of its own
// runs the broker connection, so a slow or dead broker costs the reader
// nothing. Messages wait in order while the broker is away and go out when
// it is back; when the queue is full the oldest go first and are counted.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "health/LineHealth.h"
#include "publish/PublishFormat.h"
#include "workers/LineEvents.h"

struct PublisherOptions {
    BrokerAddress broker;
    std::string instrument;                  // checked by ValidInstrumentName
    std::optional<Credentials> credentials;  // never logged
    std::string caFile;                      // TLS with this CA file when not empty
    std::size_t queueLimit = kDefaultQueueLimit;
    // Subscribe to velmora/<instrument>/command. Each command accepted goes
    // to onCommand on the publisher's thread; a refused one is answered on
    // responses and goes nowhere.
    bool allowCommands = false;
    std::function<void(const BrokerCommand&)> onCommand;
    // The sixteen readings and deviations as the console shows them, asked
    // for on the publisher's thread once a readingsInterval; false: none yet.
    std::function<bool(std::array<std::string, 16>& read, std::array<std::string, 16>& stdev)> readings;
    const LineHealth* health = nullptr;  // health every healthInterval and on a new verdict
    std::chrono::milliseconds readingsInterval{1000};
    std::chrono::milliseconds healthInterval{10000};
    // Connection news for the user, on the publisher's thread.
    std::function<void(const std::string&)> onLog;
};

class Publisher : public LineObserver {
public:
    struct Counters {
        std::uint64_t queued = 0;     // messages put in the queue
        std::uint64_t delivered = 0;  // acknowledged by the broker
        std::uint64_t dropped = 0;    // the oldest, dropped from a full queue
        std::uint64_t connects = 0;   // connections made (the first and every return)
        std::size_t waiting = 0;      // in the queue or sent and not yet acknowledged
        bool connected = false;
    };

    Publisher();
    ~Publisher() override;  // Stop
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Checks the options and starts the publisher's thread, which connects
    // (and keeps reconnecting) by itself. False with a message.
    bool Start(const PublisherOptions& options, std::string& error);
    // A clean end: what waits is delivered (for up to patience while the
    // broker is there), status becomes offline, the connection is closed.
    void Stop(std::chrono::milliseconds patience = std::chrono::seconds(5));

    // A text on responses (the refusal of a command, for example).
    void PublishResponse(const std::string& text);
    // Whether the console has its line open: status says online only while
    // it has. A change goes out in order with what the line brought; every
    // connection to the broker starts with the status as it is then.
    void SetLineOnline(bool online);

    Counters Take() const;

    // The typed stream (reader thread).
    void OnChunkRead(const ChunkRead& event) override;
    void OnFrameTaken(const FrameTaken& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    void OnComment(const CommentSeen& event) override;

private:
    struct Message {
        const char* leaf;
        std::string payload;
        bool retain;
    };
    struct Connection;

    void Enqueue(const char* leaf, std::string payload, bool retain);
    void Run();
    void Log(const std::string& text) const;

    PublisherOptions m_options;
    std::chrono::system_clock::time_point m_lastReadUtc;  // reader thread only

    mutable std::mutex m_mutex;  // a leaf: nothing else is taken while it is held
    std::condition_variable m_stopped;
    std::deque<Message> m_queue;
    Counters m_counters;
    bool m_bStopping = false;
    bool m_bLineOnline = true;
    std::chrono::steady_clock::time_point m_drainDeadline;

    int m_wakeFd = -1;  // an eventfd that wakes the publisher's thread
    std::thread m_thread;
};
