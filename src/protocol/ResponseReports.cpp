#include "protocol/ResponseReports.h"

#include <string>

// The texts are built by hand rather than with one printf call per byte: a
// value report carries up to a few hundred numbers, and the reader builds two
// texts for every one. The output is exactly what "%d ", "%c", "%ld" and
// "%d:%ld (%d)" give.

namespace {

// Unsigned decimal, as "%d" prints a non-negative value.
void AppendDecimal(std::string& text, unsigned value)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        text += digits[--count];
}

// "%d " of every byte: its unsigned value, then one blank.
void AppendBytesAsNumbers(std::string& text, const std::uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        AppendDecimal(text, bytes[i]);
        text += ' ';
    }
}

// "%c" of every byte: the byte itself, NUL and bytes above 127 included.
void AppendBytesAsCharacters(std::string& text, const std::uint8_t* bytes, int count)
{
    if (count > 0)
        text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

}  // namespace

CString FormatResponseReport(const char* heading, const std::uint8_t* frame, int length)
{
    const int count = length > 1 ? length - 1 : 0;
    std::string text(heading ? heading : "");
    text.reserve(text.size() + 5 * static_cast<std::size_t>(count) + 8);
    AppendBytesAsNumbers(text, frame + 1, count);
    text += " (";
    AppendBytesAsCharacters(text, frame + 1, count);
    text += ")\r\n";
    return CString(std::move(text));
}

// The bytes after the letter exactly as they stand, a partial last group
// included: this text shows what arrived, not what it means.
CString FormatValuesReported(const std::uint8_t* frame, int length)
{
    const int count = length > 1 ? length - 1 : 0;
    std::string text("Values Reported:");
    text.reserve(text.size() + 4 * static_cast<std::size_t>(count) + 2);
    AppendBytesAsNumbers(text, frame + 1, count);
    text += "\r\n";
    return CString(std::move(text));
}

// Only whole groups of four bytes are groups: a partial group at the end of
// the frame (one to three bytes) is left out, so no reading is invented from
// bytes the frame does not hold. A frame of the letter alone has sequence
// number 0 and no groups.
ValueReport ParseValueReport(const std::uint8_t* frame, int length)
{
    ValueReport report;
    if (length < 2)
        return report;
    report.seqNr = frame[1];
    report.groups.reserve(static_cast<std::size_t>((length - 2) / 4));
    for (int j = 2; j + 3 < length; j += 4) {
        ValueGroup group;
        group.channel = frame[j];
        group.value = static_cast<std::uint16_t>(frame[j + 2] * 256 + frame[j + 1]);
        group.aux = frame[j + 3];
        report.groups.push_back(group);
    }
    return report;
}

CString FormatValueGroups(const ValueReport& report)
{
    std::string text("Values  Seq-nr: ");
    text.reserve(text.size() + 8 + 16 * report.groups.size());
    AppendDecimal(text, report.seqNr);
    text += "\r\n  ";
    for (const ValueGroup& group : report.groups) {
        text += ' ';
        AppendDecimal(text, group.channel);
        text += ':';
        AppendDecimal(text, group.value);
        text += " (";
        AppendDecimal(text, group.aux);
        text += ')';
    }
    text += "\r\n";
    return CString(std::move(text));
}

CString FormatComment(const std::uint8_t* frame, int length)
{
    const int count = length > 1 ? length - 1 : 0;
    std::string text;
    text.reserve(static_cast<std::size_t>(count) + 2);
    AppendBytesAsCharacters(text, frame + 1, count);
    text += "\r\n";
    return CString(std::move(text));
}
