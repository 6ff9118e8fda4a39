#include "CaptureReports.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "format/BlockReader.h"
#include "format/ReadTimes.h"
#include "protocol/CommandFrames.h"  // FRAME_END
#include "protocol/ReceiveBuffer.h"
#include "protocol/ResponseReports.h"

namespace {

constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

// The reader's pass without its texts: each read appended to the receive
// buffer, then the frames drained in the reader's order (errors,
// successes, value reports, comments), so the same frames come out of the
// same bytes; the value reports become rows.
class ReportPass {
public:
    // Rows go on the end of the caller's vector, which must outlive the pass.
    explicit ReportPass(std::vector<ReportRecord>& rows) : m_rows(rows) {}

    void Read(const std::uint8_t* bytes, int count, double time)
    {
        m_buffer.Append(bytes, count);
        Drain(time);
    }

    // The same as Read for the timed reads of a capture, with the drains of
    // reads that cannot complete a frame left out: those reads' bytes wait
    // and go in with the next read that brings a frame end (or once a few
    // kilobytes wait). Such a drain takes no frame, it only drops junk and
    // broken frames at the front, which the next drain drops all the same;
    // a frame is taken at the read that completed it, with that read's
    // time, as the console takes it. While the buffer stays far below its
    // capacity no append drops bytes, whichever way the reads go in; nearer
    // to it (frames no one takes piling up), every read is drained as it
    // came. A day's recording has some 17 reads a report: this is most of
    // its cost.
    //
    // The reads come as runs of the capture's bytes: BeginRun with the
    // run's first byte, then Timed for each read, whose bytes follow on from
    // the read before, then EndRun (which keeps what waits).
    void BeginRun(const std::uint8_t* run, std::size_t size)
    {
        m_pWaitingFrom = run;
        m_pRunEnd = run + size;
        m_pNextEnd = NextFrameEnd(run);
    }

    void Timed(const std::uint8_t* bytes, int count, double time)
    {
        const std::uint8_t* end = bytes + count;
        // The run's next frame end, looked for once a frame, not byte by
        // byte in every read.
        if (m_pNextEnd < bytes)
            m_pNextEnd = NextFrameEnd(bytes);
        const bool ends = m_pNextEnd < end;
        const std::size_t waiting = m_waiting.size() + static_cast<std::size_t>(end - m_pWaitingFrom);
        if (static_cast<std::size_t>(m_buffer.m_nLength) + waiting > kDeferredRoom) {
            AppendWaiting(bytes);
            Drain(time);
            Read(bytes, count, time);
            m_pWaitingFrom = end;
        } else if (ends || waiting >= kMostWaiting) {
            AppendWaiting(end);
            Drain(time);
        }
    }

    void EndRun(const std::uint8_t* runEnd)
    {
        m_waiting.append(reinterpret_cast<const char*>(m_pWaitingFrom),
                         static_cast<std::size_t>(runEnd - m_pWaitingFrom));
        m_pWaitingFrom = runEnd;
    }

    // What still waits at the end goes in (it completes no frame).
    void Finish()
    {
        AppendWaiting(m_pWaitingFrom);
        Drain(kNoTime);
    }

private:
    static constexpr std::size_t kMostWaiting = 4096;
    static constexpr std::size_t kDeferredRoom = RECEIVE_CAPACITY / 2;

    const std::uint8_t* NextFrameEnd(const std::uint8_t* from) const
    {
        const void* found = std::memchr(from, FRAME_END, static_cast<std::size_t>(m_pRunEnd - from));
        return found != nullptr ? static_cast<const std::uint8_t*>(found) : m_pRunEnd;
    }

    // The bytes that wait, up to `upTo` in the current run, into the buffer.
    void AppendWaiting(const std::uint8_t* upTo)
    {
        if (!m_waiting.empty()) {
            m_buffer.Append(reinterpret_cast<const std::uint8_t*>(m_waiting.data()),
                            static_cast<int>(m_waiting.size()));
            m_waiting.clear();
        }
        if (m_pWaitingFrom != nullptr && upTo > m_pWaitingFrom)
            m_buffer.Append(m_pWaitingFrom, static_cast<int>(upTo - m_pWaitingFrom));
        m_pWaitingFrom = upTo;
    }

