// The recorder on its own: its names and rotation, and recordings made from
// the reader pass offline (no port, no threads but the recorder's own
// writer), cut into pieces in the middle of frames, so that each piece must
// decode on its own to exactly the rows it holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/RecordingFiles.h"
#include "format/ReadTimes.h"
#include "recording/Recorder.h"
#include "format/ValueRows.h"
#include "support/Frames.h"
#include "support/SeededRandom.h"
#include "support/TempDir.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using namespace std::chrono;
using velmoratest::Bytes;
using velmoratest::SeededRandom;
using velmoratest::ReadFile;
using velmoratest::TempDir;

system_clock::time_point Utc(const char* iso)
{
    std::tm utc{};
    int millis = 0;
    std::sscanf(iso, "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                &utc.tm_min, &utc.tm_sec, &millis);
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return system_clock::from_time_t(::timegm(&utc)) + milliseconds(millis);
}

TEST(RecordingNames, RotationsStemsAndWhenAPieceEnds)
{
    struct RotationCase {
        const char* text;
        bool valid;
        std::string named;
    };
    const RotationCase rotations[] = {
        {"hour", true, "hour"},     {"day", true, "day"},           {"1k", true, "size 1024"},
        {"100M", true, "size 104857600"}, {"2g", true, "size 2147483648"}, {"4096", true, "size 4096"},
        {"1023", false, ""},        {"0k", false, ""},              {"hourly", false, ""},
        {"10MB", false, ""},        {"", false, ""},                {"-5k", false, ""},
        {"5x", false, ""},          {"9999999999999999k", false, ""},
    };
    for (const RotationCase& c : rotations) {
        Rotation rotation;
        EXPECT_EQ(ParseRotation(c.text, rotation), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(RotationText(rotation), c.named) << c.text;
        }
    }

    const auto start = Utc("2026-12-31T23:59:59.999");
    EXPECT_EQ(RotationDue({RotationKind::Hour, 0}, start), Utc("2027-01-01T00:00:00.000"));
    EXPECT_EQ(RotationDue({RotationKind::Day, 0}, Utc("2026-12-16T00:00:00.000")), Utc("2026-12-17T00:00:00.000"));
    EXPECT_EQ(RotationDue({RotationKind::Hour, 0}, Utc("2026-12-16T11:00:00.000")), Utc("2026-12-16T12:00:00.000"));
    EXPECT_EQ(RotationDue({RotationKind::Size, 4096}, start), system_clock::time_point::max());

    EXPECT_EQ(PieceStem(start, 9), "20261231T235959.999Z-COM9");
    EXPECT_EQ(PieceStem(Utc("2026-01-02T03:04:05.060"), -12), "20260102T030405.060Z-COM-12");
    // Names sort by time.
    EXPECT_LT(PieceStem(Utc("2026-01-02T03:04:05.060"), 9), PieceStem(Utc("2026-01-02T03:04:05.061"), 9));
}

// A stream of value reports (16 groups each) with junk between some of them.
Bytes ReportStream(int reports, SeededRandom& random)
{
    Bytes line;
    for (int r = 0; r < reports; ++r) {
        if (random.Chance(0.3))
            for (int j = random.Between(1, 6); j > 0; --j)
                line.push_back(random.NonMarker());
        Bytes message = {'V', static_cast<std::uint8_t>(r)};
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            const int value = 1000 + 2000 * channel + random.Between(-5, 5);
            message.insert(message.end(), {channel, static_cast<std::uint8_t>(value & 0xFF),
                                           static_cast<std::uint8_t>(value >> 8), 1});
        }
        velmoratest::AppendFrame(line, message);
    }
    return line;
}

