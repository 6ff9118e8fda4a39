// The simulated instrument's answers: every command letter, with good and
// bad parameters, what it changes, and the stream of value reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/InstrumentModel.h"

namespace {

// Puts the type byte in front of the text's bytes, with no terminator. The length comes from the
// string and not from a zero byte, so the reply that names command 0x00 keeps its last character.
Message Text(char type, const std::string& text)
{
    Message message(text.size() + 1);
    message[0] = static_cast<std::uint8_t>(type);
    std::copy(text.begin(), text.end(), message.begin() + 1);
    return message;
}

// Starts from an empty list on each call, so the result holds this command's replies alone; the
// model itself carries its state on to the next call.
std::vector<Message> Answer(InstrumentModel& model, const Message& command)
{
    std::vector<Message> replies;
    model.Answer(command.data(), static_cast<int>(command.size()), replies);
    return replies;
}

// A value report's groups must be whole, of consecutive channels from
// `first`, near each channel's level and with its gain code.
void ExpectValueReport(const Message& report, std::uint8_t seq, int first, int count)
{
    // Stops the helper before a short report is indexed out of range. A report is two header bytes
    // plus four per channel: 66 bytes for 16 channels, 6 for one.
    ASSERT_EQ(report.size(), 2u + 4u * static_cast<std::size_t>(count));
    EXPECT_EQ(report[0], 'V');
    EXPECT_EQ(report[1], seq);
    for (int i = 0; i < count; ++i) {
        // Group i starts after the header: channel, value low byte, value high byte, gain code.
        // Group 3 therefore starts at byte 14.
        const std::size_t at = 2 + 4 * static_cast<std::size_t>(i);
        const int channel = first + i;
        EXPECT_EQ(report[at], channel);
        // Low byte first: 0x34, 0x12 reads as 0x1234, which is 4660.
        const int value = report[at + 1] | (report[at + 2] << 8);
        EXPECT_NEAR(value, InstrumentModel::ChannelLevel(channel), 55) << "channel " << channel;
        EXPECT_EQ(report[at + 3], InstrumentModel::ChannelAux(channel));
    }
}

TEST(InstrumentModel, AnswersToEveryCommandLetter)
{
    using Check = std::function<bool(const InstrumentModel&)>;
    struct Case {
        Message command;
        std::vector<Message> replies;
        // Asked after the command has been answered, so it sees the state the command left behind.
        Check holds;
    };
    const Check any = [](const InstrumentModel&) { return true; };
    // Rows don't build on each other, so the 16 channels after a refused count of 0 are the
    // starting value. 'R' takes reports per second (20 gives 0.05 s) and 'P' milliseconds (0x01F4
    // is 500, so 0.5 s); zero in either returns to the constructor's rate, here 10.0 and so 0.1 s.
    const Case cases[] = {
        {{'H'}, {Text('O', "VelmoraSim 1.0")}, any},
        {{'H', 1, 2, 3}, {Text('O', "VelmoraSim 1.0")}, any},
        {{'S', 4}, {{'O', 'S'}}, [](const InstrumentModel& m) { return m.EnabledChannels() == 4; }},
        {{'S', 1}, {{'O', 'S'}}, [](const InstrumentModel& m) { return m.EnabledChannels() == 1; }},
        {{'S', 16}, {{'O', 'S'}}, [](const InstrumentModel& m) { return m.EnabledChannels() == 16; }},
        {{'S', 0}, {Text('E', "channel count 0 not in 1..16")},
         [](const InstrumentModel& m) { return m.EnabledChannels() == 16; }},
        {{'S', 17}, {Text('E', "channel count 17 not in 1..16")}, any},
        {{'S'}, {Text('E', "missing parameter for S")}, any},
        {{'A', 16}, {Text('E', "no channel 16")}, any},
        {{'1', 255}, {Text('E', "no channel 255")}, any},
        {{'A'}, {Text('E', "missing parameter for A")}, any},
        {{'9', 1}, {{'O', '9'}, Text('C', "stream on")}, [](const InstrumentModel& m) { return m.IsStreaming(); }},
        {{'9', 255}, {{'O', '9'}, Text('C', "stream on")}, [](const InstrumentModel& m) { return m.IsStreaming(); }},
        {{'9', 0}, {{'O', '9'}, Text('C', "stream off")}, [](const InstrumentModel& m) { return !m.IsStreaming(); }},
        {{'9'}, {Text('E', "missing parameter for 9")}, [](const InstrumentModel& m) { return !m.IsStreaming(); }},
        // Words come low byte first.
        {{'N', 0x10, 0x27}, {{'O', 'N'}}, [](const InstrumentModel& m) { return m.Conversions() == 10000; }},
        {{'N', 5}, {Text('E', "missing parameter for N")}, [](const InstrumentModel& m) { return m.Conversions() == 1; }},
        {{'R', 20, 0}, {{'O', 'R'}}, [](const InstrumentModel& m) { return m.StreamInterval() == 0.05; }},
        {{'R', 0, 0}, {{'O', 'R'}}, [](const InstrumentModel& m) { return m.StreamInterval() == 0.1; }},
        {{'P', 0xF4, 0x01}, {{'O', 'P'}}, [](const InstrumentModel& m) { return m.StreamInterval() == 0.5; }},
        {{'P', 0, 0}, {{'O', 'P'}}, [](const InstrumentModel& m) { return m.StreamInterval() == 0.1; }},
        {{'P', 1}, {Text('E', "missing parameter for P")}, any},
        {{'Z'}, {Text('E', "unknown command Z")}, any},
        {{'h'}, {Text('E', "unknown command h")}, any},
        {{0xFF, 1}, {Text('E', "unknown command \xFF")}, any},
        {{0x00}, {Text('E', std::string("unknown command \0", 17))}, any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        // A new model for each row keeps one command's settings out of the next.
        InstrumentModel model(1, 10.0, 0);
        EXPECT_EQ(Answer(model, c.command), c.replies);
        EXPECT_TRUE(c.holds(model));
    }
    InstrumentModel model(1, 10.0, 0);
    std::vector<Message> replies;
    model.Answer(nullptr, 0, replies);
    EXPECT_TRUE(replies.empty()) << "an empty message is no command";
}

TEST(InstrumentModel, ReadingsAnswerTriggerAndSingleChannels)
{
    InstrumentModel model(3, 10.0, 0);
    // A trigger gives two messages, the acknowledgement and then the values.
    std::vector<Message> replies = Answer(model, {'T'});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], (Message{'O', 'T'}));
    ExpectValueReport(replies[1], 0, 0, 16);

