/*
 * Prints posted texts, readings and health counters in one of two forms chosen when the printer is
 * made. The JSON form hands the raw text to the JSON builders with the time field in front, while
 * the plain form passes posted texts and readings through VisibleText. Each print call builds its
 * whole output in one string, then writes and flushes it once, so a reader on a pipe sees it
 * without delay.
 */
#include "TextOutput.h"

#include <chrono>
#include <cstdio>

// The escape has a fixed width of two lowercase hex digits: byte 0x1B becomes \x1b and byte 0x00
// becomes \x00.
std::string VisibleText(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative, pass the test for control
        // bytes and give a negative index into hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            AppendLatin1(out, byte);
        }
    }
    return out;
}

std::vector<std::string> VisibleLines(std::string_view text)
{
    std::vector<std::string> lines;
    // "A\r\nB\r\n" gives "A" and "B", "\r\n" alone gives one empty line, and an empty text gives
    // none. A CR or LF on its own does not split; it shows as \x0d or \x0a.
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(VisibleText(text));
            break;
        }
        lines.push_back(VisibleText(text.substr(0, end)));
        text.remove_prefix(end + 2);
    }
    return lines;
}

PostPrinter::PostPrinter(bool json, bool timed)
    : m_bJson(json), m_bTimed(timed), m_start(std::chrono::steady_clock::now())
{
}

double PostPrinter::Seconds() const
{
    // The steady clock keeps the times from jumping when the system's clock is set.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void PostPrinter::PrintHealth(const LineHealth::Snapshot& health, bool withVerdict,
                              std::FILE* textOut)
{
    std::string out;
    if (m_bJson) {
        out = HealthObjectJson(health, withVerdict, TimeField()) + "\n";
        // JSON goes to stdout whatever stream the caller named; changing textOut lets both forms
        // share the write and flush below.
        textOut = stdout;
    } else {
        out = "[health] ";
        if (withVerdict)
            out.append(VerdictWord(health.verdict)).append(" (").append(health.reason).append(") ");
        out.append(HealthLine(health.connection, health.bufferedBytes)).append("\n");
    }
    std::fwrite(out.data(), 1, out.size(), textOut);
    std::fflush(textOut);
}

std::string PostPrinter::TimeField() const
{
    // The field ends in a comma and a space so that other members can follow it, as in "t":
    // 1.500000, and an untimed printer adds nothing.
    if (!m_bTimed)
        return "";
    char field[48];
    std::snprintf(field, sizeof field, "\"t\": %.6f, ", Seconds());
    return field;
}

void PostPrinter::Print(Pane pane, const CString& text)
{
    if (text.IsEmpty())
        return;
    std::string out;
    if (m_bJson) {
        out = PostedJson(pane, text.View(), TimeField()) + "\n";
    } else {
        for (const std::string& line : VisibleLines(text.View()))
            out += std::string("[") + PaneName(pane) + "] " + line + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void PostPrinter::PrintReadings(const std::array<CString, 16>& read,
                                const std::array<CString, 16>& stdev)
{
    // The views only borrow the caller's texts, which last until the call below returns; both
    // overloads end in the same printing code.
    std::array<std::string_view, 16> readViews, stdevViews;
    for (std::size_t i = 0; i < 16; ++i) {
        readViews[i] = read[i].View();
        stdevViews[i] = stdev[i].View();
    }
    PrintReadingViews(readViews, stdevViews);
}

void PostPrinter::PrintReadings(const std::array<std::string, 16>& read,
                                const std::array<std::string, 16>& stdev)
{
    std::array<std::string_view, 16> readViews, stdevViews;
    for (std::size_t i = 0; i < 16; ++i) {
        readViews[i] = read[i];
        stdevViews[i] = stdev[i];
    }
    PrintReadingViews(readViews, stdevViews);
}

void PostPrinter::PrintReadingViews(const std::array<std::string_view, 16>& read,
                                    const std::array<std::string_view, 16>& stdev)
{
    std::string out;
    if (m_bJson) {
        out = ReadingsJson(read, stdev, TimeField()) + "\n";
    } else {
        for (std::size_t i = 0; i < read.size(); ++i)
            out += "A/D-" + std::to_string(i) + " read " + VisibleText(read[i]) + " stdev " +
                   VisibleText(stdev[i]) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}
