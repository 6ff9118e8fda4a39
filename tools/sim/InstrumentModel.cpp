/*
 * Plays the instrument's side of the conversation: command bytes go in, response messages come out
 * in sending order. Answer checks the letter and its parameter count, then changes the settings or
 * builds a reply, while StreamReport makes the unasked reports. Both draw their values through
 * ValueReport and Reading, so they share one sequence counter, one random source and the channels'
 * drift. The caller does the timing, from IsStreaming and StreamInterval.
 */
#include "InstrumentModel.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Largest wander of a reading away from its channel's level.
constexpr double MAX_DRIFT = 50.0;
// Drift is carried from one reading to the next in steps scaled by this; noise is drawn afresh and
// not kept.
constexpr double DRIFT_STEP = 2.0;
constexpr double NOISE = 5.0;

Message Text(std::uint8_t type, std::string_view text)
{
    Message message(text.size() + 1);
    message[0] = type;
    std::copy(text.begin(), text.end(), message.begin() + 1);
    return message;
}

Message Success(std::uint8_t letter)
{
    return Message{'O', letter};
}

Message Error(const std::string& text)
{
    return Text('E', text);
}

// "X" for a letter, the letter's own byte whatever it is.
std::string LetterText(std::uint8_t letter)
{
    return std::string(1, static_cast<char>(letter));
}

int ParametersOf(std::uint8_t letter)
{
    // Counts parameter bytes. A new letter needs an entry here and a case in Answer: without the
    // entry it is refused as unknown, without the case it gets no reply.
    switch (letter) {
    case 'H':
    case 'T':
        return 0;
    case 'S':
    case 'A':
    case '1':
    case '9':
        return 1;
    case 'N':
    case 'R':
    case 'P':
        return 2;
    default:
        return -1;  // not a command of this instrument
    }
}

}  // namespace

InstrumentModel::InstrumentModel(std::uint64_t seed, double defaultRateHz, long countLimit)
    : m_random(seed), m_defaultRateHz(defaultRateHz), m_countLimit(countLimit)
{
    PowerOn(false);
}

// The random source is not reset, so readings after a restart go on with its sequence instead of
// repeating the first ones.
void InstrumentModel::PowerOn(bool streaming)
{
    m_nChannels = SIM_CHANNELS;
    m_bStreaming = streaming;
    m_nStreamed = 0;
    m_streamInterval = m_defaultRateHz > 0 ? 1.0 / m_defaultRateHz : 0.0;
    m_nSeq = 0;
    m_nConversions = 1;
    m_nRate = 0;
    m_nPeriod = 0;
    m_drift.fill(0.0);
}

std::uint16_t InstrumentModel::Reading(int channel)
{
    double& drift = m_drift[static_cast<std::size_t>(channel)];
    // Unit() * 2 - 1 centres the draw on zero: 0.75 gives a step of +1 here and a noise of +2.5
    // below. Channel 0 with no earlier drift then reads 1000 + 1 + 2.5, rounded to 1004.
    drift = std::clamp(drift + (m_random.Unit() * 2 - 1) * DRIFT_STEP, -MAX_DRIFT, MAX_DRIFT);
    const double noise = (m_random.Unit() * 2 - 1) * NOISE;
    const double value = std::round(ChannelLevel(channel) + drift + noise);
    return static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
}

Message InstrumentModel::ValueReport(int firstChannel, int channelCount)
{
    // The sequence byte wraps from 255 to 0. Four bytes follow per channel, the value low byte
    // first: 1004 on channel 0 is 00 EC 03 01.
    Message report{'V', m_nSeq++};
    for (int channel = firstChannel; channel < firstChannel + channelCount; ++channel) {
        const std::uint16_t value = Reading(channel);
        report.push_back(static_cast<std::uint8_t>(channel));
        report.push_back(static_cast<std::uint8_t>(value & 0xFF));
        report.push_back(static_cast<std::uint8_t>(value >> 8));
        report.push_back(ChannelAux(channel));
    }
    return report;
}

void InstrumentModel::StreamReport(std::vector<Message>& replies)
{
    replies.push_back(ValueReport(0, m_nChannels));
    ++m_nStreamed;
    // The last report goes out before the "stream off" notice. A limit of 0 or less means no end.
    if (m_countLimit > 0 && m_nStreamed >= m_countLimit) {
        m_bStreaming = false;
        replies.push_back(Text('C', "stream off"));
    }
}

void InstrumentModel::Answer(const std::uint8_t* message, int length, std::vector<Message>& replies)
{
    if (length < 1)
        return;
    const std::uint8_t letter = message[0];
    const int needed = ParametersOf(letter);
    if (needed < 0) {
        replies.push_back(Error("unknown command " + LetterText(letter)));
        return;
    }
    // Makes the reads of message[1] and message[2] below valid; surplus bytes are ignored.
    if (length - 1 < needed) {
        replies.push_back(Error("missing parameter for " + LetterText(letter)));
        return;
    }
    const std::uint8_t p1 = needed >= 1 ? message[1] : 0;
    const std::uint16_t word =
        needed >= 2 ? static_cast<std::uint16_t>(message[1] | (message[2] << 8)) : 0;

    switch (letter) {
    case 'H':
        replies.push_back(Text('O', SIM_IDENTIFICATION));
        break;
    case 'T':
        replies.push_back(Success(letter));
        replies.push_back(ValueReport(0, m_nChannels));
        break;
    case 'S':
        if (p1 < 1 || p1 > SIM_CHANNELS) {
            replies.push_back(Error("channel count " + std::to_string(p1) + " not in 1..16"));
        } else {
            // Sets the width of 'T' and stream reports only; 'A' and '1' still reach all 16
            // channels.
            m_nChannels = p1;
            replies.push_back(Success(letter));
        }
        break;
    case 'A':
    case '1':
        if (p1 >= SIM_CHANNELS)
            replies.push_back(Error("no channel " + std::to_string(p1)));
        else
            replies.push_back(ValueReport(p1, 1));
        break;
    case '9':
        m_bStreaming = p1 > 0;
        // The count towards the limit starts again, even if the stream was already on.
        m_nStreamed = 0;
        replies.push_back(Success(letter));
        replies.push_back(Text('C', m_bStreaming ? "stream on" : "stream off"));
        break;
    case 'N':
        m_nConversions = word;
        replies.push_back(Success(letter));
        break;
    case 'R':
        m_nRate = word;
        // Zero is stored but leaves the interval alone, which also avoids a division by zero. 'R'
        // and 'P' set the same interval, so the later one wins: 'R' 100 gives 0.01 s, 'P' 100
        // gives 0.1 s.
        if (word != 0)
            m_streamInterval = 1.0 / word;
        replies.push_back(Success(letter));
        break;
    case 'P':
        m_nPeriod = word;
        if (word != 0)
            m_streamInterval = word / 1000.0;
        replies.push_back(Success(letter));
        break;
    default:
        break;
    }
}
