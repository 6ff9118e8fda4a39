// The Channels window's content without its widgets: the sixteen channels
// with their names, the reading in units, the deviation in units, the
// limits, the alarm state in words and colour and the calibration's due
// date (one in the past is a warning in the row); and the editor's fields
// of one channel, turned back into a configuration by the reader a file
// is read by, so a bad field gets the error naming its key.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "alarms/AlarmConfiguration.h"
#include "alarms/AlarmEngine.h"
#include "present/AlarmsPresenter.h"

struct ChannelRow {
    std::string channel;    // "A/D-3", as the dialog's headings name it
    std::string name;
    std::string value;      // the reading in units; "" before the first
    std::string unit;
    std::string deviation;  // in units; "" before the first
    std::string limits;     // "HH 600, H 500, L 50, LL 10"; "" without
    std::string state;      // "normal", "H active", "HH active, H active", "stale acknowledged"; "no limits"
    AlarmTone tone = AlarmTone::Plain;
    std::string due;        // "2027-05-02", "2026-05-02, overdue"
    bool overdue = false;
    std::string spoken;     // the whole row in words, for a screen reader
};

std::vector<std::string> ChannelHeaders();

// A channel's row. readText and stdevText are the dialog's boxes as they
// show the raw reading and its deviation (empty or unreadable: none yet);
// alarms: the session's alarms not normal; today: "YYYY-MM-DD".
//
// The deviation in units is |d value / d raw| at the reading times the raw
// deviation: |gain| times it for a gain and offset, the polynomial's
// derivative at the reading, a table's segment slope at the reading. Near
// a bend of a polynomial this is the first-order figure only.
ChannelRow PresentChannel(int channel, const ChannelConfiguration& configuration, const std::string& readText,
                          const std::string& stdevText, const std::vector<AlarmStatus>& alarms,
                          const std::string& today);

// The editor's fields of one channel, as texts the operator types; an
// empty field leaves its key out of the channel's entry.
struct ChannelFields {
    std::string name;
    std::string unit;
    std::string gain;
    std::string offset;
    std::array<std::string, LIMIT_KINDS> limits;  // HH, H, L, LL
    std::string deadband;
    std::string delay;
    bool latch = false;
    std::string calibrated;
    std::string due;
};
// Whether the editor can change a channel's scale: it edits a gain and an
// offset; a polynomial or a table stays as the file gives it.
bool EditableScale(const ChannelScale& scale);
ChannelFields FieldsOf(const ChannelConfiguration& channel);
// The whole-file field: seconds to stale, "" for never.
std::string StaleAfterField(const AlarmConfiguration& configuration);

// The configuration with channel's entry made from fields (and stale_after
// from its field), read by ParseAlarmConfiguration and checked whole, so
// every error names the key at fault ("channels.3.limits.HH: must be a
// number"). False with the error; out untouched.
bool ApplyChannelFields(const AlarmConfiguration& base, int channel, const ChannelFields& fields,
                        const std::string& staleAfter, AlarmConfiguration& out, std::string& error);
