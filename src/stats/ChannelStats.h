// Running per-channel statistics of the readings in value reports, for the
// sixteen A/D channels 0..15, and the texts they are shown as. Domain logic
// alone: who calls it, on which thread and under which lock is the
// caller's business.
#pragma once

#include <array>
#include <cstdint>

#include "platform/CString.h"
#include "protocol/ResponseReports.h"

inline constexpr int CHANNEL_COUNT = 16;

struct ChannelStats {
    double sumSqDev[CHANNEL_COUNT] = {};
    double sum[CHANNEL_COUNT] = {};
    std::int32_t count[CHANNEL_COUNT] = {};
};


using ChannelReadingTexts = std::array<CString, CHANNEL_COUNT>;

// Adds one reading of a channel below CHANNEL_COUNT (others change nothing).
void AddReading(ChannelStats& stats, int channel, std::uint16_t value);
void ResetChannelStats(ChannelStats& stats);
// "%4.4g" of sqrt(sumSqDev / (count - 1)).
CString FormatDeviation(const ChannelStats& stats, int channel);
// Adds every group of a value report whose channel is below CHANNEL_COUNT,
// in frame order, and returns the reading text ("%ld") of each channel the
// report carried (the last group of a channel wins); other entries stay "".
ChannelReadingTexts ApplyValueReport(ChannelStats& stats, const ValueReport& report);
// The publication on the two reading and deviation arrays: a pending reset
// ("-1" in stdevTexts[0]) first, then for each channel with a reading text
// in this report its reading and deviation.
void PublishChannelReadingsTo(ChannelStats& stats, std::array<CString, CHANNEL_COUNT>& readTexts,
                              std::array<CString, CHANNEL_COUNT>& stdevTexts,
                              const ChannelReadingTexts& readings);
