// velmora-sim as the console meets it: through the COM entry in the port
// directory, on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e/E2eSupport.h"
#include "e2e/FrameRecord.h"

using namespace e2e;

namespace {

using record_detail::Field;

struct ValueGroupSeen {
    int channel;
    int value;
    int aux;
};

// Skips the type letter and the sequence byte, then reads groups of four bytes: channel, value low
// byte, value high byte, aux. For channel 3, the value bytes 58 1b (hex) give 0x1b58 = 7000. A
// trailing incomplete group is dropped silently, so callers that care about exact length must
// check the report's size as well.
std::vector<ValueGroupSeen> GroupsOf(const Bytes& report)
{
    std::vector<ValueGroupSeen> groups;
    // The test adds to the index instead of subtracting from the size, because size() is unsigned
    // and size() - 3 would wrap on a report shorter than three bytes. A 6-byte report gives one
    // group: 2 + 3 < 6 holds, 6 + 3 < 6 does not.
    for (std::size_t at = 2; at + 3 < report.size(); at += 4)
        groups.push_back({report[at], report[at + 1] | (report[at + 2] << 8), report[at + 3]});
    return groups;
}

// A reading stays near its channel's level: 1000 + 2000 * channel.
void ExpectPlausibleGroup(const ValueGroupSeen& group, int channel)
{
    EXPECT_EQ(group.channel, channel);
    // Channel 3 must read 6940 to 7060 with aux 1 + 3 % 4 = 4; channel 15 must read 30940 to
    // 31060, also with aux 4.
    EXPECT_NEAR(group.value, 1000 + 2000 * channel, 60);
    EXPECT_EQ(group.aux, 1 + channel % 4);
}

// The record's lines once it holds at least `count` (a frame is recorded
// just after its last byte went out, so the record may trail the line).
std::vector<std::string> RecordLines(const std::string& path, std::size_t count)
{
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + 3s;
    // The file is read again before each look at the clock. On timeout the last lines read are
    // returned without an error, possibly fewer than asked for, so callers must compare the size
    // themselves.
    while ((lines = Lines(ReadFile(path))).size() < count && Clock::now() < deadline)
        ::usleep(10000);
    return lines;
}

// Expects the field with its quotes still on: the loop starts after the first and ends before the
// last. For "4f4b", six characters with quotes, it takes 4f at 1 and 4b at 3, then stops at 5. An
// empty pair of quotes gives no bytes, and text that is not hex makes std::stoi throw.
Bytes FromHex(const std::string& quoted)
{
    Bytes bytes;
    for (std::size_t i = 1; i + 2 < quoted.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(quoted.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

TEST(SimulatorTest, AnnouncesAndPublishesItsLineInAPrivateDirectory)
{
    Simulator sim({}, 7);
    ASSERT_TRUE(Contains(sim.Announcement(), "velmora-sim: COM7 -> /dev/pts/")) << sim.Announcement();
    EXPECT_TRUE(Contains(sim.Announcement(), "(ports in " + sim.PortDirectory() + ")"));
    struct stat info {};
    // lstat looks at the entry itself; stat would follow the link and describe the terminal behind
    // it.
    ASSERT_EQ(::lstat(sim.EntryPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(sim.PortDirectory().c_str(), &info), 0);
    // The mask leaves out the file type bits, which st_mode also carries. 0700 means that only the
    // owner can list or enter the directory.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SimulatorTest, AnswersEveryCommandAsItsModelSays)
{
    Simulator sim;
    RawLine line(sim.EntryPath());
    ASSERT_TRUE(line.IsOpen());

    struct Case {
        std::uint8_t letter;
        Bytes params;
        std::vector<std::string> answers;  // exact messages
    };
    // The cases run in order over one line, so each must list every frame its command produces. An
    // answer left out here would be read as the answer to the next case.
    const Case cases[] = {
        {'H', {}, {"OVelmoraSim 1.0"}},
        {'X', {}, {"Eunknown command X"}},
        {'S', {0}, {"Echannel count 0 not in 1..16"}},
        {'S', {17}, {"Echannel count 17 not in 1..16"}},
        {'S', {}, {"Emissing parameter for S"}},
        {'N', {1}, {"Emissing parameter for N"}},
        {'A', {16}, {"Eno channel 16"}},
        {'1', {255}, {"Eno channel 255"}},
        {'N', {4, 0}, {"ON"}},
        {'R', {0, 0}, {"OR"}},
        {'P', {100, 0}, {"OP"}},
        {'9', {0}, {"O9", "Cstream off"}},
        {'S', {16}, {"OS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("command ") + static_cast<char>(c.letter));
        line.SendCommand(c.letter, c.params);
        for (const std::string& expected : c.answers) {
            const std::optional<Bytes> answer = line.NextFrame();
            ASSERT_TRUE(answer);
            EXPECT_EQ(Text(*answer), expected);
        }
    }
}

// The sequence belongs to the simulator, not to a command: the reading asked for with A carries 0
// and the one asked for with 1 carries 1.
TEST(SimulatorTest, ReadingsComeAsValueReportsWithOneSequence)
{
    Simulator sim;
    RawLine line(sim.EntryPath());

    line.SendCommand('A', {3});
    std::optional<Bytes> report = line.NextFrame();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->size(), 6u);
    EXPECT_EQ((*report)[0], 'V');
    EXPECT_EQ((*report)[1], 0);
    ExpectPlausibleGroup(GroupsOf(*report)[0], 3);

    line.SendCommand('1', {15});
    report = line.NextFrame();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)[1], 1);
    ExpectPlausibleGroup(GroupsOf(*report)[0], 15);

    // Trigger: a success, then all enabled channels; Setup limits them.
    for (int channels : {16, 4}) {
        // The first pass sends no Setup, so it also checks that all 16 channels are enabled from
        // the start.
        if (channels != 16) {
            line.SendCommand('S', {static_cast<std::uint8_t>(channels)});
            ASSERT_EQ(Text(line.NextFrame().value_or(Bytes{})), "OS");
        }
        line.SendCommand('T');
        ASSERT_EQ(Text(line.NextFrame().value_or(Bytes{})), "OT");
        report = line.NextFrame();
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)[0], 'V');
        const std::vector<ValueGroupSeen> groups = GroupsOf(*report);
        ASSERT_EQ(groups.size(), static_cast<std::size_t>(channels));
        // GroupsOf ignores leftover bytes, so the exact length is checked too: 66 bytes for 16
        // channels, 18 for 4.
        ASSERT_EQ(report->size(), 2u + 4u * channels);
        for (int channel = 0; channel < channels; ++channel)
            ExpectPlausibleGroup(groups[static_cast<std::size_t>(channel)], channel);
    }
}

TEST(SimulatorTest, CntnsStreamsReportsWithIncrementingSequenceUntilStopped)
{
    Simulator sim;
    RawLine line(sim.EntryPath());
    line.SendCommand('R', {100, 0});  // 100 reports a second
    ASSERT_EQ(Text(line.NextFrame().value_or(Bytes{})), "OR");
    line.SendCommand('9', {1});
    ASSERT_EQ(Text(line.NextFrame().value_or(Bytes{})), "O9");
    ASSERT_EQ(Text(line.NextFrame().value_or(Bytes{})), "Cstream on");

    // -1 means that no report has been seen yet, so the first may carry any sequence number and
    // only the later ones are compared.
    int expectedSeq = -1;
    for (int i = 0; i < 20; ++i) {
        const std::optional<Bytes> report = line.NextFrame();
        ASSERT_TRUE(report);
        ASSERT_EQ((*report)[0], 'V');
        if (expectedSeq >= 0) {
            EXPECT_EQ((*report)[1], expectedSeq);
        }
        // The sequence is a single byte, so 255 is followed by 0.
        expectedSeq = ((*report)[1] + 1) % 256;
        EXPECT_EQ(GroupsOf(*report).size(), 16u);
    }

    line.SendCommand('9', {0});
    // Reports already under way may come first; then the stop, then silence.
    std::string answer;
    // A timeout gives an empty text, which also ends the loop. A line that falls silent without
    // answering then fails the comparison below instead of looping on.
    do
        answer = Text(line.NextFrame().value_or(Bytes{}));
    while (!answer.empty() && answer[0] == 'V');
    EXPECT_EQ(answer, "O9");
    EXPECT_EQ(Text(line.NextFrame().value_or(Bytes{})), "Cstream off");
    // At 100 reports a second, about 30 would arrive in this time if the stream were still
    // running.
    EXPECT_FALSE(line.NextFrame(300ms));
}

TEST(SimulatorTest, StreamWaitsForAConsoleAndStopsAfterCount)
{
    Simulator sim({"--stream-at-start", "--count", "5", "--rate", "50"});
    // Nobody has the line open yet: nothing may be streamed into the void.
    ::usleep(300000);
    RawLine line(sim.EntryPath());
    // At 50 reports a second, the 300 ms before the line was opened would have used up all five.
    // Seeing 0 to 4 here shows that neither the count nor the sequence moved before a console
    // came.
    for (int seq = 0; seq < 5; ++seq) {
        const std::optional<Bytes> report = line.NextFrame();
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)[0], 'V');
        EXPECT_EQ((*report)[1], seq);
    }
    EXPECT_EQ(Text(line.NextFrame().value_or(Bytes{})), "Cstream off");
    EXPECT_FALSE(line.NextFrame(300ms));
}

TEST(SimulatorTest, ANewConsoleGetsNoLeftoversOfThePreviousOne)
{
    Simulator sim({"--stream-at-start", "--rate", "200"});
    {
        RawLine first(sim.EntryPath());
        ASSERT_TRUE(first.NextFrame());
        ::usleep(100000);  // reports pile up unread, then the console goes
    }
    ::usleep(200000);
    RawLine second(sim.EntryPath());
    ASSERT_TRUE(second.NextFrame());
    ASSERT_FALSE(second.Raw().empty());
    // A good first frame would not prove this, because NextFrame gets past junk in front of a
    // frame. Only the first raw byte shows whether the tail of an old report was left on the line.
    EXPECT_EQ(second.Raw()[0], FRAME_START) << "the new console starts on a frame boundary";
}

TEST(SimulatorTest, SigtermRemovesTheEntryAndEndsCleanly)
{
    for (int signal : {SIGTERM, SIGINT}) {
        Simulator sim;
        // Makes sure the entry was there, so that its absence below is the work of the signal.
        ASSERT_TRUE(std::filesystem::is_symlink(sim.EntryPath()));
        sim.Child().Signal(signal);
        EXPECT_EQ(sim.Child().Wait(5s), 0);
        // symlink_status does not follow the link. A plain exists on the path would also be false
        // for a link left dangling after its terminal has gone, and would hide an entry that was
        // not removed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim.EntryPath())));
    }
}

TEST(SimulatorTest, BadArgumentsExitWithTwoAndSayWhy)
{
    // Each inner list is one whole command line. Among the refusals are a missing value, a
    // repeated option, a hexadecimal seed, and --return-after without the --hangup-after it goes
    // with.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"},   {"--port"},          {"--flip", "2"},    {"--flip2", "-0.1"},
        {"--rate", "-1"},  {"--baud", "0"},     {"--count", "0"},   {"--bogus"},
        {"extra"},         {"--return-after", "1"}, {"--seed", "-3"}, {"--chunks=yes"},
        {"--speed", "1"},  {"--seed", "0x10"},  {"--port", "1", "--port", "2"},  {"--record="},
    };
    for (const std::vector<std::string>& args : cases) {
        std::vector<std::string> argv{VELMORA_SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult result = RunProgram(argv, {{"VELMORA_PORTS", "/nonexistent/never-created"}});
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Contains(result.err, "velmora-sim: ")) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    const RunResult help = RunProgram({VELMORA_SIM_PATH, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "--hangup-after"));
}

TEST(SimulatorTest, CorrectableFaultsAndChunkingLoseNothing)
{
    TempDir dir;
    const std::string record = dir.Path() + "/record.jsonl";
    // The fixed seed keeps the choice of faults the same from run to run, which the minimum counts
    // at the end rely on.
    Simulator sim({"--stream-at-start", "--rate", "0", "--count", "60", "--flip", "1", "--junk", "0.5",
                   "--unknown", "0.3", "--chunks", "--seed", "42", "--record", record});
    RawLine line(sim.EntryPath());
    std::vector<Bytes> received;
    for (;;) {
        const std::optional<Bytes> frame = line.NextFrame(5000ms);
        ASSERT_TRUE(frame);
        received.push_back(*frame);
        // The closing "stream off" comment is the only C frame expected here, so it marks the end
        // of the stream.
        if ((*frame)[0] == 'C')
            break;
    }

    // Every frame written is in the record, in order, and arrived intact:
    // a single flipped bit per codeword is corrected, junk is skipped.
    const std::vector<std::string> lines = RecordLines(record, received.size());
    ASSERT_EQ(lines.size(), received.size());
    int flipped = 0, junk = 0, unknown = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(FromHex(Field(lines[i], "msg")), received[i]);
        const std::string injected = Field(lines[i], "injected");
        // The quotes are part of the search, so that a "flip2" mark would not count as "flip".
        flipped += Contains(injected, "\"flip\"");
        junk += Contains(injected, "\"junk\"");
        unknown += Contains(injected, "\"unknown\"");
        if (received[i][0] == 'V') {
            EXPECT_EQ(Field(lines[i], "seq"), std::to_string(received[i][1]));
        }
        if (received[i][0] == 'X') {
            EXPECT_EQ(injected, "[\"unknown\"]");
        }
    }
    // Unknown frames carry the "unknown" mark alone, as checked above, so they add nothing to this
    // count: 60 reports and one comment.
    EXPECT_EQ(flipped, 61);  // every report and the final comment
    EXPECT_GT(junk, 10);
    EXPECT_GT(unknown, 5);
}

