// What a script waits for, taken off the reader's typed stream: the
// answers (E and O frames, and value reports of one channel, the answer to
// GetRdg and Single) in the order they came, the value reports for every
// open values() stream, and a tally of everything else, so a wait that ends
// empty-handed can say what came instead.
//
// Events arrive on the reader thread with no lock held; the follower keeps
// its numbers under a leaf mutex of its own and never blocks there. Script
// threads (Python, with the interpreter's lock released) wait on its
// condition. Each stream's queue is bounded: what does not fit is dropped
// and counted, never silently.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LeafMutex.h"
#include "workers/LineEvents.h"
#include "workers/WorkerHost.h"  // Pane

inline constexpr int SCRIPT_CHANNELS = 16;

// One value report as a script sees it: NaN for a channel it does not carry.
struct ValueRow {
    double time = 0;  // POSIX seconds (UTC) of the read that completed it
    std::uint8_t seq = 0;
    std::array<double, SCRIPT_CHANNELS> values{};
    std::array<std::uint8_t, SCRIPT_CHANNELS> aux{};
    // The channel of its one group, -1 for a report of none or several.
    int singleChannel = -1;
};

// An answer frame: E, O, or a value report (kind 'V').
struct Answer {
    std::uint64_t index = 0;  // in order of arrival, from 1
    char kind = 0;
    std::string data;         // the message after the type letter
    std::string text;         // what the console posts for it
    ValueRow report;          // kind 'V'
};

// A wait of the console's reconnect for a lost line to return: from the
// console's "Waiting for COM<n> to return" to the reopen's "Com port
// opened". Times in POSIX seconds (UTC); returned is NaN while it waits (and
// for a wait that Disconnect ended).
struct LineWait {
    double lost = 0;
    double returned = 0;
};

// Counts of what came, for "arrived instead".
struct Arrivals {
    std::uint64_t errors = 0;
    std::uint64_t successes = 0;
    std::uint64_t valueReports = 0;
    std::uint64_t comments = 0;
    std::uint64_t readFailures = 0;
    std::string lastComment;
    std::string lastReadFailure;
    std::uint64_t waits = 0;  // waits for the line to return that began
};

// "3 value reports, a comment (stream on)"; "nothing" when nothing came.
std::string ArrivalsText(const Arrivals& before, const Arrivals& after);

class LineFollower : public LineObserver {
public:
    using Clock = std::chrono::steady_clock;

    // --- answers ---
    // The index the next answer will have: an answer to a frame sent after
    // this call has at least this index.
    std::uint64_t NextAnswerIndex();
    // The first answer from index `from` on that `accept` takes, waiting
    // until `until`; nothing at the deadline.
    template <typename Accept>
    std::optional<Answer> WaitAnswer(std::uint64_t from, Accept accept, Clock::time_point until);
    Arrivals Tally();

    // --- frames written (OnFrameSent) ---
    // How many command frames were written, and how many of them failed.
    std::uint64_t FramesSent();
    bool LastSendFailed();

    // --- values() streams ---
    // A new stream that gets every value report from now on, up to
    // `capacity` waiting at once. Returns its number.
    int OpenStream(std::size_t capacity);
    void CloseStream(int stream);
    // Moves up to `most` waiting reports into `out` (appended), waiting
    // until `until` for the first; returns how many reports the stream has
    // dropped since it opened.
    std::uint64_t TakeValues(int stream, std::vector<ValueRow>& out, std::size_t most, Clock::time_point until);
    // Wakes every waiter (the instrument closes).
    void WakeAll();

    // --- the reconnect's waits ---
    // A text the console posted (the session's post observer: called with
    // the console's dialog lock held, so it takes only the leaf lock).
    void OnPosted(Pane pane, std::string_view text);
    std::vector<LineWait> Waits();

    void OnChunkRead(const ChunkRead& event) override;
    void OnReadFailure(const ReadFailure& event) override;
    void OnFrameTaken(const FrameTaken& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    void OnComment(const CommentSeen& event) override;
    void OnFrameSent(const FrameSent& event) override;

private:
    struct Stream {
        std::size_t capacity = 0;
        std::deque<ValueRow> waiting;
        std::uint64_t dropped = 0;
    };

    void AddAnswer(Answer answer) REQUIRES(m_mutex);

    // The time of the read being passed through: the reader thread's alone.
    double m_readTime = 0;

    LeafMutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Answer> m_answers GUARDED_BY(m_mutex);
    std::uint64_t m_nNextAnswer GUARDED_BY(m_mutex) = 1;
    Arrivals m_arrivals GUARDED_BY(m_mutex);
    std::map<int, Stream> m_streams GUARDED_BY(m_mutex);
    int m_nNextStream GUARDED_BY(m_mutex) = 1;
    std::uint64_t m_nFramesSent GUARDED_BY(m_mutex) = 0;
    bool m_bLastSendFailed GUARDED_BY(m_mutex) = false;
    std::uint64_t m_nWakes GUARDED_BY(m_mutex) = 0;
    std::vector<LineWait> m_waits GUARDED_BY(m_mutex);
    bool m_bWaiting GUARDED_BY(m_mutex) = false;
};

// The answers kept for waiters: a script's wait looks only at what came
// since its frame went out, a handful at line speed.
inline constexpr std::size_t KEPT_ANSWERS = 4096;

template <typename Accept>
std::optional<Answer> LineFollower::WaitAnswer(std::uint64_t from, Accept accept, Clock::time_point until)
{
    LeafLock lock(m_mutex);
    const std::uint64_t wakes = m_nWakes;
    std::uint64_t next = from;  // the first index not looked at yet
    for (;;) {
        // The kept answers have consecutive indices, oldest first.
        if (!m_answers.empty()) {
            const std::uint64_t first = m_answers.front().index;
            for (std::size_t i = next > first ? static_cast<std::size_t>(next - first) : 0; i < m_answers.size(); ++i)
                if (accept(m_answers[i]))
                    return m_answers[i];
        }
        if (m_nNextAnswer > next)
            next = m_nNextAnswer;
        if (Clock::now() >= until || m_nWakes != wakes)
            return std::nullopt;
        std::unique_lock<std::mutex> native(m_mutex.Native(), std::adopt_lock);
        m_changed.wait_until(native, until);
        native.release();
    }
}
