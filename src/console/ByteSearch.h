// Finding a run of bytes in bytes: Horspool's search, bytes compared as they
// are or with Latin-1 letters of either case alike. The pane's find and a
// view's highlights of the matches in a line share it, so what is
// highlighted is what the find steps to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ByteSearch {
public:
    // forward: finds the first match; otherwise the last.
    ByteSearch(std::string_view needle, bool matchCase, bool forward);

    // The first (forwards) or last (backwards) match starting in
    // [0, starts) of `hay`, which holds at least starts - 1 + Length() bytes;
    // -1 when there is none. Length() must not be 0.
    std::int64_t Search(const char* hay, std::size_t starts) const;

    std::size_t Length() const { return m_needle.size(); }

private:
    bool Matches(const char* window) const;

    const std::array<unsigned char, 256>& m_map;
    bool m_forward;
    std::string m_needle;
    std::array<std::size_t, 256> m_shift{};
};
