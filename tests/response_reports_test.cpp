/*
 * Pins the exact texts made from received frames. The first byte of a frame is its letter, which
 * the texts leave out; the bytes after it are listed as decimals, copied raw, or decoded by
 * ParseValueReport and printed by FormatValueGroups. Tables give hand-written results for the
 * edges, such as a letter alone or a partial group. The last test rebuilds each text with
 * AppendFormat for random frames and compares the two.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/ResponseReports.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

const char* const kError = "Response Error:";
const char* const kSuccess = "Response Success:";

int Length(const Bytes& frame)
{
    return static_cast<int>(frame.size());
}

TEST(ResponseReports, ResponseTexts)
{
    // The expected text is a std::string built from s literals because one case holds a zero byte,
    // where a plain C string would end. The payload shows twice: 0x31 0x32 gives "49 50 " and then
    // " (12)", hence the double space.
    struct Case { const char* heading; Bytes frame; std::string text; };
    const Case cases[] = {
        {kError, {'E', 0x31, 0x32}, "Response Error:49 50  (12)\r\n"s},
        {kSuccess, {'O'}, "Response Success: ()\r\n"s},
        {kError, {'E'}, "Response Error: ()\r\n"s},
        {kSuccess, {'O', 0x00, 0xFF, 0x0D, 0x0A, 0x81},
         "Response Success:0 255 13 10 129  (\0\xFF\r\n\x81)\r\n"s},
        {kSuccess, {'O', 0x07}, "Response Success:7  (\x07)\r\n"s},
    };
    for (const Case& c : cases) {
        const CString text = FormatResponseReport(c.heading, c.frame.data(), Length(c.frame));
        EXPECT_EQ(text.Str(), c.text);
        EXPECT_EQ(text.GetLength(), static_cast<int>(c.text.size()));
    }
}

TEST(ResponseReports, ValueReportTexts)
{
    // One frame goes through both texts. After the sequence number, four bytes make a group:
    // channel, low byte, high byte and a last value shown in brackets. 0xD2 0x04 reads as 4 * 256
    // + 210 = 1234.
    struct Case { Bytes frame; std::string messages; std::string comResp; };
    const Case cases[] = {
        {{'V', 0x07, 0x03, 0xD2, 0x04, 0x00}, "Values Reported:7 3 210 4 0 \r\n",
         "Values  Seq-nr: 7\r\n   3:1234 (0)\r\n"},
        {{'V', 0x09}, "Values Reported:9 \r\n", "Values  Seq-nr: 9\r\n  \r\n"},
        // The letter alone: no sequence number arrived.
        {{'V'}, "Values Reported:\r\n", "Values  Seq-nr: 0\r\n  \r\n"},
        {{'V', 1, 3, 10, 0, 0, 3, 20, 0, 0}, "Values Reported:1 3 10 0 0 3 20 0 0 \r\n",
         "Values  Seq-nr: 1\r\n   3:10 (0) 3:20 (0)\r\n"},
        {{'V', 255, 16, 0xFF, 0xFF, 7, 255, 0, 1, 200, 0, 0, 0, 255},
         "Values Reported:255 16 255 255 7 255 0 1 200 0 0 0 255 \r\n",
         "Values  Seq-nr: 255\r\n   16:65535 (7) 255:256 (200) 0:0 (255)\r\n"},
        // A partial last group shows in the raw text only.
        {{'V', 5, 1, 2, 0, 9, 4}, "Values Reported:5 1 2 0 9 4 \r\n", "Values  Seq-nr: 5\r\n   1:2 (9)\r\n"},
        {{'V', 5, 1, 2, 0, 9, 4, 5, 6}, "Values Reported:5 1 2 0 9 4 5 6 \r\n",
         "Values  Seq-nr: 5\r\n   1:2 (9)\r\n"},
        {{'V', 5, 1}, "Values Reported:5 1 \r\n", "Values  Seq-nr: 5\r\n  \r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatValuesReported(c.frame.data(), Length(c.frame)).Str(), c.messages);
        EXPECT_EQ(FormatValueGroups(ParseValueReport(c.frame.data(), Length(c.frame))).Str(), c.comResp);
    }
}

TEST(ResponseReports, ParsedGroupsInFrameOrder)
{
    // Two groups for channel 3 show that a repeated channel is kept, not merged; 20 1 reads as 256
    // + 20 = 276. The two trailing 9s are too few for a group and are dropped.
    const Bytes frame = {'V', 42, 3, 10, 0, 1, 3, 20, 1, 2, 17, 0xFF, 0xFF, 0x80, 9, 9};
    const ValueReport report = ParseValueReport(frame.data(), Length(frame));
    EXPECT_EQ(report.seqNr, 42);
    ASSERT_EQ(report.groups.size(), 3u);
    const struct { int channel, value, aux; } expected[] = {{3, 10, 1}, {3, 276, 2}, {17, 65535, 0x80}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report.groups[i].channel, expected[i].channel) << i;
        EXPECT_EQ(report.groups[i].value, expected[i].value) << i;
        EXPECT_EQ(report.groups[i].aux, expected[i].aux) << i;
    }
    // Short frames read nothing beyond their length.
    for (int n = 1; n <= 5; ++n) {
        // The same frame is cut to n bytes, so a read past n would find 42 or group bytes and show
        // up. Even n = 5 holds only three of the four group bytes.
        const ValueReport shortReport = ParseValueReport(frame.data(), n);
        EXPECT_EQ(shortReport.seqNr, n >= 2 ? 42 : 0) << n;
        EXPECT_TRUE(shortReport.groups.empty()) << n;
    }
}

TEST(ResponseReports, CommentTexts)
{
    // The payload is copied as it is: a zero byte stays in the middle, and '%' 'd' must not act as
    // a format.
    struct Case { Bytes frame; std::string text; };
    const Case cases[] = {
        {{'C'}, "\r\n"s},
        {{'C', 'a', 'b', '\r', '\n', 'c', 'd'}, "ab\r\ncd\r\n"s},
        {{'C', 'a', 0x00, 'b'}, "a\0b\r\n"s},
        {{'C', 0xE9, 0x7F, '%', 'd'}, "\xE9\x7F%d\r\n"s},
    };
    for (const Case& c : cases) {
        const CString text = FormatComment(c.frame.data(), Length(c.frame));
        EXPECT_EQ(text.Str(), c.text);
        EXPECT_EQ(text.GetLength(), static_cast<int>(c.text.size()));
    }
}

// The texts are built without printf; they must equal what the printf
// formats make of the same bytes, whatever the bytes.
TEST(ResponseReports, SameAsThePrintfFormats)
{
    // The fixed seed gives every run the same frames, so a failure can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        Bytes frame(static_cast<std::size_t>(1 + random() % 80));
        for (std::uint8_t& byte : frame)
            byte = static_cast<std::uint8_t>(random());
        const int n = Length(frame);

        CString response(kError);
        for (int i = 1; i < n; ++i)
            response.AppendFormat("%d ", frame[static_cast<std::size_t>(i)]);
        response += " (";
        for (int i = 1; i < n; ++i)
            response.AppendFormat("%c", frame[static_cast<std::size_t>(i)]);
        response += ")\r\n";
        EXPECT_EQ(FormatResponseReport(kError, frame.data(), n), response);

        CString values("Values Reported:");
        for (int i = 1; i < n; ++i)
            values.AppendFormat("%d ", frame[static_cast<std::size_t>(i)]);
        values += "\r\n";
        EXPECT_EQ(FormatValuesReported(frame.data(), n), values);

        CString groups("Values  Seq-nr:");
        groups.AppendFormat(" %d\r\n  ", n >= 2 ? frame[1] : 0);
        // Only whole groups are printed: with n = 9 the group at 2 fits (5 < 9), the one at 6 does
        // not (9 < 9), and three bytes are left over.
        for (int j = 2; j + 3 < n; j += 4) {
            // The bytes are promoted to int before the arithmetic, so 255 * 256 + 255 = 65535 does
            // not wrap.
            const auto at = [&](int k) { return frame[static_cast<std::size_t>(k)]; };
            groups.AppendFormat(" %d:%ld (%d)", at(j), static_cast<long>(at(j + 2) * 256 + at(j + 1)), at(j + 3));
        }
        groups += "\r\n";
        EXPECT_EQ(FormatValueGroups(ParseValueReport(frame.data(), n)), groups);

        CString comment;
        for (int i = 1; i < n; ++i)
            comment.AppendFormat("%c", frame[static_cast<std::size_t>(i)]);
        comment += "\r\n";
        EXPECT_EQ(FormatComment(frame.data(), n), comment);
    }
}

}  // namespace
