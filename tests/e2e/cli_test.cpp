// velmora-cli as a user runs it: decode of captures, send and monitor
// against velmora-sim on a private port directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "e2e/CliSupport.h"
#include "format/ReadTimes.h"
#include "format/ValueRows.h"

using namespace e2e;

// ---- decode ----

TEST(CliDecodeTest, MatchesTheCommittedExpectationsByteForByte)
{
    const std::string capture = kData + "/sample_capture.bin";
    // The run without options and the one with --chunk 8 share an expected file, so they must
    // print the same bytes. Chunk 3 has files of its own, because the messages pane gets a text
    // for each read and smaller reads make more of them.
    const struct {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{}, "sample_capture.txt"},
        {{"--json"}, "sample_capture.jsonl"},
        {{"--chunk", "8"}, "sample_capture.txt"},
        {{"--chunk", "3"}, "sample_capture.chunk3.txt"},
        {{"--json", "--chunk=3"}, "sample_capture.chunk3.jsonl"},
    };
    for (const auto& c : cases) {
        // Two cases share the same expected file, so a failure trace with that name can stand for
        // the run with or without --chunk 8.
        SCOPED_TRACE(c.expected);
        std::vector<std::string> args{"decode", capture};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = Cli(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, ReadFile(kData + "/" + c.expected));
        EXPECT_TRUE(result.err.empty());
    }
}

// A lone dash and no file name at all both mean standard input, and both must give the text
// expected for the same bytes read from a file.
TEST(CliDecodeTest, StandardInputIsReadLikeAFile)
{
    const std::string capture = ReadFile(kData + "/sample_capture.bin");
    const std::string expected = ReadFile(kData + "/sample_capture.txt");
    EXPECT_EQ(Cli({"decode", "-"}, {}, capture).out, expected);
    EXPECT_EQ(Cli({"decode"}, {}, capture).out, expected);
}

TEST(CliDecodeTest, JsonGivesEveryByteOfATextBack)
{
    TempDir dir;
    // The message type 'C' comes first, then every byte value from 0 to 255, so the comment is 257
    // bytes long and its text is the 256 bytes after the letter.
    Bytes comment{'C'};
    for (int b = 0; b < 256; ++b)
        comment.push_back(static_cast<std::uint8_t>(b));
    // After the type 'E' come bytes that JSON has to escape or that end a C string early: zero,
    // line ends, a quote, a backslash, and two values at the edges of ASCII and of a byte.
    const Bytes error{'E', 0x00, '\r', '\n', '"', '\\', 0x7F, 0xFF};
    WriteFile(dir.Path() + "/all.bin", Concat({EncodeFrame(comment), EncodeFrame(error)}));

    const RunResult result = Cli({"decode", "--json", dir.Path() + "/all.bin"});
    ASSERT_EQ(result.exitCode, 0);
    std::map<std::string, std::vector<std::string>> byPane;
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        JsonObject object = ParseLine(lines[i]);
        ASSERT_EQ(object.strings.size(), 2u) << lines[i];
        byPane[object.strings["pane"]].push_back(object.strings["text"]);
    }
    ASSERT_EQ(byPane["comments"].size(), 1u);
    EXPECT_EQ(byPane["comments"][0], Text(Bytes(comment.begin() + 1, comment.end())) + "\r\n");
    // The messages pane has a text for each read of up to 8 bytes plus the one for the error
    // response. The division rounds up: 20 bytes on the line would be (20 + 7) / 8 = 3 reads, so 4
    // texts.
    ASSERT_EQ(byPane["messages"].size(), 1u + (EncodeFrame(comment).size() + EncodeFrame(error).size() + 7) / 8);
    // The literal holds a zero byte, so the string below is built with its length. From the
    // pointer alone it would end at that zero. One is taken off sizeof for the terminator the
    // compiler adds.
    const char expected[] = "Response Error:0 13 10 34 92 127 255  (\0\r\n\"\\\x7f\xff)\r\n";
    EXPECT_EQ(byPane["messages"].back(), std::string(expected, sizeof expected - 1));

    JsonObject readings = ParseLine(lines.back());
    EXPECT_EQ(readings.arrays["read"], std::vector<std::string>(16, "32768"));
    EXPECT_EQ(readings.arrays["stdev"], std::vector<std::string>(16, "0"));
}

