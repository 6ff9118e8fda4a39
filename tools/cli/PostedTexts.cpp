/*
 * Turns posted console texts back into the bytes or value groups they show, accepting nothing but
 * the exact layout. Two helpers each take one piece off the front of a string view, and the
 * parsers chain them until only the line end is left. Results are built in a local variable and
 * moved out after the whole text has matched, so a refused text leaves the caller's data as it
 * was.
 */
#include "PostedTexts.h"

#include <string>

namespace {

// An unsigned decimal as the console prints it (no sign, no leading zero)
// up to `limit`; moves `text` past it.
bool TakeNumber(std::string_view& text, unsigned limit, unsigned& value)
{
    std::size_t digits = 0;
    unsigned parsed = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        parsed = parsed * 10 + static_cast<unsigned>(text[digits] - '0');
        // Checking after every digit also prevents overflow, as the callers' limits are at most
        // 65535. With limit 255, "256" is refused at its third digit.
        if (parsed > limit)
            return false;
        ++digits;
    }
    // "0" passes, while "07" and a missing number are refused.
    if (digits == 0 || (digits > 1 && text[0] == '0'))
        return false;
    text.remove_prefix(digits);
    value = parsed;
    return true;
}

bool TakeText(std::string_view& text, std::string_view expected)
{
    // substr shortens itself to what is left, so a text that is too short simply compares unequal.
    if (text.substr(0, expected.size()) != expected)
        return false;
    text.remove_prefix(expected.size());
    return true;
}

}  // namespace

bool ParseChunkLog(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> parsed;
    if (!TakeText(text, "Read:"))
        return false;
    // Every number needs a space after it, the last one too: "Read:12 7 \r\n" gives 12 and 7.
    while (!text.empty() && text != "\r\n") {
        unsigned byte = 0;
        if (!TakeNumber(text, 255, byte) || !TakeText(text, " "))
            return false;
        parsed.push_back(static_cast<std::uint8_t>(byte));
    }
    // The reader logs only reads that brought at least one byte.
    if (text != "\r\n" || parsed.empty())
        return false;
    bytes = std::move(parsed);
    return true;
}

bool ParseValueGroupsText(std::string_view text, ValueReport& report)
{
    ValueReport parsed;
    unsigned seqNr = 0;
    if (!TakeText(text, "Values  Seq-nr: ") || !TakeNumber(text, 255, seqNr) ||
        !TakeText(text, "\r\n  "))
        return false;
    parsed.seqNr = static_cast<std::uint8_t>(seqNr);
    // A group " 3:512 (0)" gives channel 3, value 512 and aux 0. A report without groups is
    // accepted, unlike an empty chunk log.
    while (!text.empty() && text != "\r\n") {
        unsigned channel = 0, value = 0, aux = 0;
        if (!TakeText(text, " ") || !TakeNumber(text, 255, channel) || !TakeText(text, ":") ||
            !TakeNumber(text, 65535, value) || !TakeText(text, " (") || !TakeNumber(text, 255, aux) ||
            !TakeText(text, ")"))
            return false;
        parsed.groups.push_back({static_cast<std::uint8_t>(channel), static_cast<std::uint16_t>(value),
                                 static_cast<std::uint8_t>(aux)});
    }
    if (text != "\r\n")
        return false;
    report = std::move(parsed);
    return true;
}
