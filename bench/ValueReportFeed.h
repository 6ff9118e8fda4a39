// The instrument's stream of 16-channel value reports at the wire, handed to
// a console through the reader's own pass (ProcessReadResult) in 8-byte
// chunks, without a line: every text the reader would post at that rate
// ("Read:" lines and "Values Reported:" on Messages, the value groups on
// Com/Resp, readings and deviations) reaches the console's panes, as fast as
// the caller wants it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "console/ClientDlg.h"
#include "protocol/ResponseReports.h"
#include "support/Frames.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace bench {

// 57600 baud, 10 bits a byte.
inline constexpr double LINE_BYTES_PER_SECOND = 5760.0;
// The reader's chunk.
inline constexpr int READ_CHUNK = 8;

class ValueReportFeed {
public:
    explicit ValueReportFeed(CClientDlg& console) : m_context(std::make_unique<ReceiveContext>())
    {
        m_context->m_pDialog = &console;
    }

    // Hands `chunks` reads of 8 bytes to the reader's pass. The caller holds no lock.
    void Feed(long chunks)
    {
        for (long i = 0; i < chunks; ++i) {
            while (m_wire.size() - m_nOffset < READ_CHUNK)
                AppendReport();
            CString log;
            ProcessReadResult(*m_context, m_wire.data() + m_nOffset, READ_CHUNK, log);
            m_nOffset += READ_CHUNK;
            m_nBytesFed += READ_CHUNK;
        }
        // Keep the unread tail only.
        m_wire.erase(m_wire.begin(), m_wire.begin() + static_cast<long>(m_nOffset));
        m_nOffset = 0;
    }

    // The Com/Resp text of the next report, without feeding it (to fill a pane quickly).
    CString NextValueText()
    {
        const std::vector<std::uint8_t> message = NextMessage();
        return FormatValueGroups(ParseValueReport(message.data(), static_cast<int>(message.size())));
    }

    std::uint64_t BytesFed() const { return m_nBytesFed; }

private:
    // Letter, sequence number, then channel, reading low, high, aux per channel.
    std::vector<std::uint8_t> NextMessage()
    {
        std::vector<std::uint8_t> message{TYPE_VALUES, m_nSeq++};
        for (int channel = 0; channel < 16; ++channel) {
            m_nNoise = m_nNoise * 6364136223846793005ull + 1442695040888963407ull;
            const int reading = 1000 + 2000 * channel + static_cast<int>((m_nNoise >> 33) % 101) - 50;
            message.push_back(static_cast<std::uint8_t>(channel));
            message.push_back(static_cast<std::uint8_t>(reading & 0xFF));
            message.push_back(static_cast<std::uint8_t>(reading >> 8));
            message.push_back(static_cast<std::uint8_t>(1 + channel % 4));
        }
        return message;
    }

    void AppendReport() { velmoratest::AppendFrame(m_wire, NextMessage()); }

    std::unique_ptr<ReceiveContext> m_context;
    std::vector<std::uint8_t> m_wire;
    std::size_t m_nOffset = 0;
    std::uint64_t m_nBytesFed = 0;
    std::uint8_t m_nSeq = 0;
    std::uint64_t m_nNoise = 1;
};

}  // namespace bench
