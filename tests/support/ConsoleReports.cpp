/*
 * Turns the reader's line events into counters, kept messages and the pane texts that should
 * follow, then checks each posted text against them. An event handler queues its text for a pane,
 * and OnPosted takes it off again when the same text arrives. A post that differs is either
 * counted as a mismatch, if it looks like the reader's, or treated as a command's text. Events and
 * posts come from other threads than the one that collects the results, so m_mutex guards the
 * counters, queues and results. The static text builders use no shared state and need no lock.
 */
#include "support/ConsoleReports.h"

#include "console/ClientDlg.h"
#include "platform/CString.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReceiveContext.h"

namespace velmoratest {

namespace {

// Each number is followed by a space, the last one too: {1, 20} gives "1 20 ". The expected texts
// are compared whole, so that trailing space matters.
std::string Decimals(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += std::to_string(bytes[i]) + " ";
    return text;
}

// The message after its type letter.
std::string Tail(const Bytes& message)
{
    return message.size() > 1 ? std::string(message.begin() + 1, message.end()) : std::string();
}

// A text only the reader posts: never a command's log.
bool IsReaderText(Pane pane, const std::string& text)
{
    // The start of the text decides, as rfind from position 0 matches only a prefix. In the
    // Comments pane every text counts as the reader's, so a differing one there is always a
    // mismatch.
    switch (pane) {
    case Pane::Messages:
        for (const char* heading : {"Read:", "Values Reported:", "Response Error:", "Response Success:",
                                    "Error when reading from serial port."})
            if (text.rfind(heading, 0) == 0)
                return true;
        return false;
    case Pane::ComResp:
        return text.rfind("Values  Seq-nr:", 0) == 0;
    case Pane::Comments:
        return true;
    }
    return false;
}

}  // namespace

void ConsoleReports::Attach(CClientDlg& console)
{
    // Both hooks are needed: the line observer supplies the expected texts and the post observer
    // the actual ones. With only the first, the queues would grow and nothing would be compared.
    console.AddLineObserver(*this);
    console.SetPostObserver([this](Pane pane, const CString& text) { OnPosted(pane, text); });
}

void ConsoleReports::Attach(ReceiveContext& context, PlainWorkerHost& host)
{
    // The offline pass gets the same pair of hooks, the context for events and the host for posts,
    // so the checks work the same without a console.
    context.m_pObserver = this;
    host.m_onPost = [this](Pane pane, const CString& text) { OnPosted(pane, text); };
}

// Called with m_mutex held.
void ConsoleReports::Expect(PaneIndex pane, std::string text)
{
    m_expected[pane].push_back(std::move(text));
}

void ConsoleReports::OnChunkRead(const ChunkRead& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.reads;
    m_counts.bytesRead += event.count;
    m_counts.lastActivity = Clock::now();
    // The byte copy is optional because it grows with every chunk until TakeBytesRead empties it.
    if (m_bKeepBytesRead)
        m_bytesRead.insert(m_bytesRead.end(), event.bytes, event.bytes + event.count);
    Expect(MessagesPane, ReadLineText(event.bytes, event.count));
}

void ConsoleReports::OnReadFailure(const ReadFailure& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.readErrors;
    m_counts.lastActivity = Clock::now();
    Expect(MessagesPane, std::string(event.text));
}

void ConsoleReports::OnFrameTaken(const FrameTaken& event)
{
    // The event only points at its bytes, so they are copied for the text builders and for
    // m_reports. This happens before the lock is taken, which keeps the locked part short.
    const Bytes message(event.message, event.message + event.length);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.framesTaken;
    m_counts.lastActivity = Clock::now();
    switch (event.type) {
    case 'E':
        Expect(MessagesPane, ResponseText("Response Error:", message));
        break;
    case 'O':
        Expect(MessagesPane, ResponseText("Response Success:", message));
        break;
    case 'V':
        // A V frame is shown in two panes, so it queues one text for each; the queues are separate
        // and the order between panes does not matter.
        Expect(MessagesPane, ValuesReportedText(message));
        Expect(ComRespPane, ValueGroupsText(message));
        break;
    case 'C':
        Expect(CommentsPane, CommentText(message));
        break;
    // Other types still count as taken and are kept in m_reports, but no pane text is expected for
    // them.
    default:
        break;
    }
    m_reports.push_back(message);
}

void ConsoleReports::OnValueReport(const ValueReportSeen&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.valueReports;
}

void ConsoleReports::OnComment(const CommentSeen&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.comments;
}

void ConsoleReports::OnBytesDropped(const BytesDropped& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts.bytesDropped += event.count;
}

void ConsoleReports::OnOverlongFrame(const OverlongFrame&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.overlongFrames;
}

void ConsoleReports::OnPosted(Pane pane, const CString& posted)
{
    const std::string& text = posted.Str();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts.lastActivity = Clock::now();
    std::deque<std::string>& expected =
        m_expected[pane == Pane::Messages ? MessagesPane : pane == Pane::ComResp ? ComRespPane : CommentsPane];
    // The reader posts each text right after the event it comes from, on
    // the same thread: its text is the oldest one expected for the pane.
    if (!expected.empty() && expected.front() == text) {
        expected.pop_front();
        return;
    }
    // Reached only when the text is not the oldest expected one. The expected text is dropped
    // along with the wrong one, so that one bad post counts once and the next pair lines up again.
    if (IsReaderText(pane, text)) {
        ++m_counts.textMismatches;
        if (!expected.empty())
            expected.pop_front();
        return;
    }
    // What is left is a command's text. Only the Com/Resp pane's is kept, each replacing the one
    // before; in the Messages pane such texts, for example write lines, are passed over.
    if (pane == Pane::ComResp)
        m_lastCommandLog = text;
}

std::vector<Bytes> ConsoleReports::TakeReports()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Bytes> reports;
    // The swap hands over the collected messages and leaves the member empty in one step under the
    // lock, so no message is lost or returned twice between two calls.
    reports.swap(m_reports);
    return reports;
}

