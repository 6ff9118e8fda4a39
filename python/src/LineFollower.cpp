/*
 * Turns the reader's events into state that script threads can wait on. The handlers for frames,
 * value reports, comments and reconnect texts change the counters and queues under m_mutex, then
 * notify m_changed once the lock is released; TakeValues and WaitAnswer look at that state again
 * after each wake. A value report takes its time from the last OnChunkRead, so the read must be
 * told before the reports it completes. A report of one channel goes both to the open streams and
 * into the answer queue, whose consecutive indices let a waiter start from a remembered point.
 */
#include "LineFollower.h"

#include <cmath>
#include <limits>

#include "protocol/ResponseReports.h"

namespace {

std::string Plural(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A text from the line for a message: control bytes as '?', no line ends.
std::string Shown(const std::string& text)
{
    std::string shown;
    for (const char c : text)
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    while (!shown.empty() && shown.back() == '?')
        shown.pop_back();
    return shown;
}

}  // namespace

// Subtracts two tallies, so `before` must be the earlier one: the counters are unsigned and would
// wrap otherwise. Errors going from 2 to 3 and value reports from 10 to 14 give "1 error response,
// 4 value reports". The last texts come from `after`, and only where their counter moved.
std::string ArrivalsText(const Arrivals& before, const Arrivals& after)
{
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (const std::uint64_t n = after.errors - before.errors)
        add(Plural(n, "error response", "error responses"));
    if (const std::uint64_t n = after.successes - before.successes)
        add(Plural(n, "success response", "success responses"));
    if (const std::uint64_t n = after.valueReports - before.valueReports)
        add(Plural(n, "value report", "value reports"));
    if (const std::uint64_t n = after.comments - before.comments)
        add(Plural(n, "comment", "comments") + " (last: \"" + Shown(after.lastComment) + "\")");
    if (const std::uint64_t n = after.readFailures - before.readFailures)
        add(Plural(n, "failed read", "failed reads") + " (last: " + Shown(after.lastReadFailure) + ")");
    if (const std::uint64_t n = after.waits - before.waits)
        add(Plural(n, "wait", "waits") + " for the line to return");
    return text.empty() ? "nothing" : text;
}

std::uint64_t LineFollower::NextAnswerIndex()
{
    LeafLock lock(m_mutex);
    return m_nNextAnswer;
}

Arrivals LineFollower::Tally()
{
    LeafLock lock(m_mutex);
    return m_arrivals;
}

std::uint64_t LineFollower::FramesSent()
{
    LeafLock lock(m_mutex);
    return m_nFramesSent;
}

bool LineFollower::LastSendFailed()
{
    LeafLock lock(m_mutex);
    return m_bLastSendFailed;
}

int LineFollower::OpenStream(std::size_t capacity)
{
    LeafLock lock(m_mutex);
    // Numbers are not used again, so a closed stream's number cannot reach one opened later. The
    // capacity is at least 1, or every report would be dropped.
    const int number = m_nNextStream++;
    m_streams[number].capacity = capacity < 1 ? 1 : capacity;
    return number;
}

void LineFollower::CloseStream(int stream)
{
    {
        LeafLock lock(m_mutex);
        m_streams.erase(stream);
    }
    // A TakeValues waiting on this stream wakes, no longer finds the number and returns 0.
    m_changed.notify_all();
}

std::uint64_t LineFollower::TakeValues(int stream, std::vector<ValueRow>& out, std::size_t most,
                                       Clock::time_point until)
{
    LeafLock lock(m_mutex);
    // Only a WakeAll after this point ends the wait; earlier ones are already in the count.
    const std::uint64_t wakes = m_nWakes;
    for (;;) {
        // Looked up again on every pass: the wait gives up the mutex, and CloseStream may have
        // erased the stream meanwhile.
        const auto found = m_streams.find(stream);
        if (found == m_streams.end())
            return 0;
        Stream& queue = found->second;
        // A deadline already past makes the call a poll: it takes what is there and returns at
        // once.
        if (!queue.waiting.empty() || Clock::now() >= until || m_nWakes != wakes) {
            while (most > 0 && !queue.waiting.empty()) {
                out.push_back(queue.waiting.front());
                queue.waiting.pop_front();
                --most;
            }
            return queue.dropped;
        }
        // The LeafLock already holds the mutex. adopt_lock lends it to the condition's wait
        // without locking twice, and release() hands it back still locked, so that only the
        // LeafLock unlocks it.
        std::unique_lock<std::mutex> native(m_mutex.Native(), std::adopt_lock);
        m_changed.wait_until(native, until);
        native.release();
    }
}

void LineFollower::WakeAll()
{
    {
        LeafLock lock(m_mutex);
        ++m_nWakes;
    }
    m_changed.notify_all();
}

void LineFollower::OnPosted(Pane pane, std::string_view text)
{
    if (pane != Pane::Messages)
        return;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        LeafLock lock(m_mutex);
        if (text.rfind("Waiting for COM", 0) == 0 && text.find(" to return") != std::string_view::npos) {
            // The text posted again during a wait starts no second wait and is not counted.
            if (m_bWaiting)
                return;
            m_bWaiting = true;
            ++m_arrivals.waits;
            m_waits.push_back({now, std::numeric_limits<double>::quiet_NaN()});
        } else if (m_bWaiting && text.find("Com port opened") != std::string_view::npos) {
            // The reopen's texts, as Connect posts them. (A command sent
            // while it waits posts its failure; that ends no wait.)
            m_bWaiting = false;
            // back() exists here: m_bWaiting is set only together with a push_back under the same
            // lock, and m_waits is never shortened.
            m_waits.back().returned = now;
        } else {
            return;
        }
    }
    m_changed.notify_all();
}