// Hands line to the reader pass in reads of 1..8 bytes; before the read at
// startAt, starts the recorder; before the read at reopenAt, the port is
// opened again as far as the reader can tell (it empties its buffer).
void Feed(const Bytes& line, Recorder& recorder, const RecordingOptions& options, std::size_t startAt,
          SeededRandom& random, std::size_t reopenAt = SIZE_MAX)
{
    PlainWorkerHost host;
    ReceiveContext context;
    context.m_pDialog = &host;
    context.m_pObserver = &recorder;
    for (std::size_t at = 0; at < line.size();) {
        if (at >= startAt && !recorder.IsRecording()) {
            std::string error;
            ASSERT_TRUE(recorder.Start(options, error)) << error;
        }
        const std::size_t n = std::min<std::size_t>(random.Between(1, 8), line.size() - at);
        if (at >= reopenAt && context.m_nOpenCountAtRead == 0)
            context.m_nOpenCountAtRead = 1;
        CString log;
        ProcessReadResult(context, line.data() + at, static_cast<int>(n), log);
        at += n;
    }
}

// A piece decoded on its own as velmora-cli decode --csv decodes it: the
// carry, then every read at its recorded time.
std::string DecodePiece(const std::string& base)
{
    const std::string capture = ReadFile(base + ".bin");
    const ReadTimesFile times = ParseReadTimes(ReadFile(base + ".times"), capture.size());
    struct Rows : LineObserver {
        std::string csv = kValueCsvHeader;
        system_clock::time_point utc;
        std::int64_t ns = 0;
        void OnValueReport(const ValueReportSeen& event) override { AppendValueRows(csv, *event.report, utc, ns); }
    } rows;
    PlainWorkerHost host;
    ReceiveContext context;
    context.m_pDialog = &host;
    context.m_pObserver = &rows;
    CString log;
    if (!times.header.carry.empty())
        ProcessReadResult(context, reinterpret_cast<const std::uint8_t*>(times.header.carry.data()),
                          static_cast<int>(times.header.carry.size()), log);
    for (const ReadTime& read : times.reads) {
        rows.utc = system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(read.utcNs)));
        rows.ns = read.monotonicNs;
        ProcessReadResult(context, reinterpret_cast<const std::uint8_t*>(capture.data()) + read.offset,
                          static_cast<int>(read.count), log);
    }
    EXPECT_EQ(times.reads.empty() ? 0 : times.reads.back().offset + times.reads.back().count, capture.size());
    return rows.csv;
}