Bytes ConsoleReports::TakeBytesRead()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Bytes bytes;
    bytes.swap(m_bytesRead);
    return bytes;
}

std::string ConsoleReports::LastCommandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCommandLog;
}

ConsoleReports::Counts ConsoleReports::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

std::string ConsoleReports::ReadLineText(const std::uint8_t* bytes, int count)
{
    return "Read:" + Decimals(bytes, static_cast<std::size_t>(count)) + "\r\n";
}

// heading, "%d " per byte after the letter, " (", those bytes themselves, ")\r\n"
std::string ConsoleReports::ResponseText(const std::string& heading, const Bytes& message)
{
    const std::string tail = Tail(message);
    // Message {'E', 65, 66} under "Response Error:" gives "Response Error:65 66  (AB)" and the
    // line end. A message with only its letter gives no numbers and empty brackets.
    return heading + Decimals(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()) + " (" + tail +
           ")\r\n";
}

std::string ConsoleReports::ValuesReportedText(const Bytes& message)
{
    const std::string tail = Tail(message);
    return "Values Reported:" + Decimals(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()) + "\r\n";
}

// Sequence number, then channel:value (aux) per whole group of four bytes.
std::string ConsoleReports::ValueGroupsText(const Bytes& message)
{
    // Appended piece by piece: gcc 12 at -O3 takes "literal" + std::string
    // for an overlapping copy (a -Wrestrict false positive).
    std::string text = "Values  Seq-nr: ";
    // Byte 0 is the type letter and byte 1 the sequence number, written as 0 when the message ends
    // after the letter.
    text += std::to_string(message.size() >= 2 ? message[1] : 0);
    text += "\r\n  ";
    // Groups start at byte 2, and a group needs all four bytes: one to three left over at the end
    // are ignored.
    for (std::size_t at = 2; at + 3 < message.size(); at += 4) {
        text += ' ';
        text += std::to_string(message[at]);
        text += ':';
        // The value has its low byte first. {'V', 7, 1, 44, 1, 9} has sequence number 7, channel
        // 1, value 44 + 256 * 1 = 300 and aux 9, written as "1:300 (9)".
        text += std::to_string(message[at + 1] + 256 * message[at + 2]);
        text += " (";
        text += std::to_string(message[at + 3]);
        text += ')';
    }
    text += "\r\n";
    return text;
}

std::string ConsoleReports::CommentText(const Bytes& message)
{
    return Tail(message) + "\r\n";
}

}  // namespace velmoratest