TEST(SimulatorTest, DoubleFlipsReachTheConsoleWrongAndAreRecordedAsSuch)
{
    TempDir dir;
    const std::string record = dir.Path() + "/record.jsonl";
    Simulator sim({"--stream-at-start", "--count", "3", "--rate", "0", "--flip2", "0.5", "--record", record});
    RawLine line(sim.EntryPath());
    std::vector<Bytes> received;
    // Counts to three reports plus the closing comment instead of waiting for a C, because a
    // double flip can turn the type letter into another one.
    while (received.size() < 4) {
        const std::optional<Bytes> frame = line.NextFrame();
        ASSERT_TRUE(frame);
        received.push_back(*frame);
    }
    EXPECT_FALSE(line.NextFrame(200ms));
    const std::vector<std::string> lines = RecordLines(record, received.size());
    ASSERT_EQ(lines.size(), 4u);
    int damaged = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool marked = Contains(Field(lines[i], "injected"), "flip2");
        const bool differs = FromHex(Field(lines[i], "msg")) != received[i];
        // Checked both ways: a marked frame must arrive changed and an unmarked one unchanged. The
        // record therefore has to hold the message as it was before the damage.
        EXPECT_EQ(marked, differs) << lines[i];
        damaged += differs;
    }
    // Without at least one damaged frame the loop above would pass and prove nothing about double
    // flips.
    EXPECT_GT(damaged, 0);
}