    // A single-channel reading comes without an acknowledgement, but takes the next number from
    // the same sequence as the trigger.
    replies = Answer(model, {'A', 5});
    ASSERT_EQ(replies.size(), 1u);
    ExpectValueReport(replies[0], 1, 5, 1);
    replies = Answer(model, {'1', 15});
    ASSERT_EQ(replies.size(), 1u);
    ExpectValueReport(replies[0], 2, 15, 1);

    // Setup's channel count limits what Trigger and the stream report.
    Answer(model, {'S', 3});
    // The setup command used no sequence number: the last report had 2, so this one has 3.
    replies = Answer(model, {'T'});
    ASSERT_EQ(replies.size(), 2u);
    ExpectValueReport(replies[1], 3, 0, 3);
    replies.clear();
    // Reports can be asked for directly, without switching the stream on, and share the sequence
    // too.
    model.StreamReport(replies);
    ASSERT_EQ(replies.size(), 1u);
    ExpectValueReport(replies[0], 4, 0, 3);

    // Readings wander, but only so far from the level.
    for (int i = 0; i < 2000; ++i) {
        replies = Answer(model, {'A', 7});
        ASSERT_EQ(replies.size(), 1u);
        // Numbers 0 to 4 are used up above. The cast wraps as the model's byte does: i = 251 gives
        // 256, so 0.
        ExpectValueReport(replies[0], static_cast<std::uint8_t>(5 + i), 7, 1);
    }
}

