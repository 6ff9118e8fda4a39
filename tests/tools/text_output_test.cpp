// How velmora-cli writes the console's texts: JSON strings that give every
// byte back, lines for a person with control bytes made visible, and the
// printer that puts either on stdout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <optional>
#include <string>

#include "cli/TextOutput.h"
#include "tools/CapturedOutput.h"

namespace {

using velmoratest::DescriptorCapture;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A JSON string literal read back the way a JSON reader does, each character
// then taken as the byte of its value. Nothing when the literal is not valid
// JSON in valid UTF-8, or holds a character above U+00FF (no byte).
std::optional<std::string> BytesOfJsonString(const std::string& json)
{
    // The size comes first: front() of an empty string is undefined, and a lone quote would pass
    // as both the opening and the closing one.
    if (json.size() < 2 || json.front() != '"' || json.back() != '"')
        return std::nullopt;
    std::string bytes;
    // From after the opening quote up to the closing one. The header has no step, because each
    // branch moves i by the length of what it read: 1, 2 or 6 characters.
    for (std::size_t i = 1; i + 1 < json.size();) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character below 0x20.
        const auto c = static_cast<unsigned char>(json[i]);
        unsigned code = 0;
        if (c == '"' || c < 0x20) {
            return std::nullopt;  // must have been escaped
        } else if (c == '\\') {
            // The escape letter must lie before the closing quote. In the three characters "\" the
            // size is 3 and i is 1, so 3 >= 3 refuses it: that last quote is escaped and closes
            // nothing.
            if (i + 2 >= json.size())
                return std::nullopt;
            const char e = json[i + 1];
            // Past the backslash and the letter, so that the u case finds its first hex digit at
            // i.
            i += 2;
            switch (e) {
            case '"': code = '"'; break;
            case '\\': code = '\\'; break;
            case '/': code = '/'; break;
            case 'b': code = '\b'; break;
            case 'f': code = '\f'; break;
            case 'n': code = '\n'; break;
            case 'r': code = '\r'; break;
            case 't': code = '\t'; break;
            case 'u':
                if (i + 4 >= json.size())
                    return std::nullopt;
                for (int k = 0; k < 4; ++k) {
                    const int digit = HexDigit(json[i + k]);
                    if (digit < 0)
                        return std::nullopt;
                    code = code * 16 + static_cast<unsigned>(digit);
                }
                i += 4;
                break;
            default:
                return std::nullopt;
            }
        } else if (c < 0x80) {
            code = c;
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 2 < json.size() &&
                   (static_cast<unsigned char>(json[i + 1]) & 0xC0) == 0x80) {
            // Five bits from the first byte and six from the second: C3 A9 gives 3 * 64 + 41 =
            // 233, again byte 0xE9.
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(json[i + 1]) & 0x3Fu);
            // C1 BF would give 127, which UTF-8 must write as one byte.
            if (code < 0x80)
                return std::nullopt;  // overlong
            i += 2;
        } else {
            return std::nullopt;  // longer sequences hold no Latin-1 character
        }
        if (code > 0xFF)
            return std::nullopt;
        bytes += static_cast<char>(code);
    }
    return bytes;
}

TEST(TextOutput, EveryByteComesBackFromItsJsonString)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        // Count and character make a string of one byte even for 0, where a C string would come
        // out empty.
        const std::string one(1, static_cast<char>(byte));
        all += one;
        const std::string json = JsonString(one);
        EXPECT_EQ(BytesOfJsonString(json), one) << "byte " << byte << " as " << json;
    }
    // All bytes in one text as well, so that an escape is also tried with others next to it.
    EXPECT_EQ(BytesOfJsonString(JsonString(all)), all);
    EXPECT_EQ(JsonString(""), "\"\"");
}

TEST(TextOutput, JsonEscapesOfControlAndSpecialBytes)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"Read:1 \r\n", "\"Read:1 \\r\\n\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"\t\"\\", "\"\\t\\\"\\\\\""},
        {"\b\f", "\"\\u0008\\u000c\""},
        {"/\x7f", "\"/\x7f\""},
        {"\x80\xe9\xff", "\"\xc2\x80\xc3\xa9\xc3\xbf\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json) << testing::PrintToString(c.text);
}

