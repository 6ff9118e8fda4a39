// The simulator's source of chance: a small generator of our own (splitmix64)
// so that a seed gives the same readings and the same faults on every
// machine and standard library.
#pragma once

#include <cstdint>

class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

    // Uniform in [low, high].
    int Range(int low, int high)
    {
        const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1u;
        return low + static_cast<int>(Next() % span);
    }

    // True with probability p (never for p <= 0, always for p >= 1).
    bool Chance(double p) { return p > 0.0 && (p >= 1.0 || Unit() < p); }

private:
    std::uint64_t m_state;
};
