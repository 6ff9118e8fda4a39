// Recording against velmora-sim: velmora-cli record keeps every value report
// once, in pieces that each decode to the very table they hold (the
// decode-equals-live guarantee, with faults on the line and without); a
// replayed recording recorded again gives the same values; a full disk and
// a kill -9 at a random moment leave whole files; and the console's
// commands and the instrument's answer to Hello reach the metadata.
//
// VELMORA_RECORD_KILLS sets how many recorders the kill soak kills (default
// 24, each after 0.2 to 1.6 s).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "e2e/CliSupport.h"
#include "e2e/FrameRecord.h"
#include "e2e/RecordingFiles.h"
#include "platform/Locks.h"
#include "recording/Recorder.h"
#include "support/WaitFor.h"

using namespace e2e;
using namespace recordingtest;

namespace {

// "seq,channel,value,aux" of every value group the simulator wrote.
std::vector<std::string> SentGroups(const std::string& recordPath)
{
    // A value message is 'V', the sequence number, then four bytes per group: channel, low byte,
    // high byte, aux. The bytes 'V', 5, 3, 0x10, 1, 7 give "5,3,272,7", as 16 + 256 * 1 is 272.
    // The loop's bound drops an incomplete group at the end.
    std::vector<std::string> groups;
    RecordTail record(recordPath);
    for (const RecordedFrame& frame : record.ReadNew()) {
        const std::vector<std::uint8_t>& m = frame.message;
        if (m.empty() || m[0] != 'V')
            continue;
        for (std::size_t j = 2; j + 3 < m.size(); j += 4)
            groups.push_back(std::to_string(m[1]) + "," + std::to_string(m[j]) + "," +
                             std::to_string(m[j + 1] + 256 * m[j + 2]) + "," + std::to_string(m[j + 3]));
    }
    return groups;
}

// Seconds since 1970 of a row's time field.
double RowSeconds(const std::string& row)
{
    // "2026-12-16T11:22:33.456Z" gives tm_year 126 and tm_mon 11, as tm counts years from 1900 and
    // months from 0. timegm reads the fields as UTC, where mktime would shift them by the local
    // time zone. A text without all seven numbers gives -1, which never wins against the soak's
    // starting value of 0.
    std::tm utc{};
    int millis = 0;
    if (std::sscanf(row.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis) != 7)
        return -1;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<double>(::timegm(&utc)) + millis / 1000.0;
}

// "81 ... f1": the hex the metadata shows of a command's frame.
std::string EncodeFrameHex(std::uint8_t letter, const Bytes& parameters)
{
    // Frames the letter and its parameters with EncodeFrame and prints two hex digits per byte,
    // with a space before each but the first. A frame of n bytes thus gives 3n - 1 characters,
    // from which the Hello test gets the byte count back.
    Bytes message(1, letter);
    for (std::uint8_t parameter : parameters)
        message.push_back(parameter);
    std::string hex;
    for (std::uint8_t byte : EncodeFrame(message)) {
        // Room for the space, two digits and the terminating zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02x", hex.empty() ? "" : " ", byte);
        hex += pair;
    }
    return hex;
}

double WallSeconds()
{
    // The system clock, because the result is compared with the times in the rows; a steady clock
    // has another starting point.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The rows of every piece of dir, in order, and a check of each piece: rows
// whole, and decode --csv of its capture gives its table byte for byte.
std::string CheckPiecesAndJoinRows(const std::string& dir)
{
    // Uses EXPECT throughout, since gtest's ASSERT macros cannot return from a function with a
    // result; a bad piece is reported and the others are still checked.
    std::string rows;
    for (const std::string& stem : PieceStems(dir)) {
        SCOPED_TRACE(stem);
        const std::string csv = ReadFile(dir + "/" + stem + ".csv");
        const RunResult decoded = Cli({"decode", "--csv", dir + "/" + stem + ".bin"});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_EQ(decoded.out, csv) << "the capture decoded with its read times is the live table";
        const std::vector<std::string> lines = Lines(csv);
        EXPECT_FALSE(lines.empty());
        // Starts at 1 to leave out each piece's header. An empty table has no lines, so it fails
        // the check above and skips the loop.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_TRUE(IsWholeRow(lines[i])) << lines[i];
            rows += lines[i] + "\n";
        }
    }
    // One header line takes the place of those left out, so the joined text has the shape of a
    // single table, as ValueColumns also gets it straight from a .csv file.
    return "header\n" + rows;
}

// Compares three accounts of one stream: the simulator's own record of what it sent, the tables
// written live, and the tables decoded from the captures.
TEST(CliRecordTest, EveryReportOnceAndEachPieceDecodesToItsTable)
{
    // Options and the duration are kept as text because they go straight onto the command lines.
    struct Case {
        const char* name;
        int reports;
        std::vector<std::string> faults;
        std::vector<std::string> rotate;
        const char* seconds;
    };
    // Pieces of 64k take some 50 reports each (values, capture and read
    // times together); the chunked line is the slow one.
    const Case cases[] = {
        {"clean line, one piece", 40, {}, {}, "3"},
        {"clean line, pieces of 64k", 240, {}, {"--rotate", "64k"}, "3"},
        {"flips, junk, unknown frames, chunks, pieces of 64k", 240,
         {"--flip", "0.05", "--junk", "0.2", "--unknown", "0.1", "--chunks"},
         {"--rotate", "64k"}, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string record = dir.Entry("sim.jsonl");
        // The fixed seed keeps the simulator's random choices the same from run to run. Streaming
        // begins only when the recorder opens the line, so no report is sent before someone is
        // there to read it.
        std::vector<std::string> options = {"--seed", "17", "--count", std::to_string(c.reports), "--rate",
                                            c.rotate.empty() ? "40" : "0", "--stream-at-start", "--record", record};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        Simulator sim(options);
        ASSERT_TRUE(sim.Listening());
        std::vector<std::string> args = {"record", "--port", "9", "--dir", dir.Entry("rec"), "--seconds", c.seconds};
        args.insert(args.end(), c.rotate.begin(), c.rotate.end());
        const RunResult result = Cli(args, sim.PortsEnvironment());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The record is read only after the simulator has stopped, when nothing is added to it any
        // more.
        sim.Stop();

        const std::vector<std::string> stems = PieceStems(dir.Entry("rec"));
        if (c.rotate.empty())
            EXPECT_EQ(stems.size(), 1u);
        else
            EXPECT_GE(stems.size(), 3u) << "240 reports of 16 groups fill several pieces of 64k";
        for (const std::string& stem : stems)
            EXPECT_TRUE(Contains(stem, "Z-COM9")) << stem;

        const std::vector<std::string> sent = SentGroups(record);
        // Each report carries 16 groups, so 240 reports make 3840 rows. Checking the count first
        // keeps a simulator that did not finish from passing as a shorter but equal list.
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.reports) * 16u);
        // The rows are joined across pieces before the comparison, so a report lost or doubled at
        // a rotation shows up here even when each piece agrees with its own capture.
        EXPECT_EQ(ValueColumns(CheckPiecesAndJoinRows(dir.Entry("rec"))), sent)
            << "every report the simulator sent, once, in order";

        // However many pieces there are, the recording has one metadata file, named after its
        // first piece.
        const std::vector<std::string> metadata = MetadataFiles(dir.Entry("rec"));
        ASSERT_EQ(metadata.size(), 1u);
        EXPECT_EQ(metadata[0], dir.Entry("rec") + "/" + stems.front() + ".json");
        const nlohmann::json json = ReadMetadata(metadata[0]);
        ASSERT_FALSE(json.is_discarded()) << ReadFile(metadata[0]);
        EXPECT_EQ(json["program"], "velmora-cli");
        EXPECT_EQ(json["port"], 9);
        EXPECT_EQ(json["state"], "ended");
        EXPECT_EQ(json["device"], sim.EntryPath());
        EXPECT_TRUE(json["line_health"]["total"]["bytes_read"].is_number()) << json.dump(2);
        ASSERT_EQ(json["pieces"].size(), stems.size());
        for (std::size_t i = 0; i < stems.size(); ++i)
            EXPECT_EQ(json["pieces"][i]["capture"], stems[i] + ".bin");
    }
}

