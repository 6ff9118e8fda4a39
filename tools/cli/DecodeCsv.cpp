#include "DecodeCsv.h"

#include <chrono>
#include <cstdio>

#include "ValueCsv.h"
#include "format/ReadTimes.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

std::string ReadWhole(const std::string& path, bool& found)
{
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    found = file != nullptr;
    if (!file)
        return bytes;
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, n);
    std::fclose(file);
    return bytes;
}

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

}  // namespace

int DecodeCsv(const std::string& capturePath, const std::vector<unsigned char>& capture, int chunk,
              bool forceChunk)
{
    ReadTimesFile times;
    if (capturePath != "-" && !forceChunk) {
        bool found = false;
        const std::string bytes = ReadWhole(ReadTimesPathFor(capturePath), found);
        if (found)
            times = ParseReadTimes(bytes, capture.size());
    }

    PlainWorkerHost host;  // the texts go nowhere
    ReceiveContext context;
    context.m_pDialog = &host;
    std::size_t at = 0;
    if (times.valid) {
        ValueCsvWriter rows(stdout);
        context.m_pObserver = &rows;
        // The frame the piece begins inside of: its bytes read before the
        // piece, with no frame end among them, so no row comes of them alone.
        if (!times.header.carry.empty()) {
            CString log;
            ProcessReadResult(context, reinterpret_cast<const std::uint8_t*>(times.header.carry.data()),
                              static_cast<int>(times.header.carry.size()), log);
        }
        for (const ReadTime& read : times.reads) {
            rows.SetReadTime(std::chrono::system_clock::time_point(
                                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::nanoseconds(read.utcNs))),
                             read.monotonicNs);
            CString log;
            ProcessReadResult(context, capture.data() + read.offset, static_cast<int>(read.count), log);
            at = read.offset + read.count;
        }
        // Bytes behind the last whole read (a recorder that was killed) have
        // no time: the table ends where the times do.
        if (at < capture.size())
            std::fprintf(stderr, "velmora-cli decode: the last %zu bytes of %s have no read times\n",
                         capture.size() - at, capturePath.c_str());
        return 0;
    }

    std::fputs(kValueCsvHeader, stdout);
    UntimedRows rows;
    context.m_pObserver = &rows;
    for (; at < capture.size(); at += static_cast<std::size_t>(chunk)) {
        const std::size_t n = std::min(capture.size() - at, static_cast<std::size_t>(chunk));
        CString log;
        ProcessReadResult(context, capture.data() + at, static_cast<int>(n), log);
    }
    std::fflush(stdout);
    return 0;
}
