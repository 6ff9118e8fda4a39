// Publishes what the line brings to an MQTT broker, under
// velmora/<instrument>/: status, values, readings, health, responses and
// comments, QoS 1; while a channel configuration is in force, the values
// and readings in units beside the raw ones and the alarms (the list
// retained on alarms, each transition on alarms/events). A follower of the typed stream: on the reader thread it
// only formats a payload and puts it in a bounded queue; a thread of its own
// runs the broker connection, so a slow or dead broker costs the reader
// nothing. Messages wait in order while the broker is away and go out when
// it is back; when the queue is full the oldest go first and are counted.
// A second publisher under the same name is told apart (NameClaim.h): the
// later one publishes nothing under the name while the first is there.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/LeafMutex.h"
#include "publish/CommandGate.h"
#include "publish/NameClaim.h"
#include "publish/PublishFormat.h"
#include "publish/PublisherOptions.h"
#include "publish/PublisherSystem.h"
#include "workers/LineEvents.h"

class Publisher : public LineObserver {
public:
    struct Counters {
        std::uint64_t queued = 0;     // messages put in the queue
        std::uint64_t delivered = 0;  // acknowledged by the broker
        std::uint64_t dropped = 0;    // the oldest, dropped from a full queue
        std::uint64_t withheld = 0;   // not published: another publisher had the name
        std::uint64_t connects = 0;   // connections made (the first and every return)
        std::uint64_t refused = 0;    // connections the broker refused (credentials, say)
        std::size_t waiting = 0;      // in the queue or sent and not yet acknowledged
        bool connected = false;  // accepted, and the listen for another publisher over
        std::string heldBy;  // the publisher that has the name, while this one is held
        // While not connected: why the last attempt failed (refused, and the
        // broker's reason; or unreachable, and the system's); empty once
        // accepted, and before the first attempt has an answer.
        std::string problem;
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
    // What the console's line is doing: status says online only while it is
    // open. A change goes out in order with what the line brought; every
    // connection to the broker starts with the status as it is then. A
    // command that comes while the line is down is answered with why.
    void SetLineState(const LineState& line);
    // The front end could not send a command after all: the line closed
    // after the publisher let it through. Answered on responses.
    void CommandNotSent(const LineState& line);

    Counters Take() const;

    // The channel configuration in force (any thread): the values and
    // readings that follow carry units for its channels; none: as without.
    void SetChannels(const std::optional<AlarmConfiguration>& configuration);
    // One alarm transition on alarms/events (any thread, in order).
    void PublishAlarmEvent(std::string payload);
    // The alarms not normal, retained on alarms; empty: the retained list is
    // removed (the configuration went). A list published is removed again
    // at a clean end, when nobody watches the alarms any more.
    void PublishAlarmList(std::string payload);

    // The typed stream (reader thread).
    void OnChunkRead(const ChunkRead& event) override;
    void OnFrameTaken(const FrameTaken& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    void OnComment(const CommentSeen& event) override;

private:
    struct Message {
        const char* leaf = nullptr;
        std::string payload;
        bool retain = false;
    };
    class Session;  // the publisher's thread

    void Enqueue(const char* leaf, std::string payload, bool retain);
    void Wake() const;
    void Log(const std::string& text) const;

    PublisherOptions m_options;
    PublisherIdentity m_identity;
    std::chrono::system_clock::time_point m_lastReadUtc;  // reader thread only

    mutable LeafMutex m_mutex;
    std::deque<Message> m_queue GUARDED_BY(m_mutex);
    Counters m_counters GUARDED_BY(m_mutex);
    bool m_bStopping GUARDED_BY(m_mutex) = false;
    // Another publisher has the name: what would be queued is withheld.
    bool m_bHeld GUARDED_BY(m_mutex) = false;
    LineState m_line GUARDED_BY(m_mutex);
    std::shared_ptr<const PayloadUnits> m_units GUARDED_BY(m_mutex);
    bool m_bAlarmList GUARDED_BY(m_mutex) = false;  // a list went out and stays retained
    std::chrono::steady_clock::time_point m_drainDeadline GUARDED_BY(m_mutex);

    WakeUp m_wake;  // wakes the publisher's thread
    std::thread m_thread;
};