TEST(CliRecordTest, AReplayedRecordingRecordedAgainGivesTheSameValues)
{
    TempDir dir;
    {
        // This scope ends the first simulator before the replays start; from here on only the
        // files of the first recording are used.
        Simulator sim({"--seed", "8", "--count", "30", "--rate", "40", "--stream-at-start", "--flip", "0.05",
                       "--junk", "0.2", "--unknown", "0.1", "--chunks"});
        const RunResult result =
            Cli({"record", "--port", "9", "--dir", dir.Entry("first"), "--seconds", "3"}, sim.PortsEnvironment());
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    const std::vector<std::string> first = PieceStems(dir.Entry("first"));
    ASSERT_EQ(first.size(), 1u);
    const std::string firstCsv = ReadFile(dir.Entry("first") + "/" + first[0] + ".csv");
    // 480 rows in spite of the faults. Without this check two equally incomplete tables would
    // compare equal below.
    ASSERT_EQ(ValueColumns(firstCsv).size(), 30u * 16u) << firstCsv;

    for (const char* speed : {"0", "3"}) {
        SCOPED_TRACE(std::string("--speed ") + speed);
        const std::string again = dir.Entry(std::string("again-") + speed);
        // The replay is served as COM11, which the recorder is told to open.
        Simulator replay({"--replay", dir.Entry("first") + "/" + first[0] + ".bin", "--speed", speed}, 11);
        ASSERT_TRUE(replay.Listening()) << replay.Child().Err();
        // Runs beside the test instead of through Cli, which would return only at the end, since
        // the simulator's output has to be followed meanwhile.
        Process recorder({kCli, "record", "--port", "11", "--dir", again, "--seconds", "5"},
                         replay.PortsEnvironment());
        bool done = false;
        // Up to ten reads of at most a second each; a second without a line only uses up a turn.
        for (int i = 0; i < 10 && !done; ++i)
            if (const auto line = replay.Child().ReadLine(1s))
                done = Contains(*line, "replay done");
        EXPECT_TRUE(done) << replay.Child().Out();
        std::this_thread::sleep_for(400ms);  // the console reads the last bytes
        recorder.Signal(SIGTERM);
        // An orderly end is expected, with exit code 0, and the tables are read only after it.
        EXPECT_EQ(recorder.Wait(5s), 0) << recorder.Err();

        const std::vector<std::string> stems = PieceStems(again);
        ASSERT_EQ(stems.size(), 1u);
        const std::string csv = ReadFile(again + "/" + stems[0] + ".csv");
        // Only the value columns can agree: the second recording has read times of its own.
        EXPECT_EQ(ValueColumns(csv), ValueColumns(firstCsv));
    }
}

TEST(CliRecordTest, AReplayWithUnusableReadTimesSaysSoPlaysTheCaptureAndEndsAtOnceOnASignal)
{
    // Two megabytes of value reports whose read times are a link to
    // /dev/zero: the replay says what it does instead of recorded timing,
    // plays the capture as fast as the line takes it, and a signal ends it
    // in the middle of that.
    TempDir dir;
    Bytes capture;
    // The sequence number is one byte and wraps after 255. The value's high byte is 0x10 and its
    // low byte follows r, so report 300 has the low byte 44 and the value 4096 + 44 = 4140 on all
    // 16 channels.
    for (int r = 0; capture.size() < 2000000; ++r) {
        Bytes message = {'V', static_cast<std::uint8_t>(r)};
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            message.insert(message.end(), {channel, static_cast<std::uint8_t>(r), 0x10, 1});
        velmoratest::AppendFrame(capture, message);
    }
    WriteFile(dir.Entry("x.bin"), capture);
    // /dev/zero never ends, so a replay that read the whole file before judging it would hang
    // here; it has to give up on the first bytes.
    std::filesystem::create_symlink("/dev/zero", dir.Entry("x.times"));
    Simulator replay({"--replay", dir.Entry("x.bin"), "--speed", "0"}, 11);
    ASSERT_TRUE(replay.Listening()) << replay.Child().Err();
    // The replay needs a reader at the other end, both to start and to keep the pseudo-terminal
    // from filling up.
    Process monitor({kCli, "monitor", "--port", "11", "--csv", "--seconds", "20"}, replay.PortsEnvironment());
    std::optional<std::string> line;
    // Other lines may come first. A read that times out empties the optional, so the loop goes on
    // until the wanted line or the tenth try.
    for (int i = 0; i < 10 && !(line && Contains(*line, "replaying")); ++i)
        line = replay.Child().ReadLine(1s);
    ASSERT_TRUE(line && Contains(*line, "replaying")) << replay.Child().Out();
    // Without usable times the capture is played in reads of 8 bytes, rounded up: 2000010 bytes
    // would make 250002 reads, the last one of 2 bytes.
    EXPECT_TRUE(Contains(*line, "(" + std::to_string((capture.size() + 7) / 8) +
                                    " reads, read times unusable: 57600 baud)"))
        << *line;
    // The console reads a row or two before the signal comes.
    int rows = 0;
    // At most 50 waits of 200 ms. Three rows show that the capture is really being played when the
    // signal arrives.
    for (int i = 0; i < 50 && rows < 3; ++i)
        rows += monitor.ReadLine(200ms) ? 1 : 0;
    ASSERT_EQ(rows, 3) << monitor.Err();
    // Taken before the signal is sent, so the second allowed below covers the whole way to the
    // exit.
    const auto signalled = Clock::now();
    replay.Child().Signal(SIGTERM);
    EXPECT_EQ(replay.Child().Wait(5s), 0);
    EXPECT_LT(Clock::now() - signalled, 1s) << "the replay ends at once";
    EXPECT_TRUE(Contains(replay.Child().Err(), dir.Entry("x.times") +
                                                   ": not a read-times file (bad magic): the capture is played at "
                                                   "the pace of a 57600-baud line"))
        << replay.Child().Err();
    EXPECT_FALSE(Contains(replay.Child().Out(), "replay done")) << "2 MB take longer than that";
    monitor.Signal(SIGTERM);
    monitor.Wait(5s);
}

TEST(CliRecordTest, AFullDiskStopsTheRecordingAndWhatWasWrittenStaysWhole)
{
    TempDir dir;
    // An endless stream, with no --count, so that the recording can end only by its failure or by
    // its time limit.
    Simulator sim({"--rate", "0", "--baud", "57600", "--stream-at-start", "--flip", "0.02"});
    ASSERT_TRUE(sim.Listening());
    // A file-size limit of 64 blocks of 512 bytes stands in for a full disk:
    // the writes that pass it fail as a full disk's do.
    const std::string command = "ulimit -f 64; exec '" + kCli + "' record --port 9 --dir '" +
                                dir.Entry("rec") + "' --seconds 20";
    const auto start = Clock::now();
    // The shell sets the limit and then becomes the recorder through exec, so the exit code is the
    // recorder's own. The limit is 64 * 512 = 32768 bytes for each file, not for all of them
    // together.
    const RunResult result = RunProgram({"/bin/sh", "-c", command}, sim.PortsEnvironment());
    // Well below the 20 seconds asked for, so an end by the time limit cannot pass as an end by
    // the failure.
    EXPECT_LT(Clock::now() - start, 15s) << "the recording ends at the failure";
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(Contains(result.err, "recording stopped: cannot write " + dir.Entry("rec") + "/")) << result.err;
    // The system's text for EFBIG, the error of a write beyond the file-size limit.
    EXPECT_TRUE(Contains(result.err, "File too large")) << result.err;

    const std::vector<std::string> stems = PieceStems(dir.Entry("rec"));
    ASSERT_EQ(stems.size(), 1u);
    const std::string base = dir.Entry("rec") + "/" + stems[0];
    const std::string capture = ReadFile(base + ".bin");
    // The capture's size goes in as well, so that the read times can be judged against the bytes
    // they describe.
    const ReadTimesFile times = ParseReadTimes(ReadFile(base + ".times"), capture.size());
    ASSERT_TRUE(times.valid);
    ASSERT_FALSE(times.reads.empty());
    EXPECT_EQ(times.ignoredBytes, 0u) << "no torn read time";
    // With a last read of 8 bytes at offset 4000, the capture must be 4008 bytes long. A longer
    // one would hold bytes without a read time, a shorter one would lack bytes that have one.
    EXPECT_EQ(times.reads.back().offset + times.reads.back().count, capture.size())
        << "the capture and its read times end at the same read";
    CheckPiecesAndJoinRows(dir.Entry("rec"));
    const nlohmann::json json = ReadMetadata(MetadataFiles(dir.Entry("rec")).at(0));
    ASSERT_FALSE(json.is_discarded());
    // The limit counts per file, so the small metadata file can still take the final state after
    // another file has reached it.
    EXPECT_EQ(json["state"], "failed");
    EXPECT_TRUE(Contains(json["message"].get<std::string>(), "File too large")) << json.dump(2);
}

TEST(CliRecordTest, ARecordingThatDidNotGoAsAskedSaysFailedAndWhy)
{
    struct Case {
        const char* name;
        const char* message;  // in the metadata's
    };
    // A port that never opens; a disk that another program fills while the
    // line comes (a tmpfs of 1 MB of its own, in a mount namespace of its
    // own), so that the metadata's last version finds no free block either.
    const Case cases[] = {
        {"the port never opens", "COM77 did not open: Error creating file for port. No such file or directory"},
        {"the disk fills", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string folder = dir.Entry("rec");
        RunResult result;
        // The name chooses the setup, so the text here must stay the same as in the table above.
        if (std::string(c.name) == "the port never opens") {
            // The port directory does not exist, so COM77 falls back to the legacy rule and
            // /dev/ttyS76, which is expected to be absent.
            result = Cli({"record", "--port", "77", "--dir", folder, "--seconds", "5"},
                         {{"VELMORA_PORTS", dir.Entry("ports")}});
        } else {
            // -r maps the user to root inside a new user namespace, which lets the script mount a
            // tmpfs without real privileges. A skip ends the whole test, but the port case has run
            // by then.
            if (RunProgram({"/usr/bin/unshare", "-rm", "/bin/true"}).exitCode != 0)
                GTEST_SKIP() << "no mount namespace here (unshare -rm) for a small tmpfs";
            Simulator sim({"--rate", "0", "--baud", "57600", "--stream-at-start"});
            ASSERT_TRUE(sim.Listening());
            std::filesystem::create_directories(dir.Entry("disk"));
            std::filesystem::create_directories(dir.Entry("kept"));
            // Another program fills the disk a second into the recording;
            // the tmpfs lives as long as the namespace, so what it held is
            // copied out.
            const std::string script =
                "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 99; "
                "\"$2\" record --port 9 --dir \"$1/rec\" --seconds 30 & sleep 1; "
                "dd if=/dev/zero of=\"$1/filler\" bs=4k 2>/dev/null; wait $!; status=$?; "
                "rm \"$1/filler\"; cp -a \"$1/rec\" \"$3/\"; exit $status";
            // The word "sh" becomes $0, so the disk is $1, the program $2 and the folder for the
            // copy $3. The script keeps the recorder's exit status before it removes the filler
            // and copies the files, as those commands would overwrite it.
            result = RunProgram({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", dir.Entry("disk"), kCli,
                                 dir.Entry("kept")},
                                sim.PortsEnvironment());
            // 99 is the script's own code for a failed mount, distinct from the 1 expected of a
            // stopped recording.
            if (result.exitCode == 99)
                GTEST_SKIP() << "no tmpfs mount here: " << result.err;
            folder = dir.Entry("kept/rec");
            EXPECT_TRUE(Contains(result.err, "recording stopped: cannot write")) << result.err;
        }
        EXPECT_EQ(result.exitCode, 1) << result.err;
        const std::vector<std::string> metadata = MetadataFiles(folder);
        ASSERT_EQ(metadata.size(), 1u);
        const nlohmann::json json = ReadMetadata(metadata[0]);
        ASSERT_FALSE(json.is_discarded()) << ReadFile(metadata[0]);
        EXPECT_EQ(json["state"], "failed");
        // contains() has to come first: on a const json, operator[] must not be used with a key
        // that is not there.
        EXPECT_TRUE(json.contains("message") && Contains(json["message"].get<std::string>(), c.message))
            << json.dump(2);
        // A failed recording is closed too: it states when it ended, just like one that went as
        // asked.
        EXPECT_TRUE(json["end"].is_string());
        // What was written stays whole: every piece decodes to its table.
        CheckPiecesAndJoinRows(folder);
    }
}

TEST(CliRecordTest, FastRotationNamesEveryPieceByItsStartAndKeepsTheMetadataSmall)
{
    // The simulator as fast as the pseudo-terminal takes it: pieces of 64k
    // come dozens a second.
    TempDir dir;
    // No --baud here, unlike in the full-disk tests, so the line speed does not hold the stream
    // back.
    Simulator sim({"--rate", "0", "--stream-at-start"});
    ASSERT_TRUE(sim.Listening());
    const RunResult result =
        Cli({"record", "--port", "9", "--dir", dir.Entry("rec"), "--rotate", "64k", "--seconds", "4"},
            sim.PortsEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    sim.Stop();

    const std::vector<std::string> stems = PieceStems(dir.Entry("rec"));
    ASSERT_GE(stems.size(), 20u);
    const nlohmann::json json = ReadMetadata(MetadataFiles(dir.Entry("rec")).at(0));
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["state"], "ended");
    EXPECT_EQ(json["piece_count"], stems.size());
    // The metadata lists at most PIECES_LISTED pieces, while piece_count goes on counting all of
    // them. That keeps the file, which is rewritten during the recording, from growing with every
    // rotation.
    const std::size_t listed = std::min(stems.size(), PIECES_LISTED);
    ASSERT_EQ(json["pieces"].size(), listed);
    // Null exactly when the list is complete; otherwise it accounts for the pieces left out.
    EXPECT_EQ(json["earlier_pieces"].is_null(), stems.size() <= PIECES_LISTED);
    EXPECT_LT(ReadFile(MetadataFiles(dir.Entry("rec")).at(0)).size(), 48000u);
    // No name is ahead of its piece: every row of a piece came at or after
    // the time in its name (to the millisecond).
    for (std::size_t i = 0; i < stems.size(); ++i) {
        SCOPED_TRACE(stems[i]);
        const std::string csv = ReadFile(dir.Entry("rec") + "/" + stems[i] + ".csv");
        const std::vector<std::string> lines = Lines(csv);
        // A piece may hold just its header when it was closed before a report was complete.
        if (lines.size() < 2)
            continue;
        // "20261216T112233.456Z-COM9" against "2026-12-16T11:22:33.456Z,..."
        const std::string& row = lines[1];
        // Cuts the dashes and colons out of the row's time: "2026", "12", "16T11", "22" and
        // "33.456" join to "20261216T112233.456Z". The first 19 characters reach to the
        // milliseconds, and with fixed widths the order of the strings is the order of the times.
        const std::string rowTime = row.substr(0, 4) + row.substr(5, 2) + row.substr(8, 5) + row.substr(14, 2) +
                                    row.substr(17, 6) + "Z";
        EXPECT_LE(stems[i].substr(0, 19), rowTime.substr(0, 19));
    }
    // A few pieces across the run decode to their tables.
    for (std::size_t i = 0; i < stems.size(); i += stems.size() / 4 + 1) {
        const std::string base = dir.Entry("rec") + "/" + stems[i];
        const RunResult decoded = Cli({"decode", "--csv", base + ".bin"});
        EXPECT_EQ(decoded.out, ReadFile(base + ".csv")) << stems[i];
    }
}

TEST(CliRecordTest, KillSoakEveryFileParsesAndAtMostTheLastSecondIsMissing)
{
    int kills = 24;
    // Text that is not a number gives 0 from atoi, which is raised to 1, so the soak never passes
    // without a single kill.
    if (const char* text = std::getenv("VELMORA_RECORD_KILLS"))
        kills = std::max(1, std::atoi(text));
    // One simulator streams at the line's full rate throughout; each
    // recorder connects, records a while and is killed.
    Simulator sim({"--rate", "0", "--baud", "57600", "--stream-at-start", "--flip", "0.02", "--junk", "0.05"});
    ASSERT_TRUE(sim.Listening());
    // A fixed seed, so a run that fails can be repeated with the same lifetimes; the exact moment
    // of the kill still varies with scheduling.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> lifetime(200, 1600);
    TempDir dir;
    for (int run = 0; run < kills; ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        const std::string folder = dir.Entry("run" + std::to_string(run));
        const double started = WallSeconds();
        Process recorder({kCli, "record", "--port", "9", "--dir", folder, "--rotate", "64k"},
                         sim.PortsEnvironment());
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetime(random)));
        // SIGKILL cannot be caught, so the recorder gets no chance to flush or close anything:
        // what is on disk is what it had handed to the system by then.
        recorder.Signal(SIGKILL);
        const double killed = WallSeconds();
        // Waits until the process is gone, so that the files no longer change while they are read.
        recorder.Wait(5s);

        const std::vector<std::string> metadata = MetadataFiles(folder);
        // The shortest life is 200 ms, so the metadata must be there almost from the start, and
        // readable at each kill.
        ASSERT_EQ(metadata.size(), 1u);
        EXPECT_FALSE(ReadMetadata(metadata[0]).is_discarded()) << ReadFile(metadata[0]);
        double lastRow = 0;
        for (const std::string& stem : PieceStems(folder)) {
            SCOPED_TRACE(stem);
            const std::string base = folder + "/" + stem;
            const std::string csv = ReadFile(base + ".csv");
            const std::string capture = ReadFile(base + ".bin");
            const std::string timesBytes = ReadFile(base + ".times");
            EXPECT_TRUE(!csv.empty() && csv.back() == '\n') << "rows are whole";
            const std::vector<std::string> lines = Lines(csv);
            for (std::size_t i = 1; i < lines.size(); ++i) {
                EXPECT_TRUE(IsWholeRow(lines[i])) << lines[i];
                lastRow = std::max(lastRow, RowSeconds(lines[i]));
            }
            const ReadTimesFile times = ParseReadTimes(timesBytes, capture.size());
            // A kill may fall between creating the file and writing its beginning, so an empty
            // file is accepted but a damaged beginning is not.
            EXPECT_TRUE(times.valid || timesBytes.empty());
            EXPECT_EQ(times.ignoredBytes, 0u) << "the read times end with a whole read";
            // The end of the last timed read, or 0 without reads. The capture may be longer, as
            // the kill can fall between its write and that of the read time.
            const std::uint64_t timed = times.reads.empty() ? 0 : times.reads.back().offset + times.reads.back().count;
            EXPECT_LE(timed, capture.size()) << "the capture holds every timed read";
            // The capture is written before its times and rows: the live table
            // is what its decoded table begins with.
            const RunResult decoded = Cli({"decode", "--csv", base + ".bin"});
            EXPECT_EQ(decoded.exitCode, 0);
            // Only the first csv.size() characters are compared: the decoded table may have
            // further rows, from bytes captured just before the kill. A row found only in the live
            // table would fail.
            EXPECT_EQ(decoded.out.compare(0, csv.size(), csv), 0) << "live:\n" << csv << "decoded:\n" << decoded.out;
        }
        // Shorter lives are left out, since starting and connecting take up part of them. Of a
        // recorder killed at 1.6 s, the last row must lie in its final second; without any row
        // lastRow is still 0 and the check fails.
        if (killed - started > 1.5) {
            EXPECT_GE(lastRow, killed - 1.0) << "at most the last second is missing";
        }
    }
}

