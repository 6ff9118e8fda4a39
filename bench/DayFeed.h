// A day of a full line for the trends benchmarks (Qt and Win32 alike):
// sixteen channels that drift, step now and then and carry noise, at 43
// reports a second, fed into a TrendsModel as the reader tells them: a
// read, then its report.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

#include "trends/TrendsModel.h"

namespace bench {

inline constexpr double REPORTS_PER_SECOND = 43.0;

class DayFeed {
public:
    // Readings from `ago` before now on (the history a console running that
    // long would hold), or from now.
    explicit DayFeed(TrendsModel& model, std::chrono::seconds ago = std::chrono::seconds(0))
        : m_model(model),
          m_start(std::chrono::steady_clock::now() - ago),
          m_utcStart(std::chrono::system_clock::now() - ago)
    {
        for (int channel = 0; channel < 16; ++channel)
            m_report.groups.push_back(
                {static_cast<std::uint8_t>(channel), 0, static_cast<std::uint8_t>(1 + channel % 4)});
    }

    void Feed(double hours)
    {
        const long reports = static_cast<long>(hours * 3600 * REPORTS_PER_SECOND);
        const std::uint8_t byte = 0;
        for (long r = 0; r < reports; ++r, ++m_count) {
            const auto offset = std::chrono::microseconds(static_cast<long long>(m_count * 1e6 / REPORTS_PER_SECOND));
            m_model.OnChunkRead({&byte, 1, m_start + offset, m_utcStart + offset});
            m_report.seqNr = static_cast<std::uint8_t>(m_count);
            for (ValueGroup& group : m_report.groups)
                group.value = Reading(group.channel);
            m_model.OnValueReport({&m_report, 0});
        }
    }

private:
    std::uint16_t Reading(int channel)
    {
        m_random = m_random * 6364136223846793005ULL + 1442695040888963407ULL;
        const int noise = static_cast<int>((m_random >> 33) % 41) - 20;
        const double drift = 300 * std::sin(static_cast<double>(m_count) / (3600 * REPORTS_PER_SECOND) + channel);
        const int step = (m_count / 200000 + channel) % 3 == 0 ? 150 : 0;
        return static_cast<std::uint16_t>(1000 + 2000 * channel + static_cast<int>(drift) + step + noise);
    }

    TrendsModel& m_model;
    ValueReport m_report;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::system_clock::time_point m_utcStart;
    long m_count = 0;
    std::uint64_t m_random = 88172645463325252ULL;
};

}  // namespace bench
