// monitor --capture: the file holds exactly the bytes of the chunks read, in
// order, whatever the receive buffer later makes of them; a file that
// cannot be made or written is told by its error number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/CaptureWriter.h"
#include "sim/WireEncoder.h"
#include "support/TempDir.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using velmoratest::TempDir;

Bytes FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ChunkRead Chunk(const Bytes& bytes)
{
    return {bytes.data(), static_cast<int>(bytes.size()), std::chrono::steady_clock::now(),
            std::chrono::system_clock::now()};
}

TEST(CaptureWriter, ChunksInTheOrderRead)
{
    TempDir dir;
    const std::string path = dir.Entry("line.bin");
    {
        std::ofstream old(path, std::ios::binary);
        old << "an older capture, longer than the new one";
    }
    CaptureWriter capture;
    capture.OnChunkRead(Chunk({9, 9, 9}));  // before Open: nowhere to go
    ASSERT_TRUE(capture.Open(path));
    EXPECT_EQ(FileBytes(path), Bytes{}) << "Open empties the file";

    const std::vector<Bytes> chunks = {{0x81}, {0x46, 0x25, 0xF1}, {0, 255, 0x0D, 0x0A, 0x1A, 0x81, 0xF1, 0}};
    Bytes expected;
    for (const Bytes& chunk : chunks) {
        capture.OnChunkRead(Chunk(chunk));
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(FileBytes(path), expected) << "each chunk is in the file once it is handed on";
    }
    capture.OnChunkRead({nullptr, 0, {}, {}});
    // Other events write nothing.
    capture.OnComment({chunks[2].data(), 3});
    capture.OnBytesDropped({4, DropReason::InterruptedFrame});
    EXPECT_TRUE(capture.Close());
    EXPECT_TRUE(capture.Close()) << "a second Close is harmless";
    capture.OnChunkRead(Chunk({7}));  // after Close: nowhere to go
    EXPECT_EQ(FileBytes(path), expected);
    EXPECT_EQ(capture.Error(), 0);
}

TEST(CaptureWriter, FilesThatCannotBeMadeOrWritten)
{
    struct Case {
        const char* path;
        bool opens;
        int error;  // after Open, or after a chunk and Close
    };
    const Case cases[] = {
        {"/dev/null/line.bin", false, ENOTDIR},
        {"/nonexistent-directory-of-velmora/line.bin", false, ENOENT},
        {"/dev/full", true, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CaptureWriter capture;
        EXPECT_EQ(capture.Open(c.path), c.opens);
        if (c.opens) {
            capture.OnChunkRead(Chunk({1, 2, 3}));
            capture.OnChunkRead(Chunk({4}));
            EXPECT_FALSE(capture.Close());
        }
        EXPECT_EQ(capture.Error(), c.error);
    }
}

TEST(CaptureWriter, TheReaderPassHandsOnEveryByteRead)
{
    // Junk, stray frames and flipped bits: bytes the receive buffer drops or
    // corrects, all of which the capture keeps as they came.
    FaultRates faults;
    faults.flip = 0.3;
    faults.flip2 = 0.1;
    faults.junk = 0.5;
    faults.unknown = 0.3;
    WireEncoder encoder(5, faults);
    std::vector<WireFrame> frames;
    for (int i = 0; i < 20; ++i)
        encoder.Encode({'V', static_cast<std::uint8_t>(i), 1, 2, 3, 4, 5}, frames);
    Bytes line;
    for (const WireFrame& frame : frames)
        line.insert(line.end(), frame.bytes.begin(), frame.bytes.end());
    line.insert(line.end(), {0x81, 0x46});  // a frame that never ends

    for (int chunk : {1, 3, 8}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        TempDir dir;
        CaptureWriter capture;
        ASSERT_TRUE(capture.Open(dir.Entry("line.bin")));
        PlainWorkerHost host;
        ReceiveContext context;
        context.m_pDialog = &host;
        context.m_pObserver = &capture;
        for (std::size_t at = 0; at < line.size(); at += static_cast<std::size_t>(chunk)) {
            const int n = static_cast<int>(std::min<std::size_t>(chunk, line.size() - at));
            CString log;
            ProcessReadResult(context, line.data() + at, n, log);
            // Reads that brought nothing or failed add nothing.
            CString none;
            ProcessReadResult(context, line.data(), 0, none);
            CString failed = "Error when reading from serial port.\r\n";
            ProcessReadResult(context, line.data(), -1, failed);
        }
        EXPECT_TRUE(capture.Close());
        EXPECT_EQ(FileBytes(dir.Entry("line.bin")), line);
    }
}

}  // namespace