TEST(CliRecordTest, BadArgumentsAndAFolderThatCannotBeMade)
{
    TempDir dir;
    // A plain file, so that no folder can be made below it in the last case.
    WriteFile(dir.Entry("file"), {1, 2, 3});
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"record", "--dir", dir.Entry("x")}, "which port?"},
        {{"record", "--port", "9"}, "which folder?"},
        {{"record", "--port", "9", "--dir", dir.Entry("x"), "--rotate", "5"}, "--rotate must be"},
        {{"record", "--port", "9", "--dir", dir.Entry("x"), "--rotate", "hourly"}, "--rotate must be"},
        {{"record", "--port", "9", "--dir", dir.Entry("x"), "--rotate", "1k"},
         "--rotate must be hour, day or a size of at least 64k, not '1k': pieces smaller than 64k"},
        {{"record", "--port", "9", "--dir", dir.Entry("x"), "--seconds", "soon"}, "--seconds must be"},
        {{"record", "--port", "9", "--dir", dir.Entry("file") + "/sub"}, "cannot create the folder"},
    };
    for (const Case& c : cases) {
        const RunResult result = Cli(c.args, {{"VELMORA_PORTS", dir.Path()}});
        // 2 for a command that cannot be started as given, against 1 for a recording that fails on
        // the way. There is no COM9 in the port directory, yet the message is about the arguments:
        // they are judged before the port.
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    }
    // Six of the cases name this folder or leave out the port or the folder, and all must be
    // refused before anything is created.
    EXPECT_FALSE(std::filesystem::exists(dir.Entry("x"))) << "nothing is made for bad arguments";
}

