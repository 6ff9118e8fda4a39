/*
 * Folds the needle and builds its shift table once, in the constructor, so one object can search
 * many buffers. Search tests a window with Matches and, on a mismatch, moves it by the shift of
 * the byte at one edge. Hay bytes pass through the needle's map, since the shifts are indexed by
 * mapped bytes.
 */
#include "console/ByteSearch.h"

namespace {

// Latin-1 letters to their small form; every other byte to itself.
constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        // 0xD7, the multiplication sign, is no letter: adding 0x20 would make it equal to the
        // division sign.
        const bool capital = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
        table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(capital ? b + 0x20 : b);
    }
    return table;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

constexpr std::array<unsigned char, 256> MakeSameTable()
{
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b);
    return table;
}
constexpr std::array<unsigned char, 256> kSame = MakeSameTable();

}  // namespace

// Every byte is mapped through the fold table (or the identity) on both
// sides.
ByteSearch::ByteSearch(std::string_view needle, bool matchCase, bool forward)
    : m_map(matchCase ? kSame : kFold), m_forward(forward)
{
    m_needle.resize(needle.size());
    for (std::size_t i = 0; i < needle.size(); ++i)
        m_needle[i] = static_cast<char>(m_map[static_cast<unsigned char>(needle[i])]);
    const std::size_t m = m_needle.size();
    m_shift.fill(m);
    // Forwards the window's last byte decides the shift, backwards its first.
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const std::size_t at = forward ? i : m - 1 - i;
        // Later, smaller shifts overwrite earlier ones, so no match is jumped over. The deciding
        // byte's own place is left out, as its shift would be 0: forwards, "abca" gives a 3, b 2,
        // c 1.
        m_shift[static_cast<unsigned char>(m_needle[at])] = m - 1 - i;
    }
}

std::int64_t ByteSearch::Search(const char* hay, std::size_t starts) const
{
    const std::size_t m = m_needle.size();
    if (starts == 0)
        return -1;
    if (m_forward) {
        for (std::size_t at = 0; at < starts;) {
            if (Matches(hay + at))
                return static_cast<std::int64_t>(at);
            at += m_shift[m_map[static_cast<unsigned char>(hay[at + m - 1])]];
        }
    } else {
        for (std::size_t at = starts; at-- > 0;) {
            if (Matches(hay + at))
                return static_cast<std::int64_t>(at);
            const std::size_t shift = m_shift[m_map[static_cast<unsigned char>(hay[at])]];
            // at is unsigned: a shift past the start would wrap round.
            if (shift > at)
                break;
            // The loop's at-- takes the last step: from 10 with shift 4, at becomes 7, then 6.
            at -= shift - 1;
        }
    }
    return -1;
}

bool ByteSearch::Matches(const char* window) const
{
    for (std::size_t i = 0; i < m_needle.size(); ++i)
        if (static_cast<char>(m_map[static_cast<unsigned char>(window[i])]) != m_needle[i])
            return false;
    return true;
}
