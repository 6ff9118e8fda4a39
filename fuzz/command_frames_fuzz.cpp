// Parameter texts and command frames from arbitrary box texts: every frame
// is well formed (markers around codewords that decode back to the message)
// and the general command builds nothing for a count outside 0..3.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckFrame(const CommandFrame& frame, const std::uint8_t* message, int length)
{
    Check(frame.count == 2 * length + 2 && frame.count <= MAX_COMMAND_FRAME);
    Check(frame.bytes[0] == FRAME_START && frame.bytes[frame.count - 1] == FRAME_END);
    std::uint8_t decoded[MAX_COMMAND_FRAME];
    for (int i = 1; i < frame.count - 1; ++i) {
        Check(frame.bytes[i] < 0x80);
        decoded[i - 1] = frame.bytes[i];
    }
    DecodePairs(decoded, frame.count - 2);
    for (int i = 0; i < length; ++i)
        Check(decoded[i] == message[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Five box texts separated by 0xFF bytes: letter, count, pr-1, pr-2, pr-3.
    std::string texts[5];
    int which = 0;
    for (std::size_t i = 0; i < size && which < 5; ++i) {
        if (data[i] == 0xFF)
            ++which;
        else
            texts[which] += static_cast<char>(data[i]);
    }
    const CString letter(texts[0]), count(texts[1]), pr1(texts[2]), pr2(texts[3]), pr3(texts[4]);

    const std::int32_t number = ParseDecimalText(count);
    const auto general = BuildGeneralFrame(letter, count, pr1, pr2, pr3);
    Check(general.has_value() == (number >= 0 && number <= 3));
    if (general) {
        const std::uint8_t message[4] = {
            static_cast<std::uint8_t>(letter.IsEmpty() ? 0 : letter[0]),
            ParameterByte(pr1), ParameterByte(pr2), ParameterByte(pr3)};
        CheckFrame(*general, message, 1 + number);
    }
    for (int c = 0; c <= static_cast<int>(Command::Perid); ++c) {
        const auto command = static_cast<Command>(c);
        const CommandInfo& info = InfoOf(command);
        const std::uint8_t message[3] = {info.letter, ParameterByte(pr1), ParameterByte(pr2)};
        CheckFrame(BuildCommandFrame(command, pr1, pr2), message, 1 + info.parameterCount);
    }
    // The byte is always the low 8 bits of the number.
    Check(ParameterByte(pr1) == (static_cast<std::uint32_t>(ParseDecimalText(pr1)) & 0xFF));
    return 0;
}
