/*
 * Builds the byte frames for the console's commands from the texts of its boxes. Texts are parsed
 * to numbers and cut to single bytes, and both the fixed commands and the general one end in
 * BuildFrame, which encodes the letter and parameters between the two markers. A table gives each
 * fixed command its letter and parameter count.
 */
#include "protocol/CommandFrames.h"

#include "protocol/Codewords.h"

namespace {

// InfoOf indexes this table by the enum's value, so the rows must stay in the order of Command. No
// parameter count may pass 2, the size of the array BuildCommandFrame hands on.
constexpr CommandInfo kCommands[] = {
    {Command::Hello, 'H', 0, 1015, "Send Hello CMD"},
    {Command::Trigger, 'T', 0, 1013, "Send Trigger CMD"},
    {Command::Setup, 'S', 1, 1012, "Send Setup CMD"},
    {Command::GetRdg, 'A', 1, 1016, "Send GetRdg CMD"},
    {Command::Single, '1', 1, 1041, "Send Single CMD"},
    {Command::Cntns, '9', 1, 1043, "Send Cntns CMD"},
    {Command::Conv, 'N', 2, 1045, "Send #Conv CMD"},
    {Command::Rate, 'R', 2, 1048, "Send Rate CMD"},
    {Command::Perid, 'P', 2, 1052, "Send Perid CMD"},
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t ParseDecimalText(const CString& text)
{
    const std::string& s = text.Str();
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps exactly like two's-complement 32-bit signed
    // arithmetic, without the undefined behaviour of signed overflow.
    std::uint32_t value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(s[i] - '0');
        ++i;
    }
    // Negating after the digits lets "-2147483648" come out exactly; a lone sign gives 0.
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::uint8_t ParameterByte(const CString& text)
{
    // "300" gives 44 and "-1" gives 255.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ParseDecimalText(text)) & 0xFFu);
}

CommandFrame BuildFrame(std::uint8_t letter, const std::uint8_t* params, int paramCount)
{
    CommandFrame frame;
    std::uint8_t* out = frame.bytes.data();
    int at = 0;
    // Both markers have bit 7 set and no codeword does, so encoded bytes can never look like a
    // marker.
    out[at++] = FRAME_START;
    EncodeByte(letter, out[at], out[at + 1]);
    at += 2;
    // The limit of three keeps the frame within its array: 1 + 2 + 3 * 2 + 1 = 10 bytes.
    for (int i = 0; i < paramCount && i < 3; ++i) {
        EncodeByte(params[i], out[at], out[at + 1]);
        at += 2;
    }
    out[at++] = FRAME_END;
    frame.count = static_cast<std::uint8_t>(at);
    return frame;
}

const CommandInfo& InfoOf(Command command)
{
    return kCommands[static_cast<int>(command)];
}

CommandFrame BuildCommandFrame(Command command, const CString& first, const CString& second)
{
    const CommandInfo& info = InfoOf(command);
    const std::uint8_t params[2] = {ParameterByte(first), ParameterByte(second)};
    // Setup with "18" sends 'S' (0x53) and 0x12 as 81 1C 2A 13 0F F1, six bytes.
    return BuildFrame(info.letter, params, info.parameterCount);
}

std::optional<CommandFrame> BuildGeneralFrame(const CString& letterText, const CString& countText,
                                              const CString& pr1, const CString& pr2,
                                              const CString& pr3)
{
    const std::int32_t count = ParseDecimalText(countText);
    // An empty count text parses as 0 and still builds a frame, with the letter alone.
    if (count < 0 || count > 3)
        return std::nullopt;
    const std::uint8_t letter =
        letterText.IsEmpty() ? 0 : static_cast<std::uint8_t>(letterText[0]);
    const std::uint8_t params[3] = {ParameterByte(pr1), ParameterByte(pr2), ParameterByte(pr3)};
    return BuildFrame(letter, params, count);
}