// The two bytes \r\n end a line, and the part after them gets its own pane prefix. The Latin-1
// byte E9 comes out as the UTF-8 pair C3 A9, while 01, 7F and 1B are written as visible escapes.
TEST(CliDecodeTest, TextFormMakesControlBytesVisibleAndSplitsLines)
{
    TempDir dir;
    // The literal is split after \x01 because a hex escape takes in all the hex digits that
    // follow, and the letter b is one.
    const Bytes comment = MessageOf("Ca\x01" "b\r\nc\xe9\x7f\x1b");
    WriteFile(dir.Path() + "/c.bin", EncodeFrame(comment));
    const RunResult result = Cli({"decode", dir.Path() + "/c.bin"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_TRUE(Contains(result.out, "[comments] a\\x01b\n[comments] c\xc3\xa9\\x7f\\x1b\n")) << result.out;
}

TEST(CliDecodeTest, EmptyInputShowsTheDefaultReadings)
{
    const RunResult result = Cli({"decode", "-"}, {}, "");
    ASSERT_EQ(result.exitCode, 0);
    // With no report decoded, the 16 channels keep the reading 32768 and the deviation 0, and no
    // pane text comes before them.
    std::string expected;
    for (int channel = 0; channel < 16; ++channel)
        expected += "A/D-" + std::to_string(channel) + " read 32768 stdev 0\n";
    EXPECT_EQ(result.out, expected);
}

TEST(CliDecodeTest, BadArgumentsAndMissingFilesExitWithTwo)
{
    // Chunks of 3 and 8 work in the first test, while 0 and 9 are refused here, so both ends of
    // the range are covered. The other cases are a missing value, an unknown option, a second file
    // and a value given to a plain switch.
    const std::vector<std::vector<std::string>> cases = {
        {"decode", "/nonexistent/capture.bin"},
        {"decode", kData + "/sample_capture.bin", "--chunk", "0"},
        {"decode", kData + "/sample_capture.bin", "--chunk", "9"},
        {"decode", kData + "/sample_capture.bin", "--chunk", "x"},
        {"decode", "--chunk"},
        {"decode", "--bogus"},
        {"decode", "a.bin", "b.bin"},
        {"decode", "--json=yes"},
    };
    for (const std::vector<std::string>& args : cases) {
        const RunResult result = Cli(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Contains(result.err, "velmora-cli decode: ")) << result.err;
        // Nothing may reach standard output on a refusal, so a script that reads it never takes
        // half a table for a result.
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_TRUE(Contains(Cli({"decode", "/nonexistent/capture.bin"}).err, "/nonexistent/capture.bin"));
}

// A piece of a recording that begins inside a value report: the report's
// first bytes are in the read times (the carry), the rest in the capture.
struct DamagedPiece {
    std::string carry;
    Bytes capture;
    std::string times;  // as recorded
};

// Builds four value reports as they travel on the line and cuts them after 40 bytes. A report's
// message alone is 2 + 16 * 4 = 66 bytes, so the cut falls inside the first frame: carry and
// capture must be joined to get that report back.
DamagedPiece PieceBegunInsideAFrame()
{
    Bytes line;
    // The report number is also added to the low byte of the value, so the reports differ. Report
    // 1, channel 2 holds the low byte 3 and the high byte 16, which is 3 + 16 * 256 = 4099.
    for (std::uint8_t r = 0; r < 4; ++r) {
        Bytes message = {'V', r};
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            message.insert(message.end(), {channel, static_cast<std::uint8_t>(r + channel), 0x10, 1});
        velmoratest::AppendFrame(line, message);
    }
    DamagedPiece piece;
    piece.carry.assign(line.begin(), line.begin() + 40);
    piece.capture.assign(line.begin() + 40, line.end());
    AppendReadTimesHeader(piece.times, {1781600000000000000LL, 2, piece.carry});
    // Makes one record for each read of 8 bytes, the last one shorter if the size is no multiple
    // of 8. Both time figures grow by 1000000 a byte, so the record at offset 8 stands 8000000
    // after the first.
    for (std::uint64_t at = 0; at < piece.capture.size(); at += 8) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(8, piece.capture.size() - at));
        AppendReadTime(piece.times, {at, count, static_cast<std::int64_t>(at) * 1000000,
                                     1781600000000000000LL + static_cast<std::int64_t>(at) * 1000000});
    }
    return piece;
}

TEST(CliDecodeTest, DamagedReadTimesAreNamedWithWhatTheTableLacksForThem)
{
    const DamagedPiece piece = PieceBegunInsideAFrame();
    TempDir dir;
    const std::string capture = dir.Entry("x.bin");
    // The read times have the capture's name with another ending. The command line names just the
    // capture, so the program finds them by that name.
    const std::string times = dir.Entry("x.times");
    WriteFile(capture, piece.capture);
    const auto writeTimes = [&](const std::string& bytes) {
        WriteFile(times, Bytes(bytes.begin(), bytes.end()));
    };
    writeTimes(piece.times);
    const RunResult recorded = Cli({"decode", "--csv", capture});
    ASSERT_EQ(recorded.exitCode, 0);
    ASSERT_EQ(Lines(recorded.out).size(), 1u + 4 * 16) << "the carried report comes first";
    ASSERT_TRUE(recorded.err.empty()) << recorded.err;
    // x.times is still in place here, yet the carried report is missing from the table: an
    // explicit --chunk makes the program leave the read times aside. This run is the yardstick for
    // files that cannot be used at all.
    const RunResult alone = Cli({"decode", "--csv", "--chunk", "8", capture});
    ASSERT_EQ(Lines(alone.out).size(), 1u + 3 * 16) << "the capture alone lacks the carried report";

    // The four tables a case may end in: all 4 reports, the 3 that are whole in the capture, a
    // leading part of the full table, or the heading row with no values.
    enum class Table { Recorded, CaptureAlone, RecordedUpToTheDamage, HeaderOnly };
    // The carry is stored behind the fixed part of the header, so a whole header is
    // READ_TIMES_HEADER plus the 40 carried bytes.
    const std::string header = piece.times.substr(0, READ_TIMES_HEADER + piece.carry.size());
    const std::string headerSuffix = ": the time columns are empty and a frame begun before the piece is lost\n";
    std::string badMagic = piece.times;
    badMagic[1] = 'X';
    std::string garbage;
    // The factor 37 is odd, so the bytes run through all 256 values before they repeat. They begin
    // 11, 48, 85, which makes the same garbage on every run.
    for (int i = 0; i < 3000; ++i)
        garbage += static_cast<char>((i * 37 + 11) % 256);
    // Two good records are followed by one of zeros. The good ones cover 2 * 8 = 16 bytes of the
    // capture, which is why the expected message counts the capture's size less 16 as being
    // without read times.
    std::string zeroed = piece.times.substr(0, header.size() + 2 * READ_TIMES_RECORD) +
                         std::string(READ_TIMES_RECORD, '\0');
    struct Case {
        const char* name;
        std::string times;  // "-": none; "zero": a link to /dev/zero; "sparse": 64 GiB of zeros behind the header
        Table table;
        // An empty text demands an empty stderr. Any other text need only occur in it, which lets
        // some cases give just the end of the message.
        std::string err;
    };
    const Case cases[] = {
        {"as recorded", piece.times, Table::Recorded, ""},
        {"no read times", "-", Table::CaptureAlone, ""},
        {"empty", "", Table::CaptureAlone, "velmora-cli decode: " + times + ": empty" + headerSuffix},
        {"bad magic", badMagic, Table::CaptureAlone,
         "velmora-cli decode: " + times + ": not a read-times file (bad magic)" + headerSuffix},
        {"a cut header", piece.times.substr(0, 20), Table::CaptureAlone,
         "velmora-cli decode: " + times + ": cut short inside its header (20 bytes)" + headerSuffix},
        {"garbage", garbage, Table::CaptureAlone, "not a read-times file (bad magic)" + headerSuffix},
        {"a link to /dev/zero", "zero", Table::CaptureAlone, "not a read-times file (bad magic)" + headerSuffix},
        {"zeros after two reads", zeroed, Table::RecordedUpToTheDamage,
         "velmora-cli decode: " + times + ": record 3 (byte " + std::to_string(header.size() + 64) +
             ") does not pass its check: the read times end there\nvelmora-cli decode: the last " +
             std::to_string(piece.capture.size() - 16) + " bytes of " + capture + " have no read times\n"},
        {"a sparse file of 64 GiB", "sparse", Table::HeaderOnly,
         "record 1 (byte " + std::to_string(header.size()) + ") does not pass its check: the read times end there\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old entry has to go first: with the link to /dev/zero left in place, the next case
        // would write through it into the device, and creating a link fails where a file exists.
        // Removing a link leaves its target alone.
        std::filesystem::remove(times);
        if (c.times == "zero") {
            std::filesystem::create_symlink("/dev/zero", times);
        } else if (c.times == "sparse") {
            writeTimes(header);
            // Growing the file this way makes it read as zeros behind the header without writing
            // them. The program must stop at the first bad record, as reading 64 GiB would take
            // far too long.
            std::filesystem::resize_file(times, std::uintmax_t{64} << 30);
        } else if (c.times != "-") {
            writeTimes(c.times);
        }
        const RunResult result = Cli({"decode", "--csv", capture});
        EXPECT_EQ(result.exitCode, 0) << "the table is what the files allow";
        EXPECT_TRUE(c.err.empty() ? result.err.empty() : Contains(result.err, c.err)) << result.err;
        switch (c.table) {
        case Table::Recorded:
            EXPECT_EQ(result.out, recorded.out);
            break;
        case Table::CaptureAlone:
            EXPECT_EQ(result.out, alone.out);
            break;
        case Table::RecordedUpToTheDamage:
            // The output must equal the beginning of the full table, and the next check wants it
            // strictly shorter, so a run that overlooked the damage fails.
            EXPECT_EQ(recorded.out.compare(0, result.out.size(), result.out), 0) << result.out;
            EXPECT_LT(result.out.size(), recorded.out.size());
            break;
        case Table::HeaderOnly:
            // The header is good, so the program trusts its read times, but no record survives.
            // Without a read to go by, not even the reports that are whole in the capture are
            // shown.
            EXPECT_EQ(result.out, std::string(kValueCsvHeader));
            break;
        }
    }
}

TEST(CliTest, VersionHelpAndUnknownCommands)
{
    const RunResult version = Cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "velmora-cli 1.0.0.1\n");

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"decode", "--help"}, {"send", "--help"},
                                               {"monitor", "-h"}}) {
        const RunResult help = Cli(args);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(Contains(help.out, "Usage: velmora-cli")) << help.out;
    }
    // No command, an unknown one and a near miss of --version all count as misuse. The last shows
    // that an option is not matched by its beginning.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"--versions"}}) {
        const RunResult bad = Cli(args);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_TRUE(Contains(bad.err, "velmora-cli: ")) << bad.err;
    }
}

