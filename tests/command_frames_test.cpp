/*
 * Checks, byte by byte, the frames built from a command and its parameter texts. ParameterByte
 * reduces a text to the low eight bits of its number, and the builders put the letter and
 * parameters as codeword pairs between 0x81 and 0xF1. BuildGeneralFrame alone can refuse, by
 * returning no frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/CommandFrames.h"

namespace {

// Only the first count bytes belong to the frame.
std::vector<int> Bytes(const CommandFrame& frame)
{
    return std::vector<int>(frame.bytes.begin(), frame.bytes.begin() + frame.count);
}

TEST(CommandFrames, ParameterTexts)
{
    struct Case { const char* text; std::int32_t number; int byte; };
    // White space and one sign may lead, and the first other character ends the number; without
    // digits it is 0. Too large a number wraps to 32 bits, so 4294967297 is 1. The byte for 300 is
    // 300 - 256 = 44.
    const Case cases[] = {
        {"7", 7, 7}, {"-1", -1, 255}, {"256", 256, 0}, {"300", 300, 44},
        {"12abc", 12, 12}, {" 12abc", 12, 12}, {"\t\r\n\v\f+12", 12, 12}, {"abc", 0, 0},
        {"", 0, 0}, {"-", 0, 0}, {"+-3", 0, 0}, {"--3", 0, 0},
        {"2147483647", 2147483647, 255}, {"2147483648", INT32_MIN, 0},
        {"4294967297", 1, 1}, {"-2147483648", INT32_MIN, 0},
        {"99999999999999999999", static_cast<std::int32_t>(0x6BC75E2D630FFFFFull & 0xFFFFFFFFull), 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimalText(c.text), c.number) << '"' << c.text << '"';
        EXPECT_EQ(ParameterByte(c.text), c.byte) << '"' << c.text << '"';
    }
}

TEST(CommandFrames, EveryCommand)
{
    struct Case { Command command; const char* first; const char* second; std::vector<int> bytes; };
    // Texts a command has no use for are ignored, as with Trigger. For Rate, 300 becomes 0x2C,
    // sent as 0x63 0x13, and "abc" is sent as 0.
    const Case cases[] = {
        {Command::Hello, "", "", {0x81, 0x46, 0x25, 0xF1}},
        {Command::Trigger, "5", "6", {0x81, 0x25, 0x2A, 0xF1}},
        {Command::Setup, "5", "", {0x81, 0x1C, 0x2A, 0x2A, 0x00, 0xF1}},
        {Command::GetRdg, "", "", {0x81, 0x0F, 0x25, 0x00, 0x00, 0xF1}},
        {Command::Single, "-1", "", {0x81, 0x0F, 0x1C, 0x7F, 0x7F, 0xF1}},
        {Command::Cntns, "256", "", {0x81, 0x49, 0x1C, 0x00, 0x00, 0xF1}},
        {Command::Conv, "1", "200", {0x81, 0x70, 0x25, 0x0F, 0x00, 0x46, 0x63, 0xF1}},
        {Command::Rate, "300", "abc", {0x81, 0x13, 0x2A, 0x63, 0x13, 0x00, 0x00, 0xF1}},
        {Command::Perid, "1", "2", {0x81, 0x00, 0x2A, 0x0F, 0x00, 0x13, 0x00, 0xF1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bytes(BuildCommandFrame(c.command, c.first, c.second)), c.bytes) << InfoOf(c.command).caption;
}

TEST(CommandFrames, GeneralCommand)
{
    struct Case { const char* letter; const char* count; std::vector<int> bytes; bool built; };
    // The count says how many of the three parameters follow, from 0 to 3; anything else builds no
    // frame. Only the first character of the letter text is sent, and an empty text sends a zero
    // byte.
    const Case cases[] = {
        {"X", "2", {0x81, 0x46, 0x2A, 0x1C, 0x00, 0x63, 0x13, 0xF1}, true},
        {"Xyz", "", {0x81, 0x46, 0x2A, 0xF1}, true},
        {"X", "0", {0x81, 0x46, 0x2A, 0xF1}, true},
        {"", "0", {0x81, 0x00, 0x00, 0xF1}, true},
        {"X", "3", {0x81, 0x46, 0x2A, 0x1C, 0x00, 0x63, 0x13, 0x46, 0x25, 0xF1}, true},
        {"X", "4", {}, false},
        {"X", "10", {}, false},
        {"X", "-1", {}, false},
        {"X", "4294967298", {0x81, 0x46, 0x2A, 0x1C, 0x00, 0x63, 0x13, 0xF1}, true},  // wraps to 2
    };
    for (const Case& c : cases) {
        const auto frame = BuildGeneralFrame(c.letter, c.count, "3", "300", "72");
        ASSERT_EQ(frame.has_value(), c.built) << c.count;
        if (frame) {
            EXPECT_EQ(Bytes(*frame), c.bytes) << c.count;
        }
    }
}

TEST(CommandFrames, GeneralLetterIsAnyByte)
{
    // 0xF1 is also the end marker, but as codewords it becomes 0x0F 0x7F and cannot end the frame
    // early.
    const auto frame = BuildGeneralFrame(CString("\xF1", 1), "0", "", "", "");
    ASSERT_TRUE(frame);
    EXPECT_EQ(Bytes(*frame), (std::vector<int>{0x81, 0x0F, 0x7F, 0xF1}));
}

}  // namespace