std::vector<LineWait> LineFollower::Waits()
{
    LeafLock lock(m_mutex);
    return m_waits;
}

void LineFollower::AddAnswer(Answer answer)
{
    // Indices must stay consecutive and leave only from the front, because WaitAnswer computes
    // positions from them: with index 5 in front, index 8 is at position 3.
    answer.index = m_nNextAnswer++;
    m_answers.push_back(std::move(answer));
    if (m_answers.size() > KEPT_ANSWERS)
        m_answers.pop_front();
}

void LineFollower::OnChunkRead(const ChunkRead& event)
{
    m_readTime = std::chrono::duration<double>(event.utc.time_since_epoch()).count();
}

void LineFollower::OnReadFailure(const ReadFailure& event)
{
    // A read that ended because the port was closed is not counted as a failure.
    if (event.portClosed)
        return;
    LeafLock lock(m_mutex);
    ++m_arrivals.readFailures;
    m_arrivals.lastReadFailure = std::string(event.text);
}

void LineFollower::OnFrameTaken(const FrameTaken& event)
{
    if (event.type != TYPE_ERROR && event.type != TYPE_SUCCESS)
        return;
    Answer answer;
    answer.kind = static_cast<char>(event.type);
    // The length includes the type letter, so it must be at least 1. The bytes are copied because
    // the answer stays queued after the event.
    answer.data.assign(reinterpret_cast<const char*>(event.message) + 1, static_cast<std::size_t>(event.length - 1));
    answer.text = FormatResponseReport(event.type == TYPE_ERROR ? "Response Error:" : "Response Success:",
                                       event.message, event.length)
                      .Str();
    {
        LeafLock lock(m_mutex);
        if (event.type == TYPE_ERROR)
            ++m_arrivals.errors;
        else
            ++m_arrivals.successes;
        AddAnswer(std::move(answer));
    }
    m_changed.notify_all();
}

void LineFollower::OnValueReport(const ValueReportSeen& event)
{
    const ValueReport& report = *event.report;
    ValueRow row;
    row.time = m_readTime;
    row.seq = report.seqNr;
    row.values.fill(std::numeric_limits<double>::quiet_NaN());
    // Channels past the table are left out of the row. The channel of a lone group is still kept
    // in singleChannel below, whatever its number.
    for (const ValueGroup& group : report.groups)
        if (group.channel < SCRIPT_CHANNELS) {
            row.values[group.channel] = group.value;
            row.aux[group.channel] = group.aux;
        }
    if (report.groups.size() == 1)
        row.singleChannel = report.groups.front().channel;
    {
        LeafLock lock(m_mutex);
        ++m_arrivals.valueReports;
        for (auto& [number, stream] : m_streams) {
            // A full queue keeps its oldest rows and drops the new one: with capacity 2 and two
            // rows waiting, a third report only raises `dropped`.
            if (stream.waiting.size() >= stream.capacity)
                ++stream.dropped;
            else
                stream.waiting.push_back(row);
        }
        if (row.singleChannel >= 0) {
            // A possible answer to GetRdg or Single.
            Answer answer;
            answer.kind = static_cast<char>(TYPE_VALUES);
            answer.data.assign(1, static_cast<char>(report.seqNr));
            for (const ValueGroup& group : report.groups) {
                answer.data += static_cast<char>(group.channel);
                // The value goes low byte first: 0x1234 is stored as 0x34, 0x12.
                answer.data += static_cast<char>(group.value & 0xFF);
                answer.data += static_cast<char>(group.value >> 8);
                answer.data += static_cast<char>(group.aux);
            }
            answer.text = FormatValueGroups(report).Str();
            answer.report = row;
            AddAnswer(std::move(answer));
        }
    }
    m_changed.notify_all();
}

void LineFollower::OnComment(const CommentSeen& event)
{
    {
        LeafLock lock(m_mutex);
        ++m_arrivals.comments;
        m_arrivals.lastComment.assign(reinterpret_cast<const char*>(event.text), static_cast<std::size_t>(event.length));
    }
    m_changed.notify_all();
}

void LineFollower::OnFrameSent(const FrameSent& event)
{
    LeafLock lock(m_mutex);
    ++m_nFramesSent;
    // A frame cut short still counts as sent, so a sender has to look at both the count and this
    // flag, which tells of the latest frame only.
    m_bLastSendFailed = event.written < event.count;
}