TEST(CliTest, TheUsageListsEveryCommandTheBuildHas)
{
    const RunResult bare = Cli({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_EQ(bare.out, "");
    const RunResult help = Cli({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    // The bare call sends the whole help text to stderr behind one line of complaint, so the two
    // texts cannot drift apart.
    EXPECT_EQ(bare.err, "velmora-cli: which command?\n\n" + help.out);
    // A command the build has answers its --help; the usage names each such
    // one (publish and fleet only where libmosquitto was found).
    std::size_t listed = 0;
    for (const char* command : {"decode", "send", "monitor", "record", "ports", "doctor", "publish", "fleet"}) {
        SCOPED_TRACE(command);
        const bool built = Cli({command, "--help"}).exitCode == 0;
        // The pattern wants a line start, two spaces and a space after the name, so a command
        // mentioned within a sentence of the help does not count as listed.
        EXPECT_EQ(Contains(help.out, std::string("\n  ") + command + " "), built) << help.out;
        listed += built ? 1 : 0;
    }
    // Six commands do not depend on libmosquitto: decode, send, monitor, record, ports and doctor.
    // The bound also catches a build where every --help fails and the comparison above holds for
    // nothing.
    EXPECT_GE(listed, 6u);
}

// ---- send ----

TEST(CliSendTest, HelloWritesTheFrameAndShowsTheSuccessResponse)
{
    Simulator sim;
    const RunResult result = Cli({"send", "--port", "9", "H"}, sim.PortsEnvironment());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "[comresp] Com port opened\n"));
    EXPECT_TRUE(Contains(result.out, "[comresp] 129 70 37 241  has been written (4 bytes)\n"));
    EXPECT_TRUE(Contains(result.out, "[messages] 129 70 37 241  has been written (4 bytes)\n"));
    // The answer is shown twice, as decimal bytes and as text: 86 is V, 101 is e, and so on to 48
    // for the final 0.
    EXPECT_TRUE(Contains(result.out,
                         "[messages] Response Success:86 101 108 109 111 114 97 83 105 109 32 49 46 48  "
                         "(VelmoraSim 1.0)\n"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "[messages] Port closed\n"));
}

TEST(CliSendTest, ParametersAreSentLikeTheConsoleBoxesSendThem)
{
    Simulator sim;
    // GetRdg 3: one value report for channel 3.
    RunResult result = Cli({"send", "--wait", "1000", "A", "3"}, sim.PortsEnvironment());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(Contains(result.out, "129 15 37 28 0 241  has been written (6 bytes)")) << result.out;
    // The report is the simulator's first, so its number is 0, and the row after the heading is
    // for the channel asked for.
    EXPECT_TRUE(Contains(result.out, "[comresp] Values  Seq-nr: 0\n[comresp]    3:")) << result.out;
    // -1 is sent as 255: Setup with 255 channels is refused by the instrument.
    result = Cli({"send", "S", "-1"}, sim.PortsEnvironment());
    EXPECT_TRUE(Contains(result.out, "129 28 42 127 127 241  has been written (6 bytes)")) << result.out;
    EXPECT_TRUE(Contains(result.out, "[messages] Response Error:")) << result.out;
}

TEST(CliSendTest, JsonLinesCarryTimeAndPane)
{
    Simulator sim;
    const RunResult result = Cli({"send", "--json", "H"}, sim.PortsEnvironment());
    ASSERT_EQ(result.exitCode, 0);
    // The time must not go back from one line to the next, and starting from 0 also rules out a
    // negative first value.
    double last = 0;
    bool success = false;
    for (const std::string& line : Lines(result.out)) {
        JsonObject object = ParseLine(line);
        // The presence of t is checked before it is read, because operator[] on a map would add a
        // missing key with the value 0.
        ASSERT_EQ(object.numbers.count("t"), 1u) << line;
        EXPECT_GE(object.numbers["t"], last);
        last = object.numbers["t"];
        const std::string pane = object.strings["pane"];
        // This holds for the last line too: unlike decode and monitor, send does not close with a
        // line of readings.
        EXPECT_TRUE(pane == "messages" || pane == "comresp" || pane == "comments") << pane;
        success = success || object.strings["text"].rfind("Response Success:", 0) == 0;
    }
    EXPECT_TRUE(success) << result.out;
}

TEST(CliSendTest, AMissingPortExitsWithOneAndTheConsolesText)
{
    // An empty port directory stands for a machine without that port. The arguments are fine, so
    // the exit code is 1 and not the 2 of a wrong command line.
    TempDir dir;
    const RunResult result = Cli({"send", "--port", "42", "H"}, {{"VELMORA_PORTS", dir.Path()}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.err, "Error creating file for port.")) << result.err;
    EXPECT_FALSE(Contains(result.out, "has been written"));
}

TEST(CliSendTest, BadArgumentsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"send"},
        {"send", "HH"},
        {"send", "H", "1", "2", "3", "4"},
        {"send", "S", "abc"},
        {"send", "--wait", "x", "H"},
        {"send", "--wait", "-5", "H"},
        {"send", "--port", "COM9", "H"},
        {"send", "--port", "99999", "H"},
        {"send", "--bogus", "H"},
    };
    for (const std::vector<std::string>& args : cases) {
        // The port directory does not exist, so a run that got as far as opening the port would
        // end with 1. Exit code 2 shows that the arguments are judged first.
        const RunResult result = Cli(args, {{"VELMORA_PORTS", "/nonexistent"}});
        // The first case has the command alone, so the trace falls back to args[0].
        SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Contains(result.err, "velmora-cli send: ")) << result.err;
    }
}

