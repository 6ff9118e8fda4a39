// The recorder on its own: its names and rotation, and recordings made from
// the reader pass offline (no port, no threads but the recorder's own
// writer), cut into pieces in the middle of frames, so that each piece must
// decode on its own to exactly the rows it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/RecordingFiles.h"
#include "format/ReadTimes.h"
#include "recording/Recorder.h"
#include "format/ValueRows.h"
#include "support/Frames.h"
#include "support/SeededRandom.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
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
        bool tooSmall;  // refused with the reason
    };
    const RotationCase rotations[] = {
        {"hour", true, "hour", false},       {"day", true, "day", false},
        {"64k", true, "size 65536", false},  {"65536", true, "size 65536", false},
        {"100M", true, "size 104857600", false}, {"2g", true, "size 2147483648", false},
        {"1k", false, "", true},             {"65535", false, "", true},
        {"63k", false, "", true},            {"0k", false, "", true},
        {"hourly", false, "", false},        {"10MB", false, "", false},
        {"", false, "", false},              {"-5k", false, "", false},
        {"5x", false, "", false},            {"9999999999999999k", false, "", false},
        {"999999999999999G", false, "", false},
    };
    for (const RotationCase& c : rotations) {
        Rotation rotation;
        std::string why;
        EXPECT_EQ(ParseRotation(c.text, rotation, &why), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(RotationText(rotation), c.named) << c.text;
        }
        EXPECT_EQ(why == RotationTooSmallText(), c.tooSmall) << c.text << ": " << why;
    }
    EXPECT_NE(RotationTooSmallText().find("64k"), std::string::npos);

    const auto start = Utc("2026-12-31T23:59:59.999");
    EXPECT_EQ(RotationDue({RotationKind::Hour, 0}, start), Utc("2027-01-01T00:00:00.000"));
    EXPECT_EQ(RotationDue({RotationKind::Day, 0}, Utc("2026-12-16T00:00:00.000")), Utc("2026-12-17T00:00:00.000"));
    EXPECT_EQ(RotationDue({RotationKind::Hour, 0}, Utc("2026-12-16T11:00:00.000")), Utc("2026-12-16T12:00:00.000"));
    EXPECT_EQ(RotationDue({RotationKind::Size, 1 << 20}, start), system_clock::time_point::max());

    EXPECT_EQ(PieceStem(start, 9), "20261231T235959.999Z-COM9");
    EXPECT_EQ(PieceStem(start, 9, 1), "20261231T235959.999Z-COM9");
    EXPECT_EQ(PieceStem(start, 9, 2), "20261231T235959.999Z-COM9_002");
    EXPECT_EQ(PieceStem(start, 9, 999), "20261231T235959.999Z-COM9_999");
    EXPECT_EQ(PieceStem(Utc("2026-01-02T03:04:05.060"), -12), "20260102T030405.060Z-COM-12");
    // Names sort by start, and the counted ones of a millisecond in their
    // order, with every file's extension behind them.
    const std::vector<std::string> sorted = {
        PieceStem(Utc("2026-01-02T03:04:05.060"), 9) + ".bin",    PieceStem(Utc("2026-01-02T03:04:05.060"), 9) + ".csv",
        PieceStem(Utc("2026-01-02T03:04:05.060"), 9, 2) + ".bin", PieceStem(Utc("2026-01-02T03:04:05.060"), 9, 10) + ".bin",
        PieceStem(Utc("2026-01-02T03:04:05.061"), 9) + ".bin",
    };
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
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
    // 600 reports of 16 groups, about a megabyte of files: pieces of 64k and
    // 128k take a few dozen reports each.
    constexpr int REPORTS = 600;
    const Case cases[] = {
        {"from the first byte, pieces of 64k", 0, "64k", SIZE_MAX, 10},
        {"started inside a frame, pieces of 128k", 77, "128k", SIZE_MAX, 5},
        {"started inside a frame, one piece", 300, nullptr, SIZE_MAX, 1},
        {"the port opened again inside a frame", 0, nullptr, 1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeededRandom random(42);
        const Bytes line = ReportStream(REPORTS, random);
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
        EXPECT_EQ(values.size(), static_cast<std::size_t>(REPORTS - firstReport - lost) * 16);
        for (std::size_t i = 0; i < values.size() && !lost; i += 16)
            EXPECT_EQ(values[i].substr(0, values[i].find(',')), std::to_string((firstReport + i / 16) % 256));

        const nlohmann::json json = recordingtest::ReadMetadata(recorder.MetadataPath());
        ASSERT_FALSE(json.is_discarded());
        EXPECT_EQ(json["state"], "ended");
        EXPECT_EQ(json["port_name"], "COM3");
        EXPECT_EQ(json["piece_count"], stems.size());
        ASSERT_EQ(json["pieces"].size(), stems.size());
        for (std::size_t i = 0; i < stems.size(); ++i)
            EXPECT_EQ(json["pieces"][i]["csv"], stems[i] + ".csv");
    }
}

