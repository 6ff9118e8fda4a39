// One instrument for a script: a Session on one port, opened as Connect
// opens it and closed as Disconnect closes it, with a LineFollower on the
// reader thread. The commands send the frames the buttons send and wait for
// the first answer; values come through bounded streams. No Python here:
// the binding (InstrumentBinding.cpp) releases the interpreter's lock
// around every call that may wait.
//
// Threads: any number of script threads may call in; the session's own
// calls are taken one at a time under the call lock (the session expects
// one front-end thread at a time). A thread of the instrument's own calls
// Service() a few times a second, so a recording that failed on the way
// is completed and told as in the windows. Waits for answers and values
// hold no lock but the follower's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LineFollower.h"
#include "session/Session.h"

// The port did not open: the console's text and the doctor's findings.
class PortOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No answer came in time: says what came instead.
class AnswerTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command could not go out (the line is not open, or the write failed),
// a recording could not start or stop: the console's text.
class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ReadingTable {
    std::array<std::string, SCRIPT_CHANNELS> read;
    std::array<std::string, SCRIPT_CHANNELS> stdev;
};

class ScriptInstrument {
public:
    using Clock = std::chrono::steady_clock;

    // Opens COM<port> (the port directory as everywhere). Throws
    // PortOpenError when it does not open.
    ScriptInstrument(int port, bool reconnect, const std::string& program);
    ~ScriptInstrument();
    ScriptInstrument(const ScriptInstrument&) = delete;
    ScriptInstrument& operator=(const ScriptInstrument&) = delete;

    // Disconnect, the workers, a recording that runs. Safe more than once.
    void Close();
    bool IsClosed() const { return m_bClosed.load(); }
    int Port() const { return m_nPort; }

    // A fixed command with its parameter boxes' texts, or the general one
    // (letter and up to three parameter texts): the frame goes out as its
    // button sends it (LineError when it could not be written), and Await
    // waits up to `until` for the first answer that came after it (nothing
    // when the time passes first; a script waits in slices, so a signal can
    // cut the wait short). The answer is an E or O frame, or for GetRdg and
    // Single a value report of the channel asked for.
    struct Pending {
        std::uint64_t from = 0;
        Arrivals before;
        std::string what;      // "Hello (H)"
        int answerChannel = -1;  // GetRdg, Single: the channel a value report answers for
        Clock::time_point sent;
    };
    Pending SendCommand(::Command command, const std::string& first, const std::string& second);
    Pending SendGeneral(const std::string& letter, const std::vector<std::string>& params);
    std::optional<Answer> Await(const Pending& pending, Clock::time_point until);
    // The message for an answer that did not come.
    std::string TimeoutText(const Pending& pending, double seconds);

    LineFollower& Follower() { return m_follower; }

    ReadingTable Readings();
    // The counters since Connect, with the verdict, as JSON:
    // {"bytes_read": ..., "frames": {...}, ..., "verdict": ..., "reason": ...}.
    std::string HealthJson();
    ConnectionStatus Connection();
    std::vector<std::string> StatusParts();

    // A recording as velmora-cli record makes it; rotate is "", "hour",
    // "day" or a size ("100M"). Throws LineError with the reason.
    RecordingStatus StartRecording(const std::string& folder, const std::string& rotate);
    RecordingStatus StopRecording();
    RecordingStatus Recording();

private:
    Pending Before(const std::string& what);
    void AfterSend(const Pending& pending, std::uint64_t framesBefore);
    void ServiceLoop();

    int m_nPort;
    LineFollower m_follower;  // before the session: it outlives the reader
    // Outermost: held around each call into the session, never inside one.
    std::mutex m_call;
    Session m_session;
    std::atomic<bool> m_bClosed{false};

    std::mutex m_serviceMutex;
    std::condition_variable m_serviceWake;
    bool m_bServiceStop = false;
    std::thread m_serviceThread;
};