// ---- monitor ----

TEST(CliMonitorTest, ShowsTheStreamAsItArrives)
{
    // Three reports at 20 a second are done in about 0.15 s, well inside the 1.5 s of monitoring,
    // so the end of the stream is seen too.
    Simulator sim({"--stream-at-start", "--count", "3", "--rate", "20"});
    const RunResult result = Cli({"monitor", "--seconds", "1.5"}, sim.PortsEnvironment());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (int seq = 0; seq < 3; ++seq)
        EXPECT_TRUE(Contains(result.out, "[comresp] Values  Seq-nr: " + std::to_string(seq) + "\n"))
            << result.out;
    EXPECT_TRUE(Contains(result.out, "[messages] Values Reported:2 0 "));
    EXPECT_TRUE(Contains(result.out, "[comments] stream off\n"));
    // The readings at the end hold the last report's values.
    const std::vector<std::string> lines = Lines(result.out);
    // The output ends with a reading for each of the 16 channels, so channel 0 is the 16th line
    // from the end. The size check keeps that index from wrapping below zero.
    ASSERT_GE(lines.size(), 16u);
    EXPECT_EQ(lines[lines.size() - 16].rfind("A/D-0 read ", 0), 0u) << lines[lines.size() - 16];
    EXPECT_FALSE(Contains(lines[lines.size() - 16], "32768"));
}

