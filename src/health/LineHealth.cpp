/*
 * Counts line events into several tallies at once and judges the line by its last minute. The
 * event handlers take the lock and pass Count a small change, which goes into the total, the
 * connection and a one-second slot; what the slot gained goes into a per-minute history. Frames,
 * drops and value reports are booked at the time of the last chunk read, so OnChunkRead has to
 * come before the events its bytes lead to. Take sums the recent slots and derives the verdict,
 * while HealthLine and HealthJson print counters through one shared list of fields.
 */
#include "health/LineHealth.h"

#include <string_view>

namespace {

std::int64_t SecondOf(LineHealth::Clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// A counter new to LineCounters has to be added here too, or it would stay zero in the last
// minute's sums.
void AddInto(LineCounters& into, const LineCounters& from)
{
    into.bytesRead += from.bytesRead;
    for (std::size_t i = 0; i < into.frames.size(); ++i)
        into.frames[i] += from.frames[i];
    into.frameBytes += from.frameBytes;
    into.correctedCodewords += from.correctedCodewords;
    into.unreadableCodewords += from.unreadableCodewords;
    into.junkBytes += from.junkBytes;
    into.interruptedFrames += from.interruptedFrames;
    into.interruptedBytes += from.interruptedBytes;
    into.overflowBytes += from.overflowBytes;
    into.resetBytes += from.resetBytes;
    into.overlongFrames += from.overlongFrames;
    into.seqGaps += from.seqGaps;
    into.seqRepeats += from.seqRepeats;
    into.seqCorrupted += from.seqCorrupted;
    into.failedReads += from.failedReads;
    into.failedWrites += from.failedWrites;
}

std::string Plural(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

const char* VerdictWord(HealthVerdict verdict)
{
    switch (verdict) {
    case HealthVerdict::Clean:
        return "clean";
    case HealthVerdict::Correcting:
        return "correcting";
    case HealthVerdict::Losing:
        return "losing";
    }
    return "clean";
}

// Repeated or corrupted report numbers and failed writes are left out as well, so they cannot make
// the verdict Losing.
std::uint64_t LineHealth::LostIn(const LineCounters& counts)
{
    // Everything that cost data: codewords that could not be read, frames
    // dropped or passed over, bytes a full buffer dropped, reports missing,
    // reads that failed. Junk is not counted: it may be noise between frames.
    return counts.unreadableCodewords + counts.interruptedFrames + counts.overflowBytes +
           counts.overlongFrames + counts.seqGaps + counts.failedReads;
}

// The caller holds m_mutex. change runs three times, on three different sets of counters, so it
// may only add to the one it is given and must have no other effect.
template <typename Change>
void LineHealth::Count(Clock::time_point when, Change change)
{
    change(m_total);
    change(m_connection);

    const std::int64_t second = SecondOf(when);
    // The slots form a ring of 60: seconds 65 and 125 share slot 5, and the second stored in it
    // tells whose counts it holds. A slot left from an earlier round is emptied before use.
    Second& slot = m_seconds[static_cast<std::size_t>(second % 60)];
    if (slot.second != second) {
        slot.second = second;
        slot.counts = LineCounters{};
    }
    // The slot may already hold counts of this second, so only the growth goes to the minute: from
    // 3 corrected to 5 adds 2.
    const std::uint64_t correctedBefore = slot.counts.correctedCodewords;
    const std::uint64_t lostBefore = LostIn(slot.counts);
    change(slot.counts);

    const std::int64_t minute = second / 60;
    MinuteTally& tally = m_minutes[static_cast<std::size_t>(minute % HISTORY_MINUTES)];
    // The minutes are a ring too, and a tally of another minute is replaced as a whole.
    if (tally.minute != minute)
        tally = MinuteTally{minute, 0, 0};
    tally.corrected += slot.counts.correctedCodewords - correctedBefore;
    tally.lost += LostIn(slot.counts) - lostBefore;
}

// Clears what belongs to one connection, including the second slots, so the verdict starts afresh.
// The total and the minute history run on. With both sequence numbers at -1, the first report of
// the new connection cannot count as a gap or a repeat.
void LineHealth::StartConnection()
{
    LeafLock lock(m_mutex);
    m_connection = LineCounters{};
    m_nLastSeq = -1;
    m_nJumpSeq = -1;
    m_seconds.fill(Second{});
}

void LineHealth::OnWriteFailed()
{
    LeafLock lock(m_mutex);
    // A write belongs to no chunk, so it is booked at the current time.
    Count(Clock::now(), [](LineCounters& c) { ++c.failedWrites; });
}

void LineHealth::OnChunkRead(const ChunkRead& event)
{
    LeafLock lock(m_mutex);
    // Set before counting, as the handlers for what came out of this chunk book at the same time.
    m_lastRead = event.monotonic;
    const auto count = static_cast<std::uint64_t>(event.count);
    Count(m_lastRead, [count](LineCounters& c) { c.bytesRead += count; });
}

void LineHealth::OnReadFailure(const ReadFailure& event)
{
    // A read racing Disconnect finds the port closed: not a fault of the line.
    if (event.portClosed)
        return;
    LeafLock lock(m_mutex);
    Count(Clock::now(), [](LineCounters& c) { ++c.failedReads; });
}

void LineHealth::OnFrameTaken(const FrameTaken& event)
{
    // The array's size stands for a letter not in the list. Such a frame raises no per-letter
    // count, but its bytes and codewords are still added, which keeps bufferedBytes right.
    std::size_t letter = kFrameLetters.size();
    for (std::size_t i = 0; i < kFrameLetters.size(); ++i)
        if (event.type == static_cast<std::uint8_t>(kFrameLetters[i]))
            letter = i;
    const auto width = static_cast<std::uint64_t>(event.width);
    const auto corrected = static_cast<std::uint64_t>(event.codewords.corrected);
    const auto unreadable = static_cast<std::uint64_t>(event.codewords.unreadable);
    LeafLock lock(m_mutex);
    Count(m_lastRead, [&](LineCounters& c) {
        if (letter < c.frames.size())
            ++c.frames[letter];
        c.frameBytes += width;
        c.correctedCodewords += corrected;
        c.unreadableCodewords += unreadable;
    });
}

// A number that is neither the next nor a repeat is held in m_nJumpSeq until the following report
// shows what it was. After 10, the numbers 12, 13 count one gap, since 11 is missing. After 10,
// the numbers 77, 12 count one corrupted number and no gap, since 77 stood where 11 belonged.
void LineHealth::OnValueReport(const ValueReportSeen& event)
{
    // Numbers count up modulo 256; a step of one is the next report.
    const auto stepOf = [](int from, int to) { return (to - from + 256) % 256; };
    const int seq = event.report->seqNr;
    LeafLock lock(m_mutex);
    // The first report only sets the starting point.
    if (m_nLastSeq < 0) {
        m_nLastSeq = seq;
        return;
    }
    std::uint64_t gaps = 0;
    std::uint64_t repeats = 0;
    std::uint64_t corrupted = 0;
    if (m_nJumpSeq >= 0) {
        const int jump = m_nJumpSeq;
        m_nJumpSeq = -1;
        const int fromLast = stepOf(m_nLastSeq, seq);
        // A number seen twice is taken as real, hence seq != jump: 10, 12, 12 counts one gap and
        // one repeat.
        if (stepOf(jump, seq) != 1 && seq != jump && (fromLast == 1 || fromLast == 2)) {
            // The sequence went on from the number before the jump: the
            // jump was that report's number corrupted, and nothing is missing.
            ++corrupted;
            m_nLastSeq = seq;
        } else {
            // The sequence goes on from the jump (or leaves it again): the
            // reports between were missing.
            gaps += static_cast<std::uint64_t>(stepOf(m_nLastSeq, jump) - 1);
            // The jump is now accepted as the last number, and the current one is judged against
            // it below. It may be a jump itself: with 10, 40, 90 the third report counts 29
            // missing and leaves 90 waiting.
            m_nLastSeq = jump;
        }
    }
    if (corrupted == 0) {
        const int step = stepOf(m_nLastSeq, seq);
        if (step == 0) {
            ++repeats;
        } else if (step == 1) {
            m_nLastSeq = seq;
        } else {
            m_nJumpSeq = seq;  // judged by the next report
        }
    }
    // A report in sequence, or one just held back as a jump, changes no counter.
    if (gaps == 0 && repeats == 0 && corrupted == 0)
        return;
    Count(m_lastRead, [gaps, repeats, corrupted](LineCounters& c) {
        c.seqGaps += gaps;
        c.seqRepeats += repeats;
        c.seqCorrupted += corrupted;
    });
}

void LineHealth::OnBytesDropped(const BytesDropped& event)
{
    const auto count = static_cast<std::uint64_t>(event.count);
    const DropReason reason = event.reason;
    LeafLock lock(m_mutex);
    Count(m_lastRead, [count, reason](LineCounters& c) {
        switch (reason) {
        case DropReason::BeforeFrameStart:
            c.junkBytes += count;
            break;
        // Counted both ways: LostIn uses the number of frames, and the buffered-bytes balance
        // needs their bytes.
        case DropReason::InterruptedFrame:
            ++c.interruptedFrames;
            c.interruptedBytes += count;
            break;
        case DropReason::BufferFull:
            c.overflowBytes += count;
            break;
        case DropReason::Reconnected:
            c.resetBytes += count;
            break;
        }
    });
}

void LineHealth::OnOverlongFrame(const OverlongFrame&)
{
    LeafLock lock(m_mutex);
    Count(m_lastRead, [](LineCounters& c) { ++c.overlongFrames; });
}

// The caller holds m_mutex, so both sets of counters and the balance come from the same moment.
void LineHealth::TakeCounters(Snapshot& snapshot) const
{
    snapshot.connection = m_connection;
    snapshot.total = m_total;
    // Every byte read left in a frame, was dropped, or is still buffered.
    const LineCounters& t = m_total;
    // With 100 bytes read, 80 in frames and 5 junk, 15 are still buffered. The total is used
    // because the buffer can hold bytes of an earlier connection, which resetBytes takes off once
    // they are emptied. The numbers are unsigned, so a byte must not be booked under two of these.
    snapshot.bufferedBytes = t.bytesRead - t.frameBytes - t.junkBytes - t.interruptedBytes - t.overflowBytes -
                           t.resetBytes;
}

// Fills only the counters and bufferedBytes; the last minute, history and verdict are left to
// Take.
LineHealth::Snapshot LineHealth::Totals() const
{
    Snapshot snapshot;
    LeafLock lock(m_mutex);
    TakeCounters(snapshot);
    return snapshot;
}

LineHealth::Snapshot LineHealth::Take(Clock::time_point now) const
{
    Snapshot snapshot;
    LeafLock lock(m_mutex);
    TakeCounters(snapshot);

    const std::int64_t second = SecondOf(now);
    for (const Second& slot : m_seconds)
        if (slot.second >= 0 && slot.second > second - 60 && slot.second <= second)
            AddInto(snapshot.lastMinute, slot.counts);

    const std::int64_t minute = second / 60;
    // Runs from the oldest minute to the current one, so the history is in order of time. Minutes
    // in which nothing was counted are left out, not filled with zeros.
    for (std::int64_t m = minute - HISTORY_MINUTES + 1; m <= minute; ++m) {
        // The second modulo keeps the index in range for a negative m, which occurs while the
        // clock is less than HISTORY_MINUTES past its epoch.
        const MinuteTally& tally = m_minutes[static_cast<std::size_t>(((m % HISTORY_MINUTES) + HISTORY_MINUTES) % HISTORY_MINUTES)];
        if (tally.minute == m && m > 0)
            snapshot.history.push_back(tally);
    }

    const LineCounters& recent = snapshot.lastMinute;
    // Loss outranks correction: a single lost item gives Losing however many codewords were
    // corrected.
    if (LostIn(recent) > 0) {
        snapshot.verdict = HealthVerdict::Losing;
        std::string why;
        const auto add = [&why](std::uint64_t count, const char* one, const char* many) {
            if (count == 0)
                return;
            if (!why.empty())
                why += ", ";
            why += Plural(count, one, many);
        };
        // These six are the counters LostIn sums. One added there but not here could give the
        // verdict Losing with no cause named.
        add(recent.unreadableCodewords, "unreadable codeword", "unreadable codewords");
        add(recent.seqGaps, "value report missing", "value reports missing");
        add(recent.interruptedFrames, "interrupted frame dropped", "interrupted frames dropped");
        add(recent.overflowBytes, "byte dropped from a full buffer", "bytes dropped from a full buffer");
        add(recent.overlongFrames, "overlong frame passed over", "overlong frames passed over");
        add(recent.failedReads, "failed read", "failed reads");
        snapshot.reason = why + " in the last minute";
    } else if (recent.correctedCodewords > 0 || recent.seqCorrupted > 0) {
        snapshot.verdict = HealthVerdict::Correcting;
        std::string what;
        if (recent.correctedCodewords > 0)
            what = Plural(recent.correctedCodewords, "codeword", "codewords") + " corrected";
        if (recent.seqCorrupted > 0)
            what += (what.empty() ? "" : ", ") +
                    Plural(recent.seqCorrupted, "report number corrupted", "report numbers corrupted");
        snapshot.reason = what + " in the last minute, nothing lost";
    } else {
        snapshot.verdict = HealthVerdict::Clean;
        snapshot.reason = "nothing corrected or lost in the last minute";
    }
    return snapshot;
}

namespace {

// Sets the names and order of the fields for both outputs, so a field added here appears in each.
// "frames" is passed with a 0 that is not printed: both callers recognise the name and write the
// counts per letter instead.
template <typename Field>
void EachField(const LineCounters& c, std::uint64_t buffered, Field field)
{
    field("bytes_read", c.bytesRead);
    field("frames", 0);
    field("corrected_codewords", c.correctedCodewords);
    field("unreadable_codewords", c.unreadableCodewords);
    field("junk_bytes", c.junkBytes);
    field("interrupted_frames", c.interruptedFrames);
    field("interrupted_bytes", c.interruptedBytes);
    field("overflow_bytes", c.overflowBytes);
    field("reset_bytes", c.resetBytes);
    field("overlong_frames", c.overlongFrames);
    field("buffered_bytes", buffered);
    field("seq_gaps", c.seqGaps);
    field("seq_repeats", c.seqRepeats);
    field("failed_reads", c.failedReads);
    field("failed_writes", c.failedWrites);
    field("frame_bytes", c.frameBytes);
}

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

}  // namespace

std::string HealthLine(const LineCounters& counters, std::uint64_t bufferedBytes)
{
    std::string line;
    EachField(counters, bufferedBytes, [&](const char* name, std::uint64_t value) {
        if (!line.empty())
            line += ' ';
        line += name;
        line += '=';
        // Gives, for instance, "frames=E:1,O:0,V:3,C:0", with no spaces inside, so a space still
        // separates one field from the next.
        if (std::string_view(name) == "frames") {
            for (std::size_t i = 0; i < kFrameLetters.size(); ++i) {
                if (i > 0)
                    line += ',';
                line += kFrameLetters[i];
                line += ':' + Number(counters.frames[i]);
            }
        } else {
            line += Number(value);
        }
    });
    return line;
}

std::string HealthJson(const LineCounters& counters, std::uint64_t bufferedBytes)
{
    std::string json = "{";
    EachField(counters, bufferedBytes, [&](const char* name, std::uint64_t value) {
        // The opening brace is already there, so a size above 1, not a non-empty string, tells
        // that a field came before.
        if (json.size() > 1)
            json += ", ";
        json += '"';
        json += name;
        json += "\": ";
        if (std::string_view(name) == "frames") {
            json += '{';
            for (std::size_t i = 0; i < kFrameLetters.size(); ++i) {
                if (i > 0)
                    json += ", ";
                json += '"';
                json += kFrameLetters[i];
                json += "\": " + Number(counters.frames[i]);
            }
            json += '}';
        } else {
            json += Number(value);
        }
    });
    return json + "}";
}
