/*
 * Formats alarm transitions as text or JSON lines and extends CSV rows with converted values. Each
 * follower entry point takes the mutex, clears the shared transition buffer, has the engine fill
 * it and prints it before unlocking, so batches are written in the order the engine was run.
 */
#include "AlarmOutput.h"

#include <charconv>
#include <cstdio>

std::string ShortestNumber(double value)
{
    char text[32];
    // Without a precision argument, to_chars picks the shortest form that round-trips. It writes
    // no terminating null, so result.ptr marks the end. The longest double, such as
    // -2.2250738585072014e-308, takes 24 characters and fits.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string AlarmTransitionLine(const AlarmTransition& transition, bool json, const std::string& prefix)
{
    const char* state = transition.active ? "active" : "clear";
    std::string line;
    if (json) {
        line = "{" + prefix + "\"alarm\": {";
        // A negative channel means the alarm belongs to the line itself: JSON drops the member,
        // the text form says "line".
        if (transition.channel >= 0)
            line += "\"channel\": " + std::to_string(transition.channel) + ", ";
        line += "\"kind\": \"" + std::string(AlarmKindName(transition.kind)) + "\", \"state\": \"" + state + "\"";
        // Tests presence, not the number, so a seq or value of 0 is still printed.
        if (transition.seq)
            line += ", \"seq\": " + std::to_string(*transition.seq);
        if (transition.value)
            line += ", \"value\": " + ShortestNumber(*transition.value);
        return line + "}}\n";
    }
    line = "[alarm] ";
    line += transition.channel >= 0 ? "channel " + std::to_string(transition.channel) : std::string("line");
    line += " " + std::string(AlarmKindName(transition.kind)) + " " + state;
    if (transition.seq)
        line += " seq " + std::to_string(*transition.seq);
    if (transition.value)
        line += " value " + ShortestNumber(*transition.value);
    return line + "\n";
}

AlarmFollower::AlarmFollower(const AlarmConfiguration& configuration, std::FILE* out, bool json, bool timed)
    : m_out(out), m_bJson(json), m_bTimed(timed), m_start(std::chrono::steady_clock::now()),
      m_engine(configuration, 0)
{
}

double AlarmFollower::Seconds() const
{
    // The steady clock keeps these seconds from jumping when the system time is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void AlarmFollower::Print(const std::vector<AlarmTransition>& transitions)
{
    if (transitions.empty())
        return;
    std::string lines;
    // "t" as the printer writes it beside the texts.
    char prefix[48] = "";
    // Formatted once, so all lines of a batch carry the same "t".
    if (m_bJson && m_bTimed)
        std::snprintf(prefix, sizeof prefix, "\"t\": %.6f, ", Seconds());
    for (const AlarmTransition& transition : transitions)
        lines += AlarmTransitionLine(transition, m_bJson, prefix);
    // One write a batch, flushed: the lines stay whole beside the texts
    // other threads print.
    std::fwrite(lines.data(), 1, lines.size(), m_out);
    std::fflush(m_out);
}

void AlarmFollower::OnValueReport(const ValueReportSeen& event)
{
    // One time serves the whole report, however many groups it has.
    const double now = Seconds();
    LeafLock lock(m_mutex);
    m_transitions.clear();
    for (const ValueGroup& group : event.report->groups)
        m_engine.OnReading(event.report->seqNr, group.channel, group.value, now, m_transitions);
    Print(m_transitions);
}

void AlarmFollower::CheckTime()
{
    const double now = Seconds();
    LeafLock lock(m_mutex);
    m_transitions.clear();
    m_engine.CheckStale(now, m_transitions);
    Print(m_transitions);
}

void AlarmFollower::OnLineVerdict(bool losing)
{
    LeafLock lock(m_mutex);
    m_transitions.clear();
    m_engine.OnLineVerdict(losing, m_transitions);
    Print(m_transitions);
}

namespace {

// A CSV field: quoted where it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Inner quotes are doubled: 5" pipe becomes "5"" pipe".
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string WithUnitColumns(const std::string& rows, const ValueReport& report,
                            const AlarmConfiguration& configuration)
{
    std::string out;
    out.reserve(rows.size() + report.groups.size() * 24);
    std::size_t start = 0;
    for (const ValueGroup& group : report.groups) {
        // Rows and groups advance in step. For a scaled value of 1.5 in bar, "17,3,100\n" becomes
        // "17,3,100,1.5,bar\n". A row without a newline ends the loop and is copied unchanged
        // below.
        const std::size_t end = rows.find('\n', start);
        if (end == std::string::npos)
            break;
        out.append(rows, start, end - start);
        if (group.channel < ALARM_CHANNELS) {
            const ChannelConfiguration& channel = configuration.Channel(group.channel);
            out += "," + ShortestNumber(channel.scale.Apply(group.value)) + "," + CsvField(channel.unit);
        } else {
            // Two empty fields keep the column count equal across rows.
            out += ",,";
        }
        out += '\n';
        start = end + 1;
    }
    // When every row was extended, start equals rows.size(), which append accepts and adds
    // nothing.
    out.append(rows, start, std::string::npos);
    return out;
}
