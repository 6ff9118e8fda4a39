/*
 * Each message byte becomes two codewords between raw start and end markers, and one random
 * generator decides every fault along the way. Encode may first emit a whole stray frame, then
 * builds the message's own frame with optional junk in front. Faults are noted in the frame as
 * they go in, while its message field keeps the unaltered bytes.
 */
#include "WireEncoder.h"

#include <algorithm>

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"

void WireEncoder::MarkInjected(WireFrame& frame, const char* what)
{
    // A kind is listed once however often it strikes; the counters hold the amounts.
    if (std::find(frame.injected.begin(), frame.injected.end(), what) == frame.injected.end())
        frame.injected.emplace_back(what);
}

void WireEncoder::AppendCodewords(std::uint8_t value, WireFrame& frame, bool withFaults)
{
    std::uint8_t codewords[2];
    EncodeByte(value, codewords[0], codewords[1]);
    // The loop variable is a copy, so flips reach only the byte pushed below. A single flip is
    // tried only after flip2 misses, so no codeword gets both.
    for (std::uint8_t codeword : codewords) {
        if (!withFaults) {
            // Stays as encoded.
        } else if (m_random.Chance(m_rates.flip2)) {
            // Two bits below bit 7: the receiver corrects it to a wrong nibble.
            const int first = m_random.Range(0, 6);
            // Drawing from six values and stepping over first keeps the two bits distinct: with
            // first 3, a draw of 3 becomes 4 and 5 becomes 6. Equal bits would cancel out.
            int second = m_random.Range(0, 5);
            if (second >= first)
                ++second;
            codeword = static_cast<std::uint8_t>(codeword ^ (1u << first) ^ (1u << second));
            MarkInjected(frame, "flip2");
            ++frame.flips2;
        } else if (m_random.Chance(m_rates.flip)) {
            codeword = static_cast<std::uint8_t>(codeword ^ (1u << m_random.Range(0, 7)));
            MarkInjected(frame, "flip");
            ++frame.flips;
        }
        frame.bytes.push_back(codeword);
    }
}

void WireEncoder::Encode(const Message& message, std::vector<WireFrame>& out)
{
    if (m_random.Chance(m_rates.unknown)) {
        // A well-formed frame that the console never asks for.
        WireFrame stray;
        stray.message.push_back(UNKNOWN_FRAME_TYPE);
        const int extra = m_random.Range(1, 4);
        for (int i = 0; i < extra; ++i)
            stray.message.push_back(static_cast<std::uint8_t>(m_random.Range(0, 255)));
        stray.bytes.push_back(FRAME_START);
        // Passing false keeps bit flips out, so the type byte arrives intact.
        for (std::uint8_t value : stray.message)
            AppendCodewords(value, stray, false);
        stray.bytes.push_back(FRAME_END);
        stray.injected.emplace_back("unknown");
        out.push_back(std::move(stray));
    }

    WireFrame frame;
    frame.message = message;
    if (m_random.Chance(m_rates.junk)) {
        const int count = m_random.Range(1, 8);
        for (int i = 0; i < count; ++i) {
            std::uint8_t junk;
            // Redraws markers, which would otherwise start or end a frame inside the junk.
            do
                junk = static_cast<std::uint8_t>(m_random.Range(0, 255));
            while (junk == FRAME_START || junk == FRAME_END);
            frame.bytes.push_back(junk);
        }
        MarkInjected(frame, "junk");
        frame.junk = count;
    }
    frame.bytes.push_back(FRAME_START);
    for (std::uint8_t value : message)
        AppendCodewords(value, frame, true);
    frame.bytes.push_back(FRAME_END);
    out.push_back(std::move(frame));
}
