// Running per-channel statistics of the readings in value reports, for the
// sixteen A/D channels 0..15, and their publication into the console state.
#pragma once

#include <array>
#include <cstdint>

#include "platform/CString.h"

class CClientDlg;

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
// The publication on the two dialog arrays themselves: a pending reset
// ("-1" in stdevTexts[0]) first, then for each channel with a reading text
// in this report its reading and deviation.
void PublishChannelReadingsTo(ChannelStats& stats, std::array<CString, CHANNEL_COUNT>& readTexts,
                              std::array<CString, CHANNEL_COUNT>& stdevTexts,
                              const ChannelReadingTexts& readings);
// Applies a pending reset ("-1" in m_strStdev[0]), then copies the readings
// of the channels read in this report and their deviations into the dialog.
// The caller holds g_csDialog.
void PublishChannelReadings(ChannelStats& stats, CClientDlg& dialog,
                            const ChannelReadingTexts& readings);
