// Command frames the console puts on the wire: FRAME_START, two codewords per
// message byte (low nibble first), FRAME_END. The message is the command
// letter followed by its one-byte parameters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/CString.h"

inline constexpr std::uint8_t FRAME_START = 0x81;
inline constexpr std::uint8_t FRAME_END = 0xF1;

// The longest command frame: a letter and three parameters.
inline constexpr int MAX_COMMAND_FRAME = 10;

struct CommandFrame {
    std::array<std::uint8_t, MAX_COMMAND_FRAME> bytes{};
    std::uint8_t count = 0;
};

// A box text read as a decimal number: leading white space, one optional
// sign, digits up to the first non-digit; signed 32-bit with wrap-around.
// A text without digits gives 0.
std::int32_t ParseDecimalText(const CString& text);

// The parameter byte of a box text: the low 8 bits of its number.
std::uint8_t ParameterByte(const CString& text);

// Frames the letter and paramCount (0..3) parameter bytes.
CommandFrame BuildFrame(std::uint8_t letter, const std::uint8_t* params, int paramCount);

// The nine fixed commands of the send buttons.
enum class Command { Hello, Trigger, Setup, GetRdg, Single, Cntns, Conv, Rate, Perid };

struct CommandInfo {
    Command command;
    std::uint8_t letter;
    int parameterCount;
    int buttonId;
    const char* caption;
};

const CommandInfo& InfoOf(Command command);

// The frame of a fixed command; first and second are the texts of its left
// and right parameter boxes (ignored where the command takes fewer).
CommandFrame BuildCommandFrame(Command command, const CString& first = CString(),
                               const CString& second = CString());

// The general command: the first character of letterText (0 when empty), then
// the first c of the three parameter texts, c being the number in countText.
// A count outside 0..3 builds nothing.
std::optional<CommandFrame> BuildGeneralFrame(const CString& letterText, const CString& countText,
                                              const CString& pr1, const CString& pr2,
                                              const CString& pr3);
