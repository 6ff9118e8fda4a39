/*
 * Turns alarm states and transitions into the texts, tones and colours of two tables and a status
 * line. Both row builders fill their cells through the same small helpers and then pair those
 * cells with their headers by position, so cells and headers must keep one order. The
 * configuration may be null throughout; names and units then stay empty. AlarmHistory alone keeps
 * state between calls: it gathers transitions from repeated looks at a bounded list into a deque
 * of the type PresentActiveAlarms searches for times.
 */
#include "present/AlarmsPresenter.h"

#include <utility>

#include "present/LocalTime.h"
#include "present/NumberText.h"
#include "present/ReadingFreshness.h"

namespace {

// Significant digits of a value in units: more than the 16-bit reading has.
constexpr int kValueDigits = 6;

// Null covers both a missing configuration and channel -1, the line's own alarm, so callers have
// one test to make.
const ChannelConfiguration* ChannelOf(const AlarmConfiguration* configuration, int channel)
{
    if (configuration == nullptr || channel < 0 || channel >= ALARM_CHANNELS)
        return nullptr;
    return &configuration->Channel(channel);
}

std::string NameOf(const AlarmConfiguration* configuration, int channel)
{
    const ChannelConfiguration* c = ChannelOf(configuration, channel);
    return c != nullptr ? c->name : std::string();
}

// An empty cell drops out together with its header: headers Since, Channel, Name with cells "",
// "A/D-3", "" give "Channel A/D-3".
std::string Spoken(const std::vector<std::string>& headers, const std::vector<const std::string*>& cells)
{
    std::string spoken;
    for (std::size_t i = 0; i < cells.size() && i < headers.size(); ++i) {
        if (cells[i]->empty())
            continue;
        // The separator depends on what has been written, not on i, so a skipped first cell leaves
        // no leading comma.
        spoken += (spoken.empty() ? "" : ", ") + headers[i] + " " + *cells[i];
    }
    return spoken;
}

}  // namespace

AlarmTone ToneOf(AlarmState state)
{
    switch (state) {
    case AlarmState::Normal:
        return AlarmTone::Normal;
    case AlarmState::Active:
        return AlarmTone::Active;
    case AlarmState::ActiveAcknowledged:
        return AlarmTone::Acknowledged;
    case AlarmState::ReturnedUnacknowledged:
        return AlarmTone::Returned;
    }
    // Reached only by a value outside the cases above; without a default label the compiler can
    // warn when a state is added.
    return AlarmTone::Plain;
}

// Three of the tones borrow the line health's verdict colours, so a change in VerdictColour
// changes the alarm tables too.
std::optional<Rgb> ToneColour(AlarmTone tone)
{
    switch (tone) {
    case AlarmTone::Plain:
        return std::nullopt;
    case AlarmTone::Normal:
        return Rgb{0x00, 0x7A, 0x4D};  // green
    case AlarmTone::Active:
        return VerdictColour(HealthVerdict::Losing);
    case AlarmTone::Acknowledged:
        return VerdictColour(HealthVerdict::Correcting);
    case AlarmTone::Returned:
        return VerdictColour(HealthVerdict::Clean);
    }
    return std::nullopt;
}

std::string AlarmSubject(int channel)
{
    return channel < 0 ? std::string("line") : ChannelName(channel);
}

std::string AlarmLabel(int channel, AlarmKind kind)
{
    return AlarmSubject(channel) + " " + AlarmKindName(kind);
}

std::string AlarmsStatusText(const std::vector<AlarmStatus>& alarms)
{
    std::string list;
    int count = 0;
    for (const AlarmStatus& alarm : alarms) {
        if (alarm.state == AlarmState::Normal)
            continue;
        ++count;
        list += (list.empty() ? "" : ", ") + AlarmLabel(alarm.channel, alarm.kind);
        // Active goes without saying, so only the other standing states add their word; Normal was
        // skipped above.
        if (alarm.state != AlarmState::Active)
            list += std::string(" ") + AlarmStateName(alarm.state);
    }
    if (count == 0)
        return {};
    return std::to_string(count) + (count == 1 ? " alarm: " : " alarms: ") + list;
}

std::string AlarmValueText(const std::optional<double>& value, const AlarmConfiguration* configuration, int channel)
{
    // Only a missing value gives the empty text; a value of 0 is still formatted.
    if (!value)
        return {};
    std::string text = GeneralText(*value, kValueDigits);
    const ChannelConfiguration* c = ChannelOf(configuration, channel);
    if (c != nullptr && !c->unit.empty())
        text += " " + c->unit;
    return text;
}