TEST(RecorderConsoleTest, CommandsSentAndTheAnswerToHelloReachTheMetadata)
{
    Simulator sim;
    ASSERT_TRUE(sim.Listening());
    ::setenv("VELMORA_PORTS", sim.PortDirectory().c_str(), 1);
    TempDir dir;
    Recorder recorder;  // outlives the console's workers
    std::string json;
    {
        CClientDlg dialog;
        // Registered before the workers start, so the observer list is complete by the time they
        // run.
        dialog.AddLineObserver(recorder);
        dialog.StartWorkers();
        dialog.OnConnect();
        RecordingOptions options;
        options.directory = dir.Entry("rec");
        options.program = "console test";
        // Points into the dialog, so the recorder has to be stopped before the dialog goes out of
        // scope at the end of this block.
        options.health = &ConsoleProbe(dialog).m_lineHealth;
        std::string error;
        ASSERT_TRUE(recorder.Start(options, error)) << error;
        // Sent after Start, so the recorder is already listening when the command goes out.
        dialog.OnSendHello();
        {
            // The dialog's fields are shared with its workers, so the argument is set under the
            // dialog's lock. The block releases it again before OnSendSetup is called.
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(dialog).m_strSetupArg = "4";
        }
        dialog.OnSendSetup();
        // The answer arrives through the workers some time after the command, so the file is
        // polled while the recording is still running.
        EXPECT_TRUE(velmoratest::WaitFor([&] {
            return Contains(ReadFile(recorder.MetadataPath()), "VelmoraSim 1.0");
        })) << "the metadata is rewritten within a second of the answer";
        // First the line is closed and the workers end, then the recorder stops, and only then is
        // the file read: this way it holds the last version, with the state "ended".
        dialog.OnDisconnect();
        dialog.StopWorkers();
        EXPECT_TRUE(recorder.Stop());
        json = ReadFile(recorder.MetadataPath());
    }
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception, and the next line can show the text.
    const nlohmann::json metadata = nlohmann::json::parse(json, nullptr, false);
    ASSERT_FALSE(metadata.is_discarded()) << json;
    const std::string hello = EncodeFrameHex('H', {});
    const nlohmann::json& commands = metadata["commands"];
    ASSERT_GE(commands.size(), 2u) << json;
    EXPECT_EQ(commands[0]["letter"], "H");
    EXPECT_EQ(commands[0]["frame"], hello);
    // A frame of n bytes has 3n - 1 characters in hex: for 3 bytes that is 8, and 8 / 3 + 1 is 3
    // again. The count must cover the whole frame.
    EXPECT_EQ(commands[0]["written"], hello.size() / 3 + 1);
    EXPECT_EQ(commands[1]["letter"], "S");
    // The text "4" in the dialog becomes a single parameter byte with the value 4, not the
    // character's code.
    EXPECT_EQ(commands[1]["frame"], EncodeFrameHex('S', {4}));
    EXPECT_EQ(metadata["hello_answer"], "VelmoraSim 1.0");
    EXPECT_EQ(metadata["state"], "ended");
    EXPECT_TRUE(metadata["line_health"]["verdict"].is_string()) << json;
    ::unsetenv("VELMORA_PORTS");
}

}  // namespace