    // The frames in the reader's order (errors, successes, value reports,
    // comments); the value reports become rows.
    void Drain(double time)
    {
        for (const std::uint8_t type : {TYPE_ERROR, TYPE_SUCCESS, TYPE_VALUES, TYPE_COMMENT}) {
            int length = 0;
            for (;;) {
                const int result = m_buffer.ExtractFrame(type, m_frame.data(), &length);
                if (result == NO_FRAME || result < 1 || length < 1 || length > MAX_FRAME_SPAN)
                    break;
                if (type == TYPE_VALUES)
                    AddRow(m_frame.data(), length, time);
            }
        }
    }

    // The report's groups straight into its row, read as ParseValueReport
    // reads them (whole groups only, in frame order: a channel named twice
    // keeps its last), without the vector it makes for every report.
    void AddRow(const std::uint8_t* frame, int length, double time)
    {
        ReportRecord& row = m_rows.emplace_back();
        row.time = time;
        row.seq = length >= 2 ? frame[1] : 0;
        std::fill(std::begin(row.value), std::end(row.value), std::numeric_limits<double>::quiet_NaN());
        std::fill(std::begin(row.aux), std::end(row.aux), std::uint8_t{0});
        for (int j = 2; j + 3 < length; j += 4) {
            const std::uint8_t channel = frame[j];
            if (channel < SCRIPT_CHANNELS) {
                row.value[channel] = static_cast<std::uint16_t>(frame[j + 2] * 256 + frame[j + 1]);
                row.aux[channel] = frame[j + 3];
            }
        }
    }

    std::vector<ReportRecord>& m_rows;
    ReceiveBuffer m_buffer;
    // Timed: bytes of reads not drained yet, of runs before (m_waiting) and
    // of this run from m_pWaitingFrom on.
    std::string m_waiting;
    const std::uint8_t* m_pWaitingFrom = nullptr;
    const std::uint8_t* m_pRunEnd = nullptr;
    const std::uint8_t* m_pNextEnd = nullptr;  // the first FRAME_END from here on in the run, or m_pRunEnd
    std::array<std::uint8_t, MAX_FRAME_SPAN> m_frame{};
};

// UINT64_MAX stands for a path that is no regular file or whose size cannot be read, so an unknown
// size is not mistaken for an empty capture.
std::uint64_t FileSize(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return UINT64_MAX;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? UINT64_MAX : static_cast<std::uint64_t>(size);
}

// The reads of the times file, each at its time. False when the times
// could not be used at all (the capture is then read without them).
bool ReadTimed(const std::string& capturePath, std::FILE* captureFile, const std::string& timesPath,
               bool exactReads, std::vector<ReportRecord>& rows, CaptureNotes& notes)
{
    std::FILE* timesFile = std::fopen(timesPath.c_str(), "rb");
    if (timesFile == nullptr) {
        if (errno != ENOENT)
            notes.warnings.push_back(timesPath + ": " + std::strerror(errno) + ": the times are left out");
        return false;
    }
    const std::uint64_t captureSize = FileSize(capturePath);
    ReadTimesReader times(timesFile, captureSize);
    if (!times.Valid()) {
        if (times.Stop().fault != ReadTimesFault::Empty || captureSize != 0)
            notes.warnings.push_back(timesPath + ": " + ReadTimesStopText(times.Stop(), captureSize) +
                                     ": the times are left out");
        std::fclose(timesFile);
        return false;
    }
    ReportPass pass(rows);
    const std::string& carry = times.Header().carry;
    if (!carry.empty())
        pass.Read(reinterpret_cast<const std::uint8_t*>(carry.data()), static_cast<int>(carry.size()), kNoTime);
    BlockReader capture(captureFile);
    std::uint64_t timedEnd = 0;
    std::vector<ReadTime> reads(2048);
    bool shortCapture = false;
    while (const std::size_t many = times.NextMany(reads.data(), reads.size())) {
        // Runs of reads whose bytes fit one of the capture's blocks.
        for (std::size_t first = 0; first < many && !shortCapture;) {
            std::size_t last = first;
            std::size_t runBytes = 0;
            while (last < many && runBytes + reads[last].count <= BlockReader::BLOCK)
                runBytes += reads[last++].count;
            std::size_t got = 0;
            const std::uint8_t* run = capture.Take(runBytes, got);
            pass.BeginRun(run, got);
            std::size_t at = 0;
            for (std::size_t i = first; i < last; ++i) {
                const ReadTime& read = reads[i];
                if (at + read.count > got) {
                    shortCapture = true;
                    break;
                }
                const double time = static_cast<double>(read.utcNs) / 1e9;
                if (exactReads)
                    pass.Read(run + at, static_cast<int>(read.count), time);
                else
                    pass.Timed(run + at, static_cast<int>(read.count), time);
                at += read.count;
                timedEnd = read.offset + read.count;
            }
            if (!exactReads)
                pass.EndRun(run + at);
            first = last;
        }
        if (shortCapture)
            break;
    }
    if (!exactReads)
        pass.Finish();
    if (!shortCapture && times.Stop().fault != ReadTimesFault::None)
        notes.warnings.push_back(timesPath + ": " + ReadTimesStopText(times.Stop(), captureSize) +
                                 ": the read times end there");
    capture.SkipToEnd();
    if (const std::uint64_t untimed = capture.Position() - timedEnd)
        notes.warnings.push_back("the last " + std::to_string(untimed) + " bytes of " + capturePath +
                                 " have no read times: their reports are left out");
    std::fclose(timesFile);
    return true;
}

}  // namespace