TEST(CliMonitorTest, FollowsAStreamStartedBySend)
{
    // The stream is not running at first. The send command turns it on and closes the port again,
    // and the simulator has to keep streaming for the monitor that opens it next.
    Simulator sim({"--rate", "20"});
    // The answer and its comment take two reads; a loaded machine needs the margin.
    const RunResult started = Cli({"send", "--wait", "1000", "9", "1"}, sim.PortsEnvironment());
    ASSERT_EQ(started.exitCode, 0);
    EXPECT_TRUE(Contains(started.out, "[comments] stream on\n")) << started.out;

    const RunResult monitored = Cli({"monitor", "--seconds", "1.5", "--json"}, sim.PortsEnvironment());
    EXPECT_EQ(monitored.exitCode, 0);
    // At 20 a second, 1.5 s hold about 30 reports. Asking for 3 leaves room for a slow machine and
    // still proves a running stream.
    int reports = 0;
    const std::vector<std::string> lines = Lines(monitored.out);
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        JsonObject object = ParseLine(lines[i]);
        reports += object.strings["pane"] == "comresp" &&
                   object.strings["text"].rfind("Values  Seq-nr:", 0) == 0;
    }
    EXPECT_GE(reports, 3);
    JsonObject last = ParseLine(lines.back());
    EXPECT_EQ(last.arrays["read"].size(), 16u);
    EXPECT_EQ(last.arrays["stdev"].size(), 16u);
    EXPECT_EQ(last.numbers.count("t"), 1u);
}

