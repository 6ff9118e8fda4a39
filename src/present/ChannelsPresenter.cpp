/*
 * Builds a channel's table row from its configuration, the dialog's box texts and the standing
 * alarms, and takes the configuration to an editor's text fields and back. On the way back the
 * fields become a small JSON document, which ParseAlarmConfiguration reads; the result replaces
 * one channel in a copy of the base, and CheckAlarmConfiguration checks the whole. The caller's
 * configuration is written only after both have passed. An empty field leaves its key out, so the
 * reader settles what the value is then.
 */
#include "present/ChannelsPresenter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "present/NumberText.h"
#include "present/ReadingFreshness.h"

namespace {

constexpr int kValueDigits = 6;      // a value in units: more than the 16-bit reading has
constexpr int kDeviationDigits = 4;  // as the dialog's deviation boxes ("%4.4g")

// The whole text must be one finite number. from_chars stops at the first character that doesn't
// fit, so comparing at with end refuses "12x"; it also accepts "inf" and "nan", which isfinite
// refuses. It skips no leading blanks, hence the callers' Trimmed.
std::optional<double> NumberOf(const std::string& text)
{
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [at, failure] = std::from_chars(begin, end, value);
    if (failure != std::errc() || at != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    // A text of blanks alone ends here; passing npos on to substr would throw.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A JSON string of UTF-8 text as typed: quote, backslash and control
// characters escaped, everything else as it is (the reader checks it).
void AppendString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        // char may be signed: without the cast, UTF-8 bytes from 0x80 up could be negative and
        // pass the control character test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// A field that reads as a number goes in as that number; anything else goes
// in as a string, so that the reader names the key that wants a number.
void AppendNumberField(std::string& out, const std::string& text)
{
    if (const std::optional<double> number = NumberOf(text)) {
        char buffer[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, so "0.10" goes in as 0.1 with nothing lost.
        const auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        if (failure == std::errc()) {
            out.append(buffer, end);
            return;
        }
    }
    AppendString(out, text);
}

// Appends `"key": value` to an object under way.
struct ObjectText {
    // Starts with the opening brace, so a size of 1 means no key yet; Key and Empty both rely on
    // that.
    std::string text = "{";
    // Writes the key and colon only. The caller has to append a value before the next key or
    // Close.
    void Key(const char* key)
    {
        if (text.size() > 1)
            text += ", ";
        AppendString(text, key);
        text += ": ";
    }
    void Number(const char* key, const std::string& field)
    {
        const std::string value = Trimmed(field);
        if (value.empty())
            return;
        Key(key);
        AppendNumberField(text, value);
    }
    // With trim false the text goes in as typed, so a name of blanks alone still gets its key.
    void String(const char* key, const std::string& field, bool trim)
    {
        const std::string value = trim ? Trimmed(field) : field;
        if (value.empty())
            return;
        Key(key);
        AppendString(text, value);
    }
    // Returns a closed copy and leaves text open.
    std::string Close() const { return text + "}"; }
    bool Empty() const { return text.size() == 1; }
};

// The shortest exact form, so a field the operator leaves alone turns back into the same double.
std::string NumberField(double value)
{
    char buffer[64];
    const auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return failure == std::errc() ? std::string(buffer, end) : std::string();
}

std::string LimitsText(const ChannelLimits& limits)
{
    std::string text;
    for (int k = 0; k < LIMIT_KINDS; ++k) {
        const auto kind = static_cast<LimitKind>(k);
        // Tests whether the limit is set, so a limit of 0 is listed too.
        if (limits[kind])
            text += (text.empty() ? "" : ", ") + std::string(LimitName(kind)) + " " + GeneralText(*limits[kind], kValueDigits);
    }
    return text;
}

// The worst state first: active, returned, acknowledged.
int Rank(AlarmState state)
{
    switch (state) {
    case AlarmState::Active:
        return 3;
    case AlarmState::ReturnedUnacknowledged:
        return 2;
    case AlarmState::ActiveAcknowledged:
        return 1;
    case AlarmState::Normal:
        break;
    }
    return 0;
}

}  // namespace

std::vector<std::string> ChannelHeaders()
{
    return {"Channel", "Name", "Value", "Unit", "Deviation", "Limits", "Alarm state", "Calibration due"};
}

ChannelRow PresentChannel(int channel, const ChannelConfiguration& configuration, const std::string& readText,
                          const std::string& stdevText, const std::vector<AlarmStatus>& alarms,
                          const std::string& today)
{
    ChannelRow row;
    row.channel = ChannelName(channel);
    row.name = configuration.name;
    row.unit = configuration.unit;
    const std::optional<double> raw = NumberOf(Trimmed(readText));
    // The slope is taken at the reading, so without a readable reading the deviation stays empty
    // as well.
    if (raw) {
        row.value = GeneralText(configuration.scale.Apply(*raw), kValueDigits);
        // A negative slope must not make the deviation negative: a gain of -2 and a raw deviation
        // of 0.5 give 1.
        if (const std::optional<double> deviation = NumberOf(Trimmed(stdevText)))
            row.deviation = GeneralText(std::fabs(configuration.scale.Slope(*raw)) * *deviation, kDeviationDigits);
    }
    row.limits = LimitsText(configuration.limits);

    AlarmState worst = AlarmState::Normal;
    std::string states;
    for (const AlarmStatus& alarm : alarms) {
        if (alarm.channel != channel || alarm.state == AlarmState::Normal)
            continue;
        states += (states.empty() ? "" : ", ") + std::string(AlarmKindName(alarm.kind)) + " " +
                  AlarmStateName(alarm.state);
        // The text lists every standing alarm of the channel in the order given, while the tone
        // follows the worst: "HH acknowledged, H active" is shown in the Active tone. Normal ranks
        // 0, so the first standing alarm replaces it.
        if (Rank(alarm.state) > Rank(worst))
            worst = alarm.state;
    }
    // Standing alarms come before the question of limits, so an alarm on a channel without limits
    // still shows.
    if (!states.empty()) {
        row.state = states;
        row.tone = ToneOf(worst);
    } else if (configuration.HasLimits()) {
        row.state = "normal";
        row.tone = AlarmTone::Normal;
    } else {
        row.state = "no limits";
    }

    row.due = configuration.due;
    row.overdue = CalibrationOverdue(configuration, today);
    if (row.overdue)
        row.due += ", overdue";

    const std::vector<std::string> headers = ChannelHeaders();
    // Must match ChannelHeaders in order and number, since the loop below is bounded by the
    // headers and indexes this array.
    const std::string* cells[] = {&row.channel, &row.name,  &row.value, &row.unit,
                                  &row.deviation, &row.limits, &row.state, &row.due};
    // The channel comes first and without its header: "A/D-3, Name Boiler, Value 512". Other cells
    // are left out when empty.
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (i == 0 || !cells[i]->empty())
            row.spoken += (row.spoken.empty() ? "" : ", ") + (i == 0 ? *cells[i] : headers[i] + " " + *cells[i]);
    return row;
}

// None counts as editable, so a channel without a scale can be given a gain and offset.
bool EditableScale(const ChannelScale& scale)
{
    return scale.kind == ChannelScale::Kind::None || scale.kind == ChannelScale::Kind::Linear;
}

ChannelFields FieldsOf(const ChannelConfiguration& channel)
{
    ChannelFields fields;
    fields.name = channel.name;
    fields.unit = channel.unit;
    // For a polynomial or a table both fields stay empty, and ApplyChannelFields ignores them.
    if (channel.scale.kind == ChannelScale::Kind::Linear) {
        fields.gain = NumberField(channel.scale.gain);
        fields.offset = NumberField(channel.scale.offset);
    }
    for (int k = 0; k < LIMIT_KINDS; ++k)
        if (const std::optional<double>& limit = channel.limits[static_cast<LimitKind>(k)])
            fields.limits[static_cast<std::size_t>(k)] = NumberField(*limit);
    // A deadband of 0 and a delay of 1 are shown as empty fields, which leave their keys out on
    // the way back.
    if (channel.limits.deadband != 0)
        fields.deadband = NumberField(channel.limits.deadband);
    if (channel.limits.delay != 1)
        fields.delay = std::to_string(channel.limits.delay);
    fields.latch = channel.limits.latch;
    fields.calibrated = channel.calibrated;
    fields.due = channel.due;
    return fields;
}

std::string StaleAfterField(const AlarmConfiguration& configuration)
{
    return configuration.staleAfter ? NumberField(*configuration.staleAfter) : std::string();
}

bool ApplyChannelFields(const AlarmConfiguration& base, int channel, const ChannelFields& fields,
                        const std::string& staleAfter, AlarmConfiguration& out, std::string& error)
{
    if (channel < 0 || channel >= ALARM_CHANNELS) {
        error = "channels: a channel is a number from 0 to 15";
        return false;
    }
    const ChannelConfiguration& before = base.Channel(channel);
    ObjectText entry;
    entry.String("name", fields.name, false);
    entry.String("unit", fields.unit, false);
    if (EditableScale(before.scale)) {
        ObjectText scale;
        scale.Number("gain", fields.gain);
        scale.Number("offset", fields.offset);
        if (!scale.Empty()) {
            entry.Key("scale");
            entry.text += scale.Close();
        }
    }
    ObjectText limits;
    for (int k = 0; k < LIMIT_KINDS; ++k)
        limits.Number(LimitName(static_cast<LimitKind>(k)), fields.limits[static_cast<std::size_t>(k)]);
    limits.Number("deadband", fields.deadband);
    limits.Number("delay", fields.delay);
    // An unset latch writes no key, so that limits without any field stay empty and are left out
    // whole.
    if (fields.latch) {
        limits.Key("latch");
        limits.text += "true";
    }
    if (!limits.Empty()) {
        entry.Key("limits");
        entry.text += limits.Close();
    }
    entry.String("calibrated", fields.calibrated, true);
    entry.String("due", fields.due, true);

    // Only the edited channel goes into the document. Channel 3 with the name Boiler and an H
    // limit of 500 gives {"channels": {"3": {"name": "Boiler", "limits": {"H": 500}}}}.
    ObjectText document;
    document.Key("channels");
    document.text += "{";
    AppendString(document.text, std::to_string(channel));
    document.text += ": " + entry.Close() + "}";
    document.Number("stale_after", staleAfter);

    AlarmConfiguration read;
    if (!ParseAlarmConfiguration(document.Close(), read, error))
        return false;
    AlarmConfiguration edited = base;
    ChannelConfiguration& target = edited.channels[static_cast<std::size_t>(channel)];
    const ChannelScale keptScale = before.scale;
    // Replaces the channel whole instead of merging it, so a field the operator has emptied
    // doesn't keep its old value.
    target = read.Channel(channel);
    // A polynomial or a table is not the editor's: it stays as it was.
    if (!EditableScale(keptScale))
        target.scale = keptScale;
    edited.staleAfter = read.staleAfter;
    // The reader saw one channel alone; this check sees it together with the kept scale and the
    // base's other channels.
    if (!CheckAlarmConfiguration(edited, error))
        return false;
    // The first write to out and the last use of the inputs, so out may be the same object as
    // base.
    out = std::move(edited);
    return true;
}