bool ReadCaptureReports(const std::string& capturePath, bool useTimes, int chunk, bool exactReads,
                        std::vector<ReportRecord>& rows, CaptureNotes& notes, std::string& error)
{
    std::FILE* file = std::fopen(capturePath.c_str(), "rb");
    if (file == nullptr) {
        error = capturePath + ": " + std::strerror(errno);
        return false;
    }
    const auto fail = [&](int code) {
        error = capturePath + ": " + std::strerror(code);
        std::fclose(file);
        return false;
    };
    if (useTimes && ReadTimed(capturePath, file, ReadTimesPathFor(capturePath), exactReads, rows, notes)) {
        std::fclose(file);
        return true;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return fail(errno);
    ReportPass pass(rows);
    BlockReader capture(file);
    const std::size_t step = static_cast<std::size_t>(std::clamp(chunk, 1, 8));
    for (;;) {
        std::size_t got = 0;
        const std::uint8_t* bytes = capture.Take(step, got);
        if (got == 0)
            break;
        pass.Read(bytes, static_cast<int>(got), kNoTime);
    }
    if (capture.Failed())
        return fail(capture.Error());
    std::fclose(file);
    return true;
}

// Pass captures in empty: the check for no recording and the sort both look at the whole vector.
bool RecordingPieces(const std::string& folder, int port, std::vector<std::string>& captures, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        error = folder + ": not a folder" + (code ? ": " + code.message() : "");
        return false;
    }
    // STAMP-COM<n>.bin or STAMP-COM<n>_NNN.bin: the port is the number
    // after the last "-COM".
    std::set<int> ports;
    std::vector<std::pair<std::string, int>> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".bin" || !entry.is_regular_file(code))
            continue;
        const std::string stem = path.stem().string();
        const std::size_t at = stem.rfind("-COM");
        if (at == std::string::npos)
            continue;
        char* end = nullptr;
        // Parsing starts after the four characters of "-COM" and must stop at the end or at '_':
        // "-COM12" and "-COM12_003" both give 12, while "-COM12b" and "-COM" are passed over.
        const long number = std::strtol(stem.c_str() + at + 4, &end, 10);
        if (end == stem.c_str() + at + 4 || (*end != '\0' && *end != '_'))
            continue;
        ports.insert(static_cast<int>(number));
        found.emplace_back(path.string(), static_cast<int>(number));
    }
    if (code) {
        error = folder + ": " + code.message();
        return false;
    }
    // The set holds a port once however many pieces it has, so only different ports conflict.
    if (port == 0 && ports.size() > 1) {
        error = folder + " holds recordings of several ports (";
        for (const int number : ports)
            error += (number == *ports.begin() ? "COM" : ", COM") + std::to_string(number);
        error += "): name one with port=";
        return false;
    }
    for (const auto& [path, number] : found)
        if (port == 0 || number == port)
            captures.push_back(path);
    if (captures.empty()) {
        error = folder + " holds no recording" + (port == 0 ? "" : " of COM" + std::to_string(port)) +
                " (no STAMP-COM<n>.bin)";
        return false;
    }
    // Names begin with the piece's UTC start: in name order is in time order.
    std::sort(captures.begin(), captures.end());
    return true;
}
