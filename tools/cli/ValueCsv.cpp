/*
 * Writes value reports as CSV rows, each stamped with the time of the read before it. That time is
 * shared state: OnChunkRead or SetReadTime stores it, and OnValueReport uses it for every row of
 * the report, so the time has to be set before the report arrives.
 */
#include "ValueCsv.h"

#include "AlarmOutput.h"

ValueCsvWriter::ValueCsvWriter(std::FILE* out, const AlarmConfiguration* units)
    : m_out(out), m_pUnits(units), m_start(std::chrono::steady_clock::now())
{
    if (m_pUnits == nullptr) {
        std::fputs(kValueCsvHeader, m_out);
    } else {
        std::string header = kValueCsvHeader;
        // Goes in before the header's last character, which must be its line end, so the unit
        // columns stay on the header line.
        header.insert(header.size() - 1, kUnitsCsvHeaderTail);
        std::fputs(header.c_str(), m_out);
    }
    std::fflush(m_out);
}

void ValueCsvWriter::SetReadTime(std::chrono::system_clock::time_point utc, std::int64_t nanosecondsSinceStart)
{
    // Nothing clears this again: from the first call on, OnChunkRead leaves the times alone.
    m_bCallerTimes = true;
    m_bTimed = true;
    m_readUtc = utc;
    m_nReadNs = nanosecondsSinceStart;
}

void ValueCsvWriter::OnChunkRead(const ChunkRead& event)
{
    if (m_bCallerTimes)
        return;
    m_bTimed = true;
    m_readUtc = event.utc;
    m_nReadNs = std::chrono::duration_cast<std::chrono::nanoseconds>(event.monotonic - m_start).count();
}

void ValueCsvWriter::OnValueReport(const ValueReportSeen& event)
{
    // m_bTimed stays false here, so a later report without a read gets its own time too.
    if (!m_bTimed) {
        // A report handed on without a read before it: its time is now.
        const auto now = std::chrono::steady_clock::now();
        m_readUtc = std::chrono::system_clock::now();
        m_nReadNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_start).count();
    }
    std::string rows;
    AppendValueRows(rows, *event.report, m_readUtc, m_nReadNs);
    if (m_pUnits != nullptr)
        rows = WithUnitColumns(rows, *event.report, *m_pUnits);
    // Flushed per report: tail -f and pipes see the rows at once.
    std::fwrite(rows.data(), 1, rows.size(), m_out);
    std::fflush(m_out);
}
