#include "DecodeCsv.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "ValueCsv.h"
#include "format/BlockReader.h"
#include "format/ReadTimes.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

// Rows without times: the capture alone does not say when it came.
class UntimedRows : public LineObserver {
public:
    void OnValueReport(const ValueReportSeen& event) override
    {
        for (const ValueGroup& group : event.report->groups)
            std::printf(",,%u,%u,%u,%u\n", unsigned{event.report->seqNr}, unsigned{group.channel},
                        unsigned{group.value}, unsigned{group.aux});
    }
};

// The capture's size where the file says it (a regular file), so a read
// time beyond it is known for what it is before its bytes are looked for.
std::uint64_t CaptureSize(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return UINT64_MAX;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? UINT64_MAX : static_cast<std::uint64_t>(size);
}

void Complain(const std::string& timesPath, const ReadTimesStop& stop, std::uint64_t captureSize,
              const char* consequence)
{
    std::fprintf(stderr, "velmora-cli decode: %s: %s: %s\n", timesPath.c_str(),
                 ReadTimesStopText(stop, captureSize).c_str(), consequence);
}

// The reads of `times`, each at its recorded time; what the capture holds
// behind the last of them is left out, with a note. Returns the exit status.
int DecodeTimed(const std::string& capturePath, BlockReader& capture, std::uint64_t captureSize,
                const std::string& timesPath, ReadTimesReader& times)
{
    PlainWorkerHost host;  // the texts go nowhere
    ReceiveContext context;
    context.m_pDialog = &host;
    ValueCsvWriter rows(stdout);
    context.m_pObserver = &rows;
    CString log;
    // The frame the piece begins inside of: its bytes read before the
    // piece, with no frame end among them, so no row comes of them alone.
    const std::string& carry = times.Header().carry;
    if (!carry.empty())
        ProcessReadResult(context, reinterpret_cast<const std::uint8_t*>(carry.data()),
                          static_cast<int>(carry.size()), log);
    std::optional<ReadTimesStop> shortCapture;
    std::uint64_t timedEnd = 0;
    ReadTime read;
    while (times.Next(read)) {
        std::size_t got = 0;
        const std::uint8_t* bytes = capture.Take(read.count, got);
        if (got < read.count) {
            // A capture whose size was not known beforehand (not a regular
            // file), or that shrank since: the read's bytes are not all there.
            ReadTimesStop stop = times.Stop();
            stop.fault = ReadTimesFault::PastCapture;
            stop.records -= 1;
            stop.fileOffset -= READ_TIMES_RECORD;
            stop.readEnd = read.offset + read.count;
            shortCapture = stop;
            break;
        }
        rows.SetReadTime(std::chrono::system_clock::time_point(
                             std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 std::chrono::nanoseconds(read.utcNs))),
                         read.monotonicNs);
        log.Empty();
        ProcessReadResult(context, bytes, static_cast<int>(read.count), log);
        timedEnd = read.offset + read.count;
    }
    std::fflush(stdout);
    capture.SkipToEnd();
    if (shortCapture)
        captureSize = capture.Position();
    const ReadTimesStop& stop = shortCapture ? *shortCapture : times.Stop();
    if (stop.fault != ReadTimesFault::None)
        Complain(timesPath, stop, captureSize, "the read times end there");
    // Bytes behind the last whole read (a recorder that was killed) have
    // no time: the table ends where the times do.
    const std::uint64_t untimed = capture.Position() - timedEnd;
    if (untimed > 0)
        std::fprintf(stderr, "velmora-cli decode: the last %llu bytes of %s have no read times\n",
                     static_cast<unsigned long long>(untimed), capturePath.c_str());
    if (capture.Failed()) {
        errno = capture.Error();
        return -1;
    }
    return 0;
}

}  // namespace

int DecodeCsv(const std::string& capturePath, std::FILE* captureFile, int chunk, bool forceChunk)
{
    BlockReader capture(captureFile);
    if (capturePath != "-" && !forceChunk) {
        const std::string timesPath = ReadTimesPathFor(capturePath);
        if (std::FILE* timesFile = std::fopen(timesPath.c_str(), "rb")) {
            const std::uint64_t captureSize = CaptureSize(capturePath);
            ReadTimesReader times(timesFile, captureSize);
            int status = 0;
            if (times.Valid())
                status = DecodeTimed(capturePath, capture, captureSize, timesPath, times);
            else if (times.Stop().fault != ReadTimesFault::Empty || captureSize != 0)
                // (An empty one beside an empty capture is a piece that
                // ended before its first read: nothing is missing.)
                Complain(timesPath, times.Stop(), captureSize,
                         "the time columns are empty and a frame begun before the piece is lost");
            std::fclose(timesFile);
            if (times.Valid())
                return status;
        } else if (errno != ENOENT) {
            ReadTimesStop stop;
            stop.fault = ReadTimesFault::Unreadable;
            stop.error = errno;
            Complain(timesPath, stop, 0, "the time columns are empty and a frame begun before the piece is lost");
        }
    }

    std::fputs(kValueCsvHeader, stdout);
    PlainWorkerHost host;
    ReceiveContext context;
    context.m_pDialog = &host;
    UntimedRows rows;
    context.m_pObserver = &rows;
    CString log;
    for (;;) {
        std::size_t got = 0;
        const std::uint8_t* bytes = capture.Take(static_cast<std::size_t>(chunk), got);
        if (got == 0)
            break;
        log.Empty();
        ProcessReadResult(context, bytes, static_cast<int>(got), log);
    }
    std::fflush(stdout);
    if (capture.Failed()) {
        errno = capture.Error();
        return -1;
    }
    return 0;
}