std::vector<std::string> ActiveAlarmHeaders()
{
    return {"Since", "Channel", "Name", "Kind", "Value", "State"};
}

std::vector<std::string> AlarmHistoryHeaders()
{
    return {"Time", "Channel", "Name", "Kind", "Event", "Value", "Report"};
}

std::vector<ActiveAlarmRow> PresentActiveAlarms(const std::vector<AlarmStatus>& alarms,
                                                const std::deque<AlarmEvent>& history,
                                                const AlarmConfiguration* configuration)
{
    const std::vector<std::string> headers = ActiveAlarmHeaders();
    std::vector<ActiveAlarmRow> rows;
    for (const AlarmStatus& alarm : alarms) {
        if (alarm.state == AlarmState::Normal)
            continue;
        ActiveAlarmRow row;
        row.channel = alarm.channel;
        row.kind = alarm.kind;
        // The time of its last transition, the newest of its own.
        for (auto event = history.rbegin(); event != history.rend(); ++event)
            if (event->transition.channel == alarm.channel && event->transition.kind == alarm.kind) {
                // The search runs from the back, so the first match is the newest and the break
                // keeps older ones from replacing it. Without a match the time stays empty, and
                // Spoken leaves out "Since".
                row.time = LocalClockText(event->utcMillis, ClockText::Seconds);
                break;
            }
        row.subject = AlarmSubject(alarm.channel);
        row.name = NameOf(configuration, alarm.channel);
        row.kindText = AlarmKindName(alarm.kind);
        row.value = AlarmValueText(alarm.value, configuration, alarm.channel);
        row.state = AlarmStateName(alarm.state);
        row.tone = ToneOf(alarm.state);
        // The cells are pointers into row in the order of ActiveAlarmHeaders, so this has to come
        // before row is moved from.
        row.spoken = Spoken(headers, {&row.time, &row.subject, &row.name, &row.kindText, &row.value, &row.state});
        rows.push_back(std::move(row));
    }
    return rows;
}

AlarmHistoryRow PresentAlarmEvent(const AlarmEvent& event, const AlarmConfiguration* configuration)
{
    const AlarmTransition& t = event.transition;
    AlarmHistoryRow row;
    row.time = LocalClockText(event.utcMillis, ClockText::Seconds);
    row.subject = AlarmSubject(t.channel);
    row.name = NameOf(configuration, t.channel);
    row.kindText = AlarmKindName(t.kind);
    row.event = t.active ? "came" : "cleared";
    row.value = AlarmValueText(t.value, configuration, t.channel);
    // Tests whether there is a number, not its value, so report 0 is shown as "0".
    row.report = t.seq ? std::to_string(*t.seq) : std::string();
    // A transition tells only came or cleared, so the history needs just these two tones;
    // acknowledgement shows in the active table alone.
    row.tone = t.active ? AlarmTone::Active : AlarmTone::Normal;
    row.spoken = Spoken(AlarmHistoryHeaders(),
                        {&row.time, &row.subject, &row.name, &row.kindText, &row.event, &row.value, &row.report});
    return row;
}

// Finds the new transitions by counting, not by comparing them. With m_seen 10, total 15 and three
// events in recent, fresh is 5, all three are taken and 2 are added to m_missed.
std::size_t AlarmHistory::Take(const std::vector<AlarmEvent>& recent, std::uint64_t total)
{
    // Without this reset the unsigned subtraction below would wrap round to a huge count. A new
    // configuration that has already counted up to m_seen or beyond can't be told apart here,
    // which is what Restart is for.
    if (total < m_seen)
        m_seen = 0;  // a new configuration started counting afresh
    const std::uint64_t fresh = total - m_seen;
    m_seen = total;
    // The newest `fresh` of the list are new; older new ones left the list.
    const std::size_t taken = fresh < recent.size() ? static_cast<std::size_t>(fresh) : recent.size();
    m_missed += fresh - taken;
    for (std::size_t i = recent.size() - taken; i < recent.size(); ++i) {
        m_events.push_back(recent[i]);
        // One drop for each push keeps the deque at kLimit. The return value still counts the
        // event pushed, so it can be more than the deque has grown by.
        if (m_events.size() > kLimit) {
            m_events.pop_front();
            ++m_missed;
        }
    }
    return taken;
}

// The parts come by value, so the alarms' text can join the list without changing the caller's.
std::string StatusLineText(std::vector<std::string> parts, const std::vector<AlarmStatus>& alarms)
{
    if (std::string text = AlarmsStatusText(alarms); !text.empty())
        parts.push_back(std::move(text));
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty())
            line += "   |   ";
        line += part;
    }
    return line;
}
