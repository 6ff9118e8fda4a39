// What the simulated instrument does: answers command messages with response
// messages (E, O, V, C) and produces the stream of value reports. It knows
// nothing of frames, faults or the line.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "SimRandom.h"

using Message = std::vector<std::uint8_t>;

inline constexpr int SIM_CHANNELS = 16;
inline constexpr std::string_view SIM_IDENTIFICATION = "VelmoraSim 1.0";

class InstrumentModel {
public:
    // seed drives the readings; defaultRateHz is the stream rate until a
    // Rate or Perid command changes it (0 = as fast as the line takes);
    // countLimit > 0 stops the stream by itself after that many reports.
    InstrumentModel(std::uint64_t seed, double defaultRateHz, long countLimit);

    // Back to the state after power-on; streaming when asked.
    void PowerOn(bool streaming);

    // Appends to replies, in the order they go out, the answer to one
    // decoded command message (message[0] is the command letter).
    void Answer(const std::uint8_t* message, int length, std::vector<Message>& replies);

    bool IsStreaming() const { return m_bStreaming; }
    // Seconds between stream reports; 0 = as fast as the line takes them.
    double StreamInterval() const { return m_streamInterval; }
    // Appends the next stream report (and "stream off" when the count is reached).
    void StreamReport(std::vector<Message>& replies);

    // Setup's channel count and the stored #Conv, Rate and Perid values.
    int EnabledChannels() const { return m_nChannels; }
    std::uint16_t Conversions() const { return m_nConversions; }

    // The level a channel's reading drifts around.
    static int ChannelLevel(int channel) { return 1000 + 2000 * channel; }
    // The auxiliary byte of a channel's group: its gain code.
    static std::uint8_t ChannelAux(int channel) { return static_cast<std::uint8_t>(1 + channel % 4); }

private:
    Message ValueReport(int firstChannel, int channelCount);
    std::uint16_t Reading(int channel);

    SimRandom m_random;
    double m_defaultRateHz;
    long m_countLimit;

    int m_nChannels = SIM_CHANNELS;
    bool m_bStreaming = false;
    long m_nStreamed = 0;
    double m_streamInterval = 0;
    std::uint8_t m_nSeq = 0;
    std::uint16_t m_nConversions = 1;
    std::uint16_t m_nRate = 0;
    std::uint16_t m_nPeriod = 0;
    std::array<double, SIM_CHANNELS> m_drift{};
};