// A read at the given UTC time; the monotonic clock goes on as it does.
ChunkRead ReadAt(const std::string& bytes, system_clock::time_point utc)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
            steady_clock::now(), utc};
}

TEST(Recorder, NamesNeverRepeatNorSayAnotherStartWhenPiecesComeFasterThanTheClock)
{
    // Pieces of 64k out of reads of 4k: a piece every 16 reads. First the
    // clock stands still (many pieces begin in one millisecond), then it
    // steps back a second onto names an earlier recording took, then
    // forward onto names this one took, then on to a new millisecond.
    const auto still = Utc("2026-12-16T11:22:33.456");
    const auto back = still - seconds(1);
    const auto next = still + milliseconds(1);
    struct Run {
        system_clock::time_point utc;
        int pieces;
    };
    const Run runs[] = {{still, 5}, {back, 3}, {still, 3}, {next, 2}};
    TempDir dir;
    std::filesystem::create_directories(dir.Entry("rec"));
    for (const std::string& earlier : {PieceStem(back, 9), PieceStem(back, 9, 2)}) {
        std::FILE* file = std::fopen(dir.Entry("rec/" + earlier + ".csv").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    RecordingOptions options;
    options.directory = dir.Entry("rec");
    options.rotation = {RotationKind::Size, 64 * 1024};
    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Start(options, error)) << error;
    const std::string block(4096, '\x55');
    for (const Run& run : runs)
        for (int read = 0; read < run.pieces * 16; ++read)
            recorder.OnChunkRead(ReadAt(block, run.utc));
    ASSERT_TRUE(recorder.Stop(&error)) << error;

    // The first 16 reads fill the piece Start opened (named by the clock
    // then); every 16 reads after begin the next.
    const std::vector<std::string> expected = {
        PieceStem(still, 9),   PieceStem(still, 9, 2), PieceStem(still, 9, 3), PieceStem(still, 9, 4),
        PieceStem(back, 9, 3), PieceStem(back, 9, 4),  PieceStem(back, 9, 5),  PieceStem(still, 9, 5),
        PieceStem(still, 9, 6), PieceStem(still, 9, 7), PieceStem(next, 9),    PieceStem(next, 9, 2),
    };
    const std::vector<std::string> stems = recorder.PieceStems();
    ASSERT_EQ(stems.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(stems.begin() + 1, stems.end()), expected);
    const nlohmann::json json = recordingtest::ReadMetadata(recorder.MetadataPath());
    ASSERT_FALSE(json.is_discarded());
    ASSERT_EQ(json["pieces"].size(), stems.size());
    for (std::size_t i = 0; i < stems.size(); ++i) {
        SCOPED_TRACE(stems[i]);
        // The name's time is the piece's start: "20261216T112233.456Z" of
        // "2026-12-16T11:22:33.456Z".
        std::string named = json["pieces"][i]["start"];
        named.erase(std::remove_if(named.begin(), named.end(), [](char ch) { return ch == '-' || ch == ':'; }),
                    named.end());
        EXPECT_EQ(stems[i].substr(0, named.size() + 5), named + "-COM9");
        EXPECT_EQ(ReadFile(dir.Entry("rec/" + stems[i] + ".csv")), kValueCsvHeader) << "a rows file of its own";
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

TEST(Recorder, TheMetadataListsTheNewestPiecesAndSumsUpTheEarlierOnes)
{
    // 150 pieces of 64k: 100 listed one by one, 50 summed up.
    TempDir dir;
    RecordingOptions options;
    options.directory = dir.Entry("rec");
    options.rotation = {RotationKind::Size, 64 * 1024};
    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Start(options, error)) << error;
    const std::string block(4096, '\x55');
    // After the clock's now, which named the first piece: names sort as made.
    auto utc = system_clock::now() + hours(1);
    for (int read = 0; read < 150 * 16; ++read, utc += milliseconds(7))
        recorder.OnChunkRead(ReadAt(block, utc));
    ASSERT_TRUE(recorder.Stop(&error)) << error;

    const std::vector<std::string> onDisk = recordingtest::PieceStems(dir.Entry("rec"));
    ASSERT_EQ(onDisk.size(), 150u);
    const std::vector<std::string> newest(onDisk.end() - PIECES_LISTED, onDisk.end());
    EXPECT_EQ(recorder.PieceStems(), newest);
    const nlohmann::json json = recordingtest::ReadMetadata(recorder.MetadataPath());
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["piece_count"], 150);
    ASSERT_EQ(json["pieces"].size(), PIECES_LISTED);
    for (std::size_t i = 0; i < PIECES_LISTED; ++i)
        EXPECT_EQ(json["pieces"][i]["capture"], newest[i] + ".bin");
    const nlohmann::json& earlier = json["earlier_pieces"];
    EXPECT_EQ(earlier["count"], 50);
    EXPECT_EQ(earlier["first_capture"], onDisk.front() + ".bin");
    EXPECT_EQ(earlier["last_capture"], onDisk[49] + ".bin");
    EXPECT_EQ(earlier["end"], json["pieces"][0]["start"]) << "the next piece begins where they end";
    EXPECT_EQ(earlier["reads"], 50 * 16);
    EXPECT_EQ(earlier["capture_bytes"], 50 * 16 * 4096);
    std::uint64_t listedBytes = 0;
    for (const nlohmann::json& piece : json["pieces"])
        listedBytes += piece["capture_bytes"].get<std::uint64_t>();
    EXPECT_EQ(listedBytes + earlier["capture_bytes"].get<std::uint64_t>(), 150u * 16 * 4096);
    EXPECT_LT(velmoratest::ReadFile(recorder.MetadataPath()).size(), 40000u)
        << "the metadata stays small however many pieces there are";
}

TEST(Recorder, ARecordingThatDidNotGoAsAskedSaysFailedAndWhyAndTooSmallPiecesAreRefused)
{
    TempDir dir;
    RecordingOptions options;
    options.directory = dir.Entry("rec");
    Recorder recorder;
    std::string error;
    // Pieces below the minimum are refused, nothing is made.
    options.rotation = {RotationKind::Size, MIN_ROTATION_BYTES - 1};
    EXPECT_FALSE(recorder.Start(options, error));
    EXPECT_NE(error.find(RotationTooSmallText()), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.Entry("rec")));

    options.rotation = {RotationKind::Size, MIN_ROTATION_BYTES};
    ASSERT_TRUE(recorder.Start(options, error)) << error;
    recorder.StopFailed("COM9 did not open: Error creating file for port. No such file or directory");
    EXPECT_FALSE(recorder.IsRecording());
    const nlohmann::json json = recordingtest::ReadMetadata(recorder.MetadataPath());
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["state"], "failed");
    EXPECT_EQ(json["message"], "COM9 did not open: Error creating file for port. No such file or directory");
    EXPECT_TRUE(json["end"].is_string());
    EXPECT_TRUE(json["pieces"][0]["end"].is_string());
    // The room kept for the metadata's last version went into it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Entry("rec")))
        EXPECT_EQ(entry.path().filename().string().find(".room"), std::string::npos) << entry.path();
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
    // A byte of the line above 0x7F is its Latin-1 character.
    const std::uint8_t answer[] = {'O', 'S', 'i', 'm', 0xE9};
    recorder.OnFrameTaken({'O', answer, 5, 12, {}});
    send(setup);
    ASSERT_TRUE(recorder.Stop(&error)) << error;

    const nlohmann::json json = recordingtest::ReadMetadata(recorder.MetadataPath());
    ASSERT_FALSE(json.is_discarded());
    const nlohmann::json& commands = json["commands"];
    ASSERT_EQ(commands.size(), 3u) << json.dump(2);
    EXPECT_EQ(commands[0]["letter"], "S");
    std::string setupHex;
    for (std::uint8_t byte : setup) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02x", setupHex.empty() ? "" : " ", byte);
        setupHex += pair;
    }
    EXPECT_EQ(commands[0]["frame"], setupHex);
    EXPECT_FALSE(commands[0].contains("count"));
    EXPECT_EQ(commands[1]["letter"], "H");
    EXPECT_EQ(commands[1]["written"], 4);
    EXPECT_EQ(commands[1]["count"], 3) << "one run of three";
    EXPECT_TRUE(commands[1]["last_time"].is_string());
    EXPECT_GE(commands[1]["last_seconds"].get<double>(), commands[1]["seconds"].get<double>());
    EXPECT_EQ(commands[2]["letter"], "S");
    EXPECT_EQ(json["hello_answer"], "Sim\u00e9");
    EXPECT_EQ(json["state"], "ended");
    EXPECT_EQ(json["format"], "velmora-recording 1");
    // The keys in the order readers have known them.
    const std::string text = velmoratest::ReadFile(recorder.MetadataPath());
    std::size_t last = 0;
    for (const char* key : {"\"format\"", "\"program\"", "\"version\"", "\"port\"", "\"port_name\"", "\"device\"",
                            "\"start\"", "\"end\"", "\"state\"", "\"rotation\"", "\"commands\"", "\"hello_answer\"",
                            "\"line_health\"", "\"piece_count\"", "\"earlier_pieces\"", "\"pieces\""}) {
        const std::size_t at = text.find(std::string("\n  ") + key);
        EXPECT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST(Recorder, TheConfigurationInTheMetadataAndTheAlarmTransitionsInAFileOfTheirOwn)
{
    TempDir dir;
    std::string error;
    {
        // Without a configuration, neither: the metadata as it always was.
        Recorder recorder;
        RecordingOptions options;
        options.directory = dir.Entry("plain");
        ASSERT_TRUE(recorder.Start(options, error)) << error;
        ASSERT_TRUE(recorder.Stop(&error)) << error;
        const nlohmann::json json = recordingtest::ReadMetadata(recorder.MetadataPath());
        EXPECT_FALSE(json.contains("configuration"));
        EXPECT_FALSE(json.contains("alarm_transitions"));
        EXPECT_EQ(recorder.AlarmsPath(), "");
    }
    Recorder recorder;
    RecordingOptions options;
    options.directory = dir.Entry("rec");
    options.configuration = R"({"channels":{"3":{"unit":"kPa"}}})";
    recorder.RecordAlarms({R"({"before": true})"});  // not recording yet: nothing
    ASSERT_TRUE(recorder.Start(options, error)) << error;
    recorder.RecordAlarms({R"({"n": 1})", R"({"n": 2})"});
    // Written within the writer's period, as the rows are, and the metadata names it.
    ASSERT_TRUE(velmoratest::WaitFor([&] { return !recorder.AlarmsPath().empty(); }, seconds(3)));
    const std::string path = recorder.AlarmsPath();
    EXPECT_EQ(path, recorder.MetadataPath().substr(0, recorder.MetadataPath().size() - 5) + ".alarms.jsonl");
    ASSERT_TRUE(velmoratest::WaitFor([&] { return ReadFile(path) == "{\"n\": 1}\n{\"n\": 2}\n"; }, seconds(3)))
        << ReadFile(path);
    ASSERT_TRUE(velmoratest::WaitFor(
        [&] { return recordingtest::ReadMetadata(recorder.MetadataPath()).contains("alarm_transitions"); },
        seconds(3)));
    recorder.SetConfiguration(std::string(R"({"channels":{"4":{"unit":"V"}}})"));
    recorder.RecordAlarms({R"({"n": 3})"});
    ASSERT_TRUE(recorder.Stop(&error)) << error;
    recorder.RecordAlarms({R"({"after": true})"});  // stopped: nothing
    EXPECT_EQ(ReadFile(path), "{\"n\": 1}\n{\"n\": 2}\n{\"n\": 3}\n");

    const nlohmann::json json = recordingtest::ReadMetadata(recorder.MetadataPath());
    EXPECT_EQ(json["configuration"]["channels"]["4"]["unit"], "V") << "the one in force at the end";
    EXPECT_EQ(json["alarm_transitions"], std::filesystem::path(path).filename().string());
    // Added after the keys readers have known.
    const std::string text = ReadFile(recorder.MetadataPath());
    EXPECT_GT(text.find("\n  \"configuration\""), text.find("\n  \"pieces\""));
}

}  // namespace
