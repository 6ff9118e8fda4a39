// Random choices from a fixed seed, so that a failing stream can be made
// again: the tests' and benchmarks' generators of line traffic.
#pragma once

#include <cstdint>
#include <random>

#include "protocol/CommandFrames.h"

namespace velmoratest {

class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : m_engine(seed) {}

    // low..high, both included.
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine) < p; }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Between(0, 255)); }
    // Any byte but the two frame markers: junk that cannot start or end a frame.
    std::uint8_t NonMarker()
    {
        for (;;) {
            const std::uint8_t byte = Byte();
            if (byte != FRAME_START && byte != FRAME_END)
                return byte;
        }
    }

private:
    std::mt19937_64 m_engine;
};

}  // namespace velmoratest