TEST(Recorder, PiecesCutInsideFramesEachDecodeToTheRowsTheyHold)
{
    struct Case {
        const char* name;
        std::size_t startAt;  // the recording starts before the read at this byte
        const char* rotate;
        std::size_t reopenAt;
        std::size_t pieces;   // at least
    };
    // 60 reports of 16 groups; pieces of 1k and 2k take a few reports each.
    const Case cases[] = {
        {"from the first byte, pieces of 1k", 0, "1k", SIZE_MAX, 5},
        {"started inside a frame, pieces of 2k", 77, "2k", SIZE_MAX, 5},
        {"started inside a frame, one piece", 300, nullptr, SIZE_MAX, 1},
        {"the port opened again inside a frame", 0, nullptr, 1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeededRandom random(42);
        const Bytes line = ReportStream(60, random);
        TempDir dir;
        RecordingOptions options;
        options.directory = dir.Entry("rec");
        options.portNumber = 3;
        options.version = "test";
        if (c.rotate) {
            ASSERT_TRUE(ParseRotation(c.rotate, options.rotation));
        }
        Recorder recorder;
        Feed(line, recorder, options, c.startAt, random, c.reopenAt);
        std::string error;
        ASSERT_TRUE(recorder.Stop(&error)) << error;

        const std::vector<std::string> stems = recordingtest::PieceStems(dir.Entry("rec"));
        EXPECT_EQ(stems, recorder.PieceStems());
        EXPECT_GE(stems.size(), c.pieces);
        std::vector<std::string> values;
        for (const std::string& stem : stems) {
            SCOPED_TRACE(stem);
            const std::string base = dir.Entry("rec") + "/" + stem;
            const std::string csv = ReadFile(base + ".csv");
            EXPECT_EQ(DecodePiece(base), csv);
            const std::vector<std::string> piece = recordingtest::ValueColumns(csv);
            values.insert(values.end(), piece.begin(), piece.end());
        }
        // Reports taken before the recording began are not in it; the frame
        // it begins inside of is (byte 77 is inside the first frame, byte
        // 300 inside the third), carried into the first piece.
        // The port opened again inside a frame: that frame is lost, live
        // and decoded alike.
        const int firstReport = c.startAt == 0 ? 0 : c.startAt == 77 ? 0 : 2;
        const int lost = c.reopenAt == SIZE_MAX ? 0 : 1;
        ASSERT_EQ(values.size() % 16, 0u);
        EXPECT_EQ(values.size(), static_cast<std::size_t>(60 - firstReport - lost) * 16);
        for (std::size_t i = 0; i < values.size() && !lost; i += 16)
            EXPECT_EQ(values[i].substr(0, values[i].find(',')), std::to_string(firstReport + i / 16));

        const std::string json = ReadFile(recorder.MetadataPath());
        EXPECT_TRUE(recordingtest::JsonCheck::Valid(json)) << json;
        EXPECT_NE(json.find("\"state\": \"ended\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"port_name\": \"COM3\""), std::string::npos) << json;
        for (const std::string& stem : stems)
            EXPECT_NE(json.find("\"csv\": \"" + stem + ".csv\""), std::string::npos) << stem;
    }
}

TEST(Recorder, StartAndStopAtAnyTimeAndAFolderThatCannotBeMade)
{
    TempDir dir;
    Recorder recorder;
    EXPECT_TRUE(recorder.Stop()) << "stopping a recorder that never started is nothing";
    EXPECT_FALSE(recorder.IsRecording());

    {
        std::FILE* file = std::fopen(dir.Entry("plain").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    RecordingOptions options;
    options.directory = dir.Entry("plain") + "/sub";
    std::string error;
    EXPECT_FALSE(recorder.Start(options, error));
    EXPECT_NE(error.find("cannot create the folder " + dir.Entry("plain") + "/sub"), std::string::npos) << error;
    EXPECT_FALSE(recorder.IsRecording());

    // Twice into one folder: two recordings side by side.
    options.directory = dir.Entry("twice");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(recorder.Start(options, error)) << error;
        EXPECT_TRUE(recorder.IsRecording());
        EXPECT_TRUE(recorder.Stop());
        EXPECT_FALSE(recorder.IsRecording());
    }
    EXPECT_EQ(recordingtest::MetadataFiles(dir.Entry("twice")).size(), 2u);
    EXPECT_EQ(recordingtest::PieceStems(dir.Entry("twice")).size(), 2u);
}

TEST(Recorder, CommandsAndTheAnswerToHelloInTheMetadataARepeatedFrameAsOneRun)
{
    TempDir dir;
    Recorder recorder;
    RecordingOptions options;
    options.directory = dir.Entry("rec");
    std::string error;
    ASSERT_TRUE(recorder.Start(options, error)) << error;
    const Bytes hello = velmoratest::EncodeFrame({'H'});
    const Bytes setup = velmoratest::EncodeFrame({'S', 4});
    const auto send = [&](const Bytes& frame) {
        recorder.OnFrameSent({frame.data(), static_cast<int>(frame.size()), static_cast<int>(frame.size()),
                              steady_clock::now(), system_clock::now()});
    };
    send(setup);
    for (int i = 0; i < 3; ++i)  // the periodic Hello
        send(hello);
    const std::uint8_t answer[] = {'O', 'S', 'i', 'm'};
    recorder.OnFrameTaken({'O', answer, 4, 10, {}});
    send(setup);
    ASSERT_TRUE(recorder.Stop(&error)) << error;

    const std::string json = ReadFile(recorder.MetadataPath());
    EXPECT_TRUE(recordingtest::JsonCheck::Valid(json)) << json;
    const std::size_t first = json.find("\"letter\": \"S\"");
    const std::size_t run = json.find("\"letter\": \"H\"");
    const std::size_t last = json.rfind("\"letter\": \"S\"");
    EXPECT_TRUE(first < run && run < last && last != first) << json;
    EXPECT_NE(json.find("\"written\": 4, \"count\": 3, \"last_time\": "), std::string::npos) << json;
    EXPECT_EQ(json.find("\"count\": 3", run + 1), json.rfind("\"count\": 3")) << "one run of three";
    EXPECT_NE(json.find("\"hello_answer\": \"Sim\""), std::string::npos) << json;
}

}  // namespace