TEST(SimulatorTest, AConsoleThatDoesNotReadHoldsTheStreamBackWithoutLoss)
{
    TempDir dir;
    const std::string record = dir.Path() + "/record.jsonl";
    const int count = 400;  // far more than a pseudo-terminal holds
    Simulator sim({"--stream-at-start", "--rate", "0", "--count", std::to_string(count), "--record", record});
    RawLine line(sim.EntryPath());
    ::usleep(300000);  // the line fills up; the simulator must wait, not drop

    int reports = 0;
    for (;;) {
        const std::optional<Bytes> frame = line.NextFrame(5000ms);
        ASSERT_TRUE(frame) << "after " << reports << " reports";
        if ((*frame)[0] == 'C')
            break;
        // The sequence wraps within this run: report 256 carries 0 again and the last, 399,
        // carries 143. A dropped report would shift every number after it.
        ASSERT_EQ((*frame)[1], reports % 256);
        ++reports;
    }
    EXPECT_EQ(reports, count);
    // One more than the reports, for the closing comment, which is recorded as well.
    EXPECT_EQ(RecordLines(record, count + 1).size(), static_cast<std::size_t>(count + 1));
}

TEST(SimulatorTest, PacedOutputTakesTheLinesTime)
{
    // 5 reports of 16 groups: 5 * 134 wire bytes at 9600 baud take 0.7 s.
    Simulator sim({"--stream-at-start", "--rate", "0", "--count", "5", "--baud", "9600"});
    RawLine line(sim.EntryPath());
    const auto start = Clock::now();
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(line.NextFrame(5000ms));
    // With ten bits on the wire per byte, 670 bytes are 6700 bits, or 0.698 s at 9600 baud. The
    // bound leaves some room for bytes sent before the clock was read, and there is no upper
    // bound, so a slow machine cannot fail the test.
    EXPECT_GE(Clock::now() - start, 600ms);
}