TEST(InstrumentModel, TheStreamCountsAndStopsByItself)
{
    // A rate of 0.0 gives an interval of 0.0, and the last argument ends the stream after three
    // reports.
    InstrumentModel model(1, 0.0, 3);
    EXPECT_FALSE(model.IsStreaming());
    EXPECT_EQ(model.StreamInterval(), 0.0);
    Answer(model, {'9', 1});
    // Two of the three allowed, so the stream must still be on.
    for (int report = 0; report < 2; ++report) {
        std::vector<Message> replies;
        model.StreamReport(replies);
        ASSERT_EQ(replies.size(), 1u);
        ExpectValueReport(replies[0], static_cast<std::uint8_t>(report), 0, 16);
        EXPECT_TRUE(model.IsStreaming());
    }
    // Cntns again starts the count anew.
    Answer(model, {'9', 1});
    // Without the restart, report 2 would have been the last. The count starts over but the
    // sequence number runs on, so the stream ends with report 4.
    for (int report = 2; report < 5; ++report) {
        std::vector<Message> replies;
        model.StreamReport(replies);
        ExpectValueReport(replies[0], static_cast<std::uint8_t>(report), 0, 16);
        if (report < 4) {
            EXPECT_EQ(replies.size(), 1u);
        } else {
            // The notice of the end comes in the same call as the last report, after it.
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_EQ(replies[1], Text('C', "stream off"));
        }
    }
    EXPECT_FALSE(model.IsStreaming());

    // The sequence number wraps after 255.
    InstrumentModel endless(1, 0.0, 0);
    std::vector<Message> replies;
    // The list is not cleared in between, as each call appends one report; index and sequence
    // number agree up to 255.
    for (int report = 0; report < 258; ++report)
        endless.StreamReport(replies);
    ASSERT_EQ(replies.size(), 258u);
    EXPECT_EQ(replies[255][1], 255);
    EXPECT_EQ(replies[256][1], 0);
    EXPECT_EQ(replies[257][1], 1);
}

TEST(InstrumentModel, PowerOnForgetsTheSettingsAndTheSeedFixesTheReadings)
{
    InstrumentModel model(9, 4.0, 0);
    // Moves the settings off their starting values and uses up sequence number 0, so that a reset
    // shows below.
    Answer(model, {'S', 2});
    Answer(model, {'N', 7, 0});
    Answer(model, {'R', 50, 0});
    Answer(model, {'9', 1});
    Answer(model, {'T'});
    model.PowerOn(false);
    EXPECT_EQ(model.EnabledChannels(), 16);
    EXPECT_EQ(model.Conversions(), 1);
    // Back to the constructor's 4.0 reports per second, not the 50 set above.
    EXPECT_EQ(model.StreamInterval(), 0.25);
    EXPECT_FALSE(model.IsStreaming());
    const std::vector<Message> replies = Answer(model, {'T'});
    // Number 0 again: power-on restarts the sequence as well.
    ExpectValueReport(replies[1], 0, 0, 16);
    model.PowerOn(true);
    EXPECT_TRUE(model.IsStreaming());

    InstrumentModel first(9, 4.0, 0);
    InstrumentModel second(9, 4.0, 0);
    InstrumentModel otherSeed(10, 4.0, 0);
    // Index 1 skips the acknowledgement, which is the same for every seed.
    const Message report = Answer(first, {'T'})[1];
    EXPECT_EQ(Answer(second, {'T'})[1], report);
    // Sequence number, channels and gain codes agree here, so only the readings can differ.
    EXPECT_NE(Answer(otherSeed, {'T'})[1], report);
}

}  // namespace
