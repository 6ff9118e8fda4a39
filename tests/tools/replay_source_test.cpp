// What velmora-sim --replay plays: the steps of a capture read with its read
// times, as they are and damaged. Every byte of the capture is played once,
// in order, timed where the read times are good and at the pace of a
// 57600-baud line behind them; what is wrong with them, and what the
// replay does instead, is said.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/ReadTimes.h"
#include "sim/Replay.h"
#include "support/TempDir.h"

namespace {

using velmoratest::TempDir;

void Write(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

constexpr std::int64_t STEP_NS = 8 * 10 * 1000000000LL / 57600;

TEST(ReplaySource, EveryByteOnceTimedWhereTheReadTimesAreGoodAndTheDamageSaid)
{
    std::string capture;
    for (int i = 0; i < 100; ++i)
        capture += static_cast<char>(i);
    const std::string carry("\x81\x11\x22", 3);
    std::string header;
    AppendReadTimesHeader(header, {5, 1, carry});
    std::string times = header;
    // Reads of 10 bytes, 1 ms apart, from 7 ms on.
    for (std::uint64_t at = 0; at < 100; at += 10)
        AppendReadTime(times, {at, 10, 7000000 + static_cast<std::int64_t>(at) * 100000, 0});
    const std::size_t fourReads = header.size() + 4 * READ_TIMES_RECORD;
    std::string badMagic = times;
    badMagic[0] = 'Q';

    struct Case {
        const char* name;
        std::string times;      // "-": no read times beside the capture
        std::size_t timedReads; // then the rest in reads of 8
        bool carried;
        const char* timing;
        const char* problem;    // in Problem(), "" for none
    };
    const Case cases[] = {
        {"as recorded", times, 10, true, "recorded timing", ""},
        {"no read times", "-", 0, false, "no read times: 57600 baud", ""},
        {"bad magic", badMagic, 0, false, "read times unusable: 57600 baud",
         "not a read-times file (bad magic): the capture is played at the pace of a 57600-baud line and a "
         "frame begun before the piece is lost"},
        {"cut after four reads", times.substr(0, fourReads + 5), 4, true,
         "recorded timing, then 57600 baud for the last 60 bytes",
         "ends inside record 5 (byte 163), 5 of its 32 bytes: the read times end there: the last 60 bytes are "
         "played at the pace of a 57600-baud line"},
        {"zeros from the first read", header + std::string(64, '\0'), 0, true, "no good read time: 57600 baud",
         "record 1 (byte 35) does not pass its check"},
    };
    TempDir dir;
    const std::string path = dir.Entry("x.bin");
    Write(path, capture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.Entry("x.times"));
        if (std::string(c.times) != "-")
            Write(dir.Entry("x.times"), c.times);
        ReplaySource source;
        std::string error;
        ASSERT_TRUE(source.Open(path, [] { return false; }, error)) << error;
        EXPECT_EQ(source.Timing(), c.timing);
        if (*c.problem == '\0')
            EXPECT_EQ(source.Problem(), "");
        else
            EXPECT_NE(source.Problem().find(std::string("x.times: ") + c.problem), std::string::npos)
                << source.Problem();

        std::vector<ReplayStep> steps;
        ReplayStep step;
        while (source.Next(step))
            steps.push_back(step);
        EXPECT_TRUE(source.Error().empty());
        EXPECT_EQ(steps.size(), source.Steps());
        std::string played;
        for (const ReplayStep& s : steps)
            played += s.bytes;
        EXPECT_EQ(played, (c.carried ? carry : std::string()) + capture);
        std::size_t at = 0;
        if (c.carried) {
            EXPECT_EQ(steps[at].bytes, carry);
            EXPECT_EQ(steps[at++].atNs, 0);
        }
        for (std::size_t read = 0; read < c.timedReads; ++read, ++at) {
            EXPECT_EQ(steps[at].bytes.size(), 10u);
            EXPECT_EQ(steps[at].atNs, static_cast<std::int64_t>(read) * 1000000) << "from the first read on";
        }
        for (; at < steps.size(); ++at) {
            EXPECT_LE(steps[at].bytes.size(), 8u);
            EXPECT_EQ(steps[at].atNs, at == 0 ? 0 : steps[at - 1].atNs + STEP_NS);
        }
    }
}

TEST(ReplaySource, ACaptureWithoutAnEndIsRefusedAndALookThroughEndsOnRequest)
{
    TempDir dir;
    ASSERT_EQ(::symlink("/dev/zero", dir.Entry("zero.bin").c_str()), 0);
    ReplaySource zero;
    std::string error;
    EXPECT_FALSE(zero.Open(dir.Entry("zero.bin"), [] { return false; }, error));
    EXPECT_EQ(error, "cannot replay " + dir.Entry("zero.bin") + ": not a regular file");

    ReplaySource missing;
    EXPECT_FALSE(missing.Open(dir.Entry("none.bin"), [] { return false; }, error));
    EXPECT_NE(error.find("cannot read " + dir.Entry("none.bin") + ": No such file"), std::string::npos) << error;

    // Read times longer than the look-through goes between two questions:
    // a yes ends it, with no error.
    std::string capture(200000, '\x55');
    std::string times;
    AppendReadTimesHeader(times, {0, 0, {}});
    for (std::uint64_t at = 0; at < capture.size(); at += 2)
        AppendReadTime(times, {at, 2, static_cast<std::int64_t>(at), 0});
    Write(dir.Entry("long.bin"), capture);
    Write(dir.Entry("long.times"), times);
    int asked = 0;
    ReplaySource stopped;
    error.clear();
    EXPECT_FALSE(stopped.Open(dir.Entry("long.bin"), [&asked] { return ++asked > 0; }, error));
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(asked, 1);
}

}  // namespace