TEST(SimulatorTest, HangupClosesTheLineAndReturnPublishesANewOne)
{
    Simulator sim({"--hangup-after", "0.5", "--return-after", "0.3"});
    {
        RawLine line(sim.EntryPath());
        line.SendCommand('H');
        ASSERT_EQ(Text(line.NextFrame().value_or(Bytes{})), "OVelmoraSim 1.0");
        EXPECT_TRUE(line.WaitForHangup(3000ms));
    }
    // The two lines must be read in this order, and the second one before the entry is opened
    // again: until it is announced, the new line may not be there yet.
    EXPECT_EQ(sim.Child().ReadLine(3s).value_or(""), "velmora-sim: COM9 unplugged");
    const std::string again = sim.Child().ReadLine(3s).value_or("");
    // Only the start is compared, since the new terminal may have another number.
    EXPECT_TRUE(Contains(again, "velmora-sim: COM9 -> /dev/pts/")) << again;

    // The path is the same as before the hangup, so an answer here shows that the entry now leads
    // to the new terminal.
    RawLine line(sim.EntryPath());
    ASSERT_TRUE(line.IsOpen());
    line.SendCommand('H');
    EXPECT_EQ(Text(line.NextFrame().value_or(Bytes{})), "OVelmoraSim 1.0");
}

// Without --return-after nothing is left to wait for, so the hangup counts as a normal end: exit
// code 0, with the entry removed.
TEST(SimulatorTest, HangupWithoutReturnEndsTheSimulator)
{
    Simulator sim({"--hangup-after", "0.2"});
    EXPECT_EQ(sim.Child().Wait(5s), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim.EntryPath())));
}