TEST(TextOutput, TextsForAPerson)
{
    struct Case {
        std::string text;
        std::string visible;
    };
    // Unlike in JSON, 0x7F is escaped here, and so are tab, CR and LF. As a backslash is not
    // doubled, the visible text cannot always be turned back into its bytes.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\tb", "a\\x09b"},
        {std::string("\0\x1f\x7f", 3), "\\x00\\x1f\\x7f"},
        {"\r\n", "\\x0d\\x0a"},
        {"caf\xe9 \xff", "caf\xc3\xa9 \xc3\xbf"},
        {"\\x41", "\\x41"},  // a backslash stays as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisibleText(c.text), c.visible) << testing::PrintToString(c.text);

    using Lines = std::vector<std::string>;
    struct LinesCase {
        std::string text;
        Lines lines;
    };
    // CR LF ends a line rather than parting two: "one\r\n" is one line, with no empty one after
    // it. Text after the last CR LF still counts as a line.
    const LinesCase lineCases[] = {
        {"", {}},
        {"one\r\n", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\r\ntwo", {"one", "two"}},
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\nc\r\n", {"a\\x0db\\x0ac"}},  // a lone CR or LF splits nothing
    };
    for (const LinesCase& c : lineCases)
        EXPECT_EQ(VisibleLines(c.text), c.lines) << testing::PrintToString(c.text);

    EXPECT_STREQ(PaneName(Pane::Messages), "messages");
    EXPECT_STREQ(PaneName(Pane::ComResp), "comresp");
    EXPECT_STREQ(PaneName(Pane::Comments), "comments");
}

std::string Printed(bool json, Pane pane, const char* text)
{
    DescriptorCapture out(STDOUT_FILENO);
    PostPrinter printer(json, false);
    printer.Print(pane, text);
    // Finish runs while the printer still exists, so Print must not leave its text for the
    // destructor to write.
    return out.Finish();
}

TEST(TextOutput, PrinterWritesOneTextAsLinesOrOneObject)
{
    EXPECT_EQ(Printed(false, Pane::Messages, "Read:1 2 \r\n"), "[messages] Read:1 2 \n");
    // Each line gets the pane's name, and its CR LF becomes a plain newline. The JSON form below
    // keeps the CR LF inside a single object.
    EXPECT_EQ(Printed(false, Pane::ComResp, "a\r\nb\x01\r\n"), "[comresp] a\n[comresp] b\\x01\n");
    EXPECT_EQ(Printed(true, Pane::Comments, "stream on\r\n"),
              "{\"pane\": \"comments\", \"text\": \"stream on\\r\\n\"}\n");
    // An empty text changes no pane, so nothing is printed for it.
    EXPECT_EQ(Printed(false, Pane::Messages, ""), "");
    EXPECT_EQ(Printed(true, Pane::Messages, ""), "");
}

TEST(TextOutput, PrinterWritesTheReadings)
{
    std::array<CString, 16> read;
    std::array<CString, 16> stdev;
    for (std::size_t i = 0; i < read.size(); ++i) {
        // A different value per channel, so entries that are swapped or shifted show up.
        read[i] = std::to_string(1000 + i).c_str();
        stdev[i] = "0";
    }
    stdev[3] = "1.5\x01";

    DescriptorCapture text(STDOUT_FILENO);
    PostPrinter(false, false).PrintReadings(read, stdev);
    const std::string lines = text.Finish();
    // rfind with position 0 tries only the start of the text, so a result of 0 means "begins
    // with".
    EXPECT_EQ(lines.rfind("A/D-0 read 1000 stdev 0\nA/D-1 read 1001 stdev 0\n", 0), 0u) << lines;
    // The newline in front ties the match to the start of a line.
    EXPECT_NE(lines.find("\nA/D-3 read 1003 stdev 1.5\\x01\n"), std::string::npos) << lines;
    EXPECT_TRUE(lines.ends_with("\nA/D-15 read 1015 stdev 0\n")) << lines;

    // The first capture was finished above before this one takes stdout, though its object is
    // still in scope.
    DescriptorCapture json(STDOUT_FILENO);
    PostPrinter(true, false).PrintReadings(read, stdev);
    const std::string object = json.Finish();
    EXPECT_EQ(object.rfind("{\"read\": [\"1000\", \"1001\", ", 0), 0u) << object;
    EXPECT_NE(object.find("\"1015\"], \"stdev\": [\"0\", \"0\", \"0\", \"1.5\\u0001\", "), std::string::npos)
        << object;
    EXPECT_TRUE(object.ends_with(", \"0\"]}\n")) << object;
}

}  // namespace