TEST(CliMonitorTest, CtrlCStopsCleanly)
{
    Simulator sim;
    Process monitor({kCli, "monitor"}, sim.PortsEnvironment());
    // The first line shows that the monitor is up and has the port open. A signal sent right after
    // the start could hit a process that is not ready for it.
    EXPECT_EQ(monitor.ReadLine(5s).value_or(""), "[comresp] Com port opened");
    monitor.Signal(SIGINT);
    // Far above the ~0.4 s it takes under ThreadSanitizer, for a loaded machine.
    EXPECT_EQ(monitor.Wait(15s), 0);
    EXPECT_TRUE(Contains(monitor.Out(), "[messages] Port closed\n"));
    // The interrupted run still prints its closing readings. The simulator was not streaming, so
    // they are the defaults.
    EXPECT_TRUE(Contains(monitor.Out(), "A/D-15 read 32768 stdev 0\n"));
}

TEST(CliMonitorTest, BadArgumentsAndMissingPort)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"monitor", "--seconds", "soon"}, {"monitor", "--seconds", "-1"}, {"monitor", "extra"}}) {
        const RunResult result = Cli(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Contains(result.err, "velmora-cli monitor: ")) << result.err;
    }
    TempDir dir;
    const RunResult missing = Cli({"monitor", "--port", "3", "--seconds", "1"}, {{"VELMORA_PORTS", dir.Path()}});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, "Error creating file for port."));
}
