// The text of one pane. Texts are put in front (the newest first) into
// blocks filled from their end, so the pane costs its bytes and little more,
// and nothing it holds is copied again. The oldest text is cut from the end,
// at a line boundary, once the pane holds more than its line or byte cap.
// A line index (4 bytes a line) lets a view find any line at once, and
// places in the text can be named so that they stay put while text arrives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/CString.h"

// The newest lines each pane keeps; older text is dropped at a line boundary.
inline constexpr std::int64_t MAX_PANE_LINES = 1000000;
// And the most bytes it keeps: an hour of the longest texts must not take the
// machine's memory. Dropped the same way, at a line boundary.
inline constexpr std::int64_t MAX_PANE_BYTES = std::int64_t{256} << 20;

class CPaneText {
public:
    struct Caps {
        std::int64_t lines = MAX_PANE_LINES;
        std::int64_t bytes = MAX_PANE_BYTES;
    };

    CPaneText() = default;
    explicit CPaneText(Caps caps) : m_caps(caps) {}

    // The pane becomes text followed by its previous content. "" changes nothing.
    void AddFront(const CString& text);
    // Replaces the whole content (Clear, or a pull from the view).
    void Set(const CString& text);
    void Empty() { Set(CString()); }

    // The whole content, newest first. Costs a copy of the pane.
    CString GetText() const;
    std::int64_t GetLength() const { return m_nLength; }
    // The "\n" bytes the pane holds.
    std::int64_t GetLineCount() const { return static_cast<std::int64_t>(m_lineEnds.size()); }
    bool IsEmpty() const { return m_nLength == 0; }
    Caps GetCaps() const { return m_caps; }

    // What a view needs to catch up. A view that remembers the Revision it
    // showed last asks ChangesSince(it): when only texts were put in front
    // (and old text cut from the end) since then, `added` is the new front
    // text and the view cuts its own end to `length` bytes; otherwise
    // (`whole`) the view shows GetText() afresh.
    struct Revision {
        std::uint64_t setCount = 0;    // Set calls so far
        std::uint64_t addCount = 0;    // AddFront calls since the last Set
        std::uint64_t addedBytes = 0;  // bytes they put in front
    };
    Revision CurrentRevision() const { return {m_nSetCount, m_nAddCount, m_nAddedBytes}; }
    struct Changes {
        bool whole = false;
        CString added;            // new front text, newest first
        std::int64_t length = 0;  // the pane's length now
    };
    Changes ChangesSince(const Revision& shown) const;

    // Places that stay put. A place is the gap before a byte (or the end);
    // its Mark counts from the bottom of all text put in since the last Set,
    // so putting text in front does not move it. Offsets count from the top.
    // A mark below the text (its bytes were cut) has no offset here: callers
    // check it against BottomMark().
    std::uint64_t TopMark() const { return m_nTop; }
    std::uint64_t BottomMark() const { return m_nTop - static_cast<std::uint64_t>(m_nLength); }
    std::int64_t OffsetOfMark(std::uint64_t mark) const { return static_cast<std::int64_t>(m_nTop - mark); }
    std::uint64_t MarkOfOffset(std::int64_t offset) const { return m_nTop - static_cast<std::uint64_t>(offset); }
    // Every "\n" ever put in since the last Set; the line ends above a place
    // put in earlier are the ones counted since then.
    std::uint64_t LineEndsPutIn() const { return m_nLineEndsPutIn; }

    // The offset of the index-th "\n" from the top (0 <= index < GetLineCount()).
    std::int64_t LineEndOffset(std::int64_t index) const;
    // How many "\n" stand before `offset`: the number of the line it is on.
    std::int64_t LineOfOffset(std::int64_t offset) const;

    // Appends the bytes [offset, offset + count) to `out` (clipped to the text).
    void CopyOut(std::int64_t offset, std::int64_t count, std::string& out) const;
    // The byte at `offset` (inside the text).
    char ByteAt(std::int64_t offset) const;

    // A match of `needle` whose first byte stands in [from, to) and which
    // lies inside the text: forwards the first, backwards the last; -1 when
    // there is none. Without matchCase, Latin-1 letters match either case.
    std::int64_t Find(std::string_view needle, std::int64_t from, std::int64_t to, bool forward,
                      bool matchCase) const;

    // Writes the whole content, bytes unchanged. False when the file fails.
    bool WriteTo(std::FILE* file) const;

    friend bool operator==(const CPaneText& pane, const char* text) { return pane.GetText() == text; }

private:
    // Bytes of a block; a text longer than a block spreads over several.
    static constexpr std::uint32_t BLOCK_BYTES = 64 * 1024;

    // A block is filled from its end towards its start: data[begin, end)
    // holds text, newest first. Only the front block grows (at begin) and
    // only the back block shrinks (at end).
    struct Block {
        std::unique_ptr<char[]> data;
        std::uint32_t begin = BLOCK_BYTES;
        std::uint32_t end = BLOCK_BYTES;
        std::uint64_t baseMark = 0;  // the mark of the gap before data[BLOCK_BYTES]
        std::uint64_t MarkOf(std::uint32_t index) const { return baseMark + (BLOCK_BYTES - index); }
    };

    void PutInFront(const char* text, std::size_t length);
    void CutToCaps();
    void CutToLength(std::int64_t length);
    // The block holding the byte at `offset`, by index into m_blocks.
    std::size_t BlockOfOffset(std::int64_t offset) const;
    // The line ends are kept as the low 32 bits of the mark before each "\n":
    // a pane is far shorter than 4 GiB, so the offset is exact modulo 2^32.
    std::int64_t OffsetOfStoredMark(std::uint32_t stored) const
    {
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(m_nTop) - stored);
    }
    template <typename Visit>
    void ForEachSpan(std::int64_t offset, std::int64_t count, Visit visit) const;

    Caps m_caps;
    std::deque<Block> m_blocks;             // front = newest
    std::deque<std::uint32_t> m_lineEnds;   // front = the topmost "\n"
    std::int64_t m_nLength = 0;
    std::uint64_t m_nTop = 0;               // the mark of the top
    std::uint64_t m_nLineEndsPutIn = 0;
    std::uint64_t m_nSetCount = 0;
    std::uint64_t m_nAddCount = 0;
    std::uint64_t m_nAddedBytes = 0;
};
