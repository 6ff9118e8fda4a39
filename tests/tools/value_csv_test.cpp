// monitor --csv's rows: the time text, the rows written for the value reports
// of the typed stream, and the same rows when the reader pass itself drives
// the writer from bytes as they come off the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cli/ValueCsv.h"
#include "sim/WireEncoder.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

const std::string kHeader = "time,seconds,seq,channel,value,aux\n";

// A FILE* that writes into memory, as stdout writes into a pipe.
class MemoryFile {
public:
    MemoryFile() : m_file(::open_memstream(&m_data, &m_size)) {}
    ~MemoryFile()
    {
        std::fclose(m_file);
        std::free(m_data);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::FILE* File() { return m_file; }
    // What the writer has flushed so far (it flushes after every report).
    std::string Flushed() const { return std::string(m_data, m_size); }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = row.find(',', start)) != std::string::npos; start = end + 1)
        fields.push_back(row.substr(start, end - start));
    fields.push_back(row.substr(start));
    return fields;
}

// The instant of an IsoUtcMillis text, or nothing when it is not one.
std::optional<system_clock::time_point> InstantOf(const std::string& text)
{
    std::tm utc{};
    int millis = -1;
    char zone = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis, &zone) != 8 ||
        zone != 'Z' || text.size() != 24)
        return std::nullopt;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return system_clock::from_time_t(::timegm(&utc)) + milliseconds(millis);
}

// "seq,channel,value,aux" of every row after the header; the time columns
// are checked to be one instant per report and within [before, after].
std::vector<std::string> GroupColumns(const std::string& csv, system_clock::time_point before,
                                      system_clock::time_point after)
{
    std::vector<std::string> groups;
    const std::vector<std::string> lines = Lines(csv);
    EXPECT_FALSE(lines.empty());
    double lastSeconds = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        EXPECT_EQ(fields.size(), 6u) << lines[i];
        if (fields.size() != 6)
            continue;
        const auto when = InstantOf(fields[0]);
        EXPECT_TRUE(when.has_value()) << fields[0];
        if (when) {
            EXPECT_GE(*when, std::chrono::floor<milliseconds>(before)) << fields[0];
            EXPECT_LE(*when, after) << fields[0];
        }
        const double seconds = std::stod(fields[1]);
        EXPECT_GE(seconds, lastSeconds) << lines[i];
        EXPECT_EQ(fields[1].size() - fields[1].find('.'), 4u) << "three decimals: " << fields[1];
        lastSeconds = seconds;
        groups.push_back(fields[2] + "," + fields[3] + "," + fields[4] + "," + fields[5]);
    }
    return groups;
}

TEST(ValueCsv, IsoUtcMillisTexts)
{
    struct Case {
        long long millis;  // since 1970
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1500, "1970-01-01T00:00:01.500Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {-1000, "1969-12-31T23:59:59.000Z"},
        {-1001, "1969-12-31T23:59:58.999Z"},
        {1709210096789, "2024-02-29T12:34:56.789Z"},
        {2147483648000, "2038-01-19T03:14:08.000Z"},
        {4102444800000 - 1, "2099-12-31T23:59:59.999Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsoUtcMillis(system_clock::time_point(milliseconds(c.millis))), c.text) << c.millis;
    // Parts of a millisecond are cut off, not rounded.
    EXPECT_EQ(IsoUtcMillis(system_clock::time_point(std::chrono::microseconds(1999999))),
              "1970-01-01T00:00:01.999Z");
}

TEST(ValueCsv, OneRowPerGroupOfEachValueReport)
{
    MemoryFile out;
    const auto before = system_clock::now();
    ValueCsvWriter writer(out.File());
    EXPECT_EQ(out.Flushed(), kHeader) << "the header is there before any report";

    struct Case {
        ValueReport report;
        int partialBytes;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{7, {{0, 1000, 1}, {15, 65535, 255}}}, 0, {"7,0,1000,1", "7,15,65535,255"}},
        {{0, {}}, 0, {}},  // a report without a whole group makes no row
        {{255, {{3, 0, 0}}}, 3, {"255,3,0,0"}},  // bytes of a partial group make none
        {{8, {{200, 7, 9}, {200, 7, 9}}}, 1, {"8,200,7,9", "8,200,7,9"}},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        writer.OnValueReport({&c.report, c.partialBytes});
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        const std::vector<std::string> lines = Lines(out.Flushed());
        // Each report is flushed whole, and all its rows share one instant.
        ASSERT_EQ(lines.size(), 1 + expected.size());
        for (std::size_t i = lines.size() - c.rows.size(); i < lines.size(); ++i)
            EXPECT_EQ(Fields(lines[i])[0] + Fields(lines[i])[1],
                      Fields(lines.back())[0] + Fields(lines.back())[1]);
    }
    // Nothing but value reports becomes a row.
    const std::uint8_t bytes[] = {0x81, 0x46, 0x25, 0xF1};
    writer.OnChunkRead({bytes, 4, std::chrono::steady_clock::now(), system_clock::now()});
    writer.OnComment({bytes, 4});
    writer.OnBytesDropped({3, DropReason::BeforeFrameStart});

    const std::string csv = out.Flushed();
    EXPECT_EQ(csv.rfind(kHeader, 0), 0u);
    EXPECT_EQ(GroupColumns(csv, before, system_clock::now()), expected);
}

// Bytes as the instrument sends them: one frame per message, no faults.
std::vector<std::uint8_t> Line(const std::vector<Message>& messages)
{
    WireEncoder encoder(1, FaultRates{});
    std::vector<WireFrame> frames;
    for (const Message& message : messages)
        encoder.Encode(message, frames);
    std::vector<std::uint8_t> bytes;
    for (const WireFrame& frame : frames)
        bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.end());
    return bytes;
}

TEST(ValueCsv, RowsFromTheReaderPassWhateverTheChunks)
{
    const std::vector<Message> messages = {
        {'O', 'H'},
        {'V', 1, 0, 0xE8, 0x03, 1, 1, 0xD0, 0x07, 2},  // 1000 and 2000
        {'C', 's', 't', 'r', 'e', 'a', 'm'},
        {'V', 2, 5, 0xFF, 0xFF, 4, 6, 1},              // a group and two bytes of the next
        {'E', 'x'},
        {'V', 3},                                       // the letter and its number alone
        {'V', 4, 15, 0x34, 0x12, 3},
    };
    const std::vector<std::string> expected = {"1,0,1000,1", "1,1,2000,2", "2,5,65535,4", "4,15,4660,3"};
    const std::vector<std::uint8_t> line = Line(messages);

    for (int chunk = 1; chunk <= 8; ++chunk) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        MemoryFile out;
        const auto before = system_clock::now();
        ValueCsvWriter writer(out.File());
        PlainWorkerHost host;
        ReceiveContext context;
        context.m_pDialog = &host;
        context.m_pObserver = &writer;
        for (std::size_t at = 0; at < line.size(); at += static_cast<std::size_t>(chunk)) {
            const int n = static_cast<int>(std::min<std::size_t>(chunk, line.size() - at));
            CString log;
            ProcessReadResult(context, line.data() + at, n, log);
        }
        EXPECT_EQ(GroupColumns(out.Flushed(), before, system_clock::now()), expected);
    }
}

}  // namespace
