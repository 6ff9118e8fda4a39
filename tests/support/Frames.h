// Frames as the instrument puts them on the line: FRAME_START, two
// codewords per message byte (low nibble first), FRAME_END. The one encoder
// of the tests, benchmarks and fuzz targets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmoratest {

using Bytes = std::vector<std::uint8_t>;

// Appends the frame that carries `message` to `wire`.
void AppendFrame(Bytes& wire, const Bytes& message);

// The frame that carries `message`, alone.
Bytes EncodeFrame(const Bytes& message);

// The parts one after the other: Concat({a, {0x09}, b}) or Concat(a, b).
Bytes Concat(std::initializer_list<Bytes> parts);

template <typename... Parts>
Bytes Concat(const Parts&... parts)
{
    Bytes all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

}  // namespace velmoratest
