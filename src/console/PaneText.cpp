/*
 * Stores a pane's text newest first, in blocks that fill backwards, and reads, searches and trims
 * it by offset from the top. AddFront and Set both go through PutInFront and then CutToCaps, so
 * the caps are applied after every insertion. Marks link the parts: m_nTop grows with each byte
 * put in and a cut leaves it alone, so an offset is m_nTop minus a mark. Readers turn an offset
 * into a block with BlockOfOffset and walk on from there. The class takes no lock itself.
 */
#include "console/PaneText.h"

#include <algorithm>
#include <cstring>

#include "console/ByteSearch.h"

void CPaneText::AddFront(const CString& text)
{
    if (text.IsEmpty())
        return;
    ++m_nAddCount;
    m_nAddedBytes += static_cast<std::uint64_t>(text.GetLength());
    PutInFront(text.Data(), static_cast<std::size_t>(text.GetLength()));
    CutToCaps();
}

// Marks start again from 0 here, so one taken before a Set means nothing afterwards. The raised
// m_nSetCount makes ChangesSince answer `whole` to views that showed the earlier content, even
// when the new text is empty.
void CPaneText::Set(const CString& text)
{
    m_blocks.clear();
    m_lineEnds.clear();
    m_nLength = 0;
    m_nTop = 0;
    m_nLineEndsPutIn = 0;
    ++m_nSetCount;
    m_nAddCount = 0;
    m_nAddedBytes = 0;
    if (!text.IsEmpty()) {
        // Not counted as added: a view that saw this Set takes it whole.
        PutInFront(text.Data(), static_cast<std::size_t>(text.GetLength()));
        CutToCaps();
    }
}

// Needs m_nTop as it was before the text, since newTop is worked out first and m_nTop only moves
// as bytes are copied. With m_nTop at 10, "ab\n" gives newTop 13 and its line end the mark 13 - 2
// = 11, which later reads back as offset 13 - 11 = 2.
void CPaneText::PutInFront(const char* text, std::size_t length)
{
    // The line ends first, the last one of the text first: each goes in
    // front of the ones below it, at the mark its gap has once the whole
    // text stands in front.
    const std::uint64_t newTop = m_nTop + length;
    for (std::size_t at = length; at-- > 0;) {
        if (text[at] == '\n') {
            m_lineEnds.push_front(static_cast<std::uint32_t>(newTop - at));
            ++m_nLineEndsPutIn;
        }
    }
    // Then the bytes, from the text's end into the front block's free start.
    std::size_t left = length;
    while (left > 0) {
        // A full front block has begin 0. Putting 100000 bytes into an empty pane fills one block
        // with the last 65536, then a second one, with baseMark 65536, takes the other 34464 and
        // ends with begin at 31072.
        if (m_blocks.empty() || m_blocks.front().begin == 0) {
            Block block;
            block.data.reset(new char[BLOCK_BYTES]);
            block.baseMark = m_nTop;
            m_blocks.push_front(std::move(block));
        }
        Block& front = m_blocks.front();
        const std::size_t take = std::min<std::size_t>(left, front.begin);
        std::memcpy(front.data.get() + front.begin - take, text + left - take, take);
        front.begin -= static_cast<std::uint32_t>(take);
        left -= take;
        m_nTop += take;
    }
    m_nLength += static_cast<std::int64_t>(length);
}

// Works out the length to keep, first by lines and then by bytes, and cuts once. Text after the
// last line end is not counted as a line, so a pane with exactly the cap's number of line ends
// keeps such a tail.
void CPaneText::CutToCaps()
{
    std::int64_t keep = m_nLength;
    // The kept text ends right after the cap-th line end counted from the top.
    if (GetLineCount() > m_caps.lines)
        keep = LineEndOffset(m_caps.lines - 1) + 1;
    if (keep > m_caps.bytes) {
        // After the last line end that fits; the newest line stays whole
        // even when it alone is longer than the cap.
        const std::int64_t fitting = LineOfOffset(m_caps.bytes);
        keep = fitting > 0 ? LineEndOffset(fitting - 1) + 1
                           : (GetLineCount() > 0 ? LineEndOffset(0) + 1 : m_nLength);
    }
    if (keep < m_nLength)
        CutToLength(keep);
}

// Drops the oldest bytes and their line ends. As m_nTop stays, marks in the kept text remain valid
// and BottomMark() rises by the bytes cut.
void CPaneText::CutToLength(std::int64_t length)
{
    while (!m_lineEnds.empty() && OffsetOfStoredMark(m_lineEnds.back()) >= length)
        m_lineEnds.pop_back();
    std::int64_t drop = m_nLength - length;
    while (drop > 0) {
        Block& back = m_blocks.back();
        const std::int64_t held = back.end - back.begin;
        // A block emptied exactly is removed as well, so no block is ever left without text;
        // BlockOfOffset and ForEachSpan rely on that.
        if (held <= drop) {
            drop -= held;
            m_blocks.pop_back();
        } else {
            back.end -= static_cast<std::uint32_t>(drop);
            drop = 0;
        }
    }
    m_nLength = length;
}

CString CPaneText::GetText() const
{
    std::string whole;
    whole.reserve(static_cast<std::size_t>(m_nLength));
    CopyOut(0, m_nLength, whole);
    return CString(std::move(whole));
}

CPaneText::Changes CPaneText::ChangesSince(const Revision& shown) const
{
    Changes changes;
    changes.length = m_nLength;
    // Between two Sets the counters only grow, so a larger one in `shown` cannot describe an
    // earlier state of this content.
    if (shown.setCount != m_nSetCount || shown.addCount > m_nAddCount || shown.addedBytes > m_nAddedBytes) {
        changes.whole = true;
        return changes;
    }
    // What was put in front since then stands at the top; whatever is below
    // it is a prefix of what the view shows (only the end was ever cut).
    const std::uint64_t newBytes = m_nAddedBytes - shown.addedBytes;
    std::string added;
    // Some of the new text may already have been cut. If 700 bytes came in and the pane holds 500,
    // those 500 are all new and replace everything the view had.
    CopyOut(0, static_cast<std::int64_t>(std::min<std::uint64_t>(newBytes, static_cast<std::uint64_t>(m_nLength))),
            added);
    changes.added = CString(std::move(added));
    return changes;
}

std::int64_t CPaneText::LineEndOffset(std::int64_t index) const
{
    return OffsetOfStoredMark(m_lineEnds[static_cast<std::size_t>(index)]);
}

std::int64_t CPaneText::LineOfOffset(std::int64_t offset) const
{
    const auto before = std::partition_point(m_lineEnds.begin(), m_lineEnds.end(), [&](std::uint32_t stored) {
        return OffsetOfStoredMark(stored) < offset;
    });
    return static_cast<std::int64_t>(before - m_lineEnds.begin());
}

// Skips the blocks whose lower edge is at or above the place, so a gap between two blocks counts
// as the lower block's first byte. For offset == m_nLength the result is m_blocks.size(), so
// callers must stay below that.
std::size_t CPaneText::BlockOfOffset(std::int64_t offset) const
{
    const std::uint64_t mark = MarkOfOffset(offset);
    const auto at = std::partition_point(m_blocks.begin(), m_blocks.end(),
                                         [&](const Block& block) { return block.MarkOf(block.end) >= mark; });
    return static_cast<std::size_t>(at - m_blocks.begin());
}

template <typename Visit>
void CPaneText::ForEachSpan(std::int64_t offset, std::int64_t count, Visit visit) const
{
    offset = std::max<std::int64_t>(offset, 0);
    count = std::min(count, m_nLength - offset);
    if (count <= 0)
        return;
    std::size_t index = BlockOfOffset(offset);
    const Block* block = &m_blocks[index];
    // MarkOf solved for the index: with baseMark 0 and ten bytes in the pane, offset 0 is at 65536
    // - 10 = 65526.
    std::uint32_t at = static_cast<std::uint32_t>(BLOCK_BYTES - (MarkOfOffset(offset) - block->baseMark));
    while (count > 0) {
        const std::int64_t take = std::min<std::int64_t>(count, block->end - at);
        if (!visit(std::string_view(block->data.get() + at, static_cast<std::size_t>(take))))
            return;
        count -= take;
        if (count > 0) {
            block = &m_blocks[++index];
            at = block->begin;
        }
    }
}

void CPaneText::CopyOut(std::int64_t offset, std::int64_t count, std::string& out) const
{
    ForEachSpan(offset, count, [&](std::string_view span) {
        out.append(span);
        return true;
    });
}

char CPaneText::ByteAt(std::int64_t offset) const
{
    const Block& block = m_blocks[BlockOfOffset(offset)];
    return block.data[BLOCK_BYTES - (MarkOfOffset(offset) - block.baseMark)];
}

std::int64_t CPaneText::Find(std::string_view needle, std::int64_t from, std::int64_t to, bool forward,
                             bool matchCase) const
{
    const auto m = static_cast<std::int64_t>(needle.size());
    from = std::max<std::int64_t>(from, 0);
    // Limits the starts to those with room for the whole needle: 10 bytes and a needle of 3 allow
    // starts 0 to 7.
    to = std::min(to, m_nLength - m + 1);
    if (m == 0 || from >= to)
        return -1;
    const ByteSearch search(needle, matchCase, forward);
    // Block by block; a match that crosses into the next block is looked for
    // in a small copy of the seam.
    std::string seam;
    const auto searchSpan = [&](std::int64_t spanStart, std::int64_t spanEnd) -> std::int64_t {
        // Starts in [spanStart, spanEnd) within one block's bytes.
        const std::size_t index = BlockOfOffset(spanStart);
        const Block& block = m_blocks[index];
        const auto at = static_cast<std::size_t>(BLOCK_BYTES - (MarkOfOffset(spanStart) - block.baseMark));
        const auto inBlock = static_cast<std::int64_t>(block.end - at);
        // Starts whose match ends inside this block. With 10 bytes left and a needle of 4 these
        // are the first 7; the last 3 go to searchSeam, which copies 3 + 3 bytes to cover them.
        const std::int64_t whole = std::max<std::int64_t>(0, std::min(spanEnd - spanStart, inBlock - m + 1));
        std::int64_t found = -1;
        std::int64_t seamFound = -1;
        const auto searchWhole = [&] {
            const std::int64_t hit = search.Search(block.data.get() + at, static_cast<std::size_t>(whole));
            return hit < 0 ? -1 : spanStart + hit;
        };
        const auto searchSeam = [&] {
            const std::int64_t seamStart = spanStart + whole;
            if (seamStart >= spanEnd)
                return std::int64_t{-1};
            seam.clear();
            CopyOut(seamStart, spanEnd - seamStart + m - 1, seam);
            const std::int64_t hit = search.Search(seam.data(), static_cast<std::size_t>(spanEnd - seamStart));
            return hit < 0 ? -1 : seamStart + hit;
        };
        // Seam starts lie above the whole-block ones in offset, so going backwards the seam must
        // be tried first to get the last match.
        if (forward) {
            found = searchWhole();
            if (found < 0)
                seamFound = searchSeam();
        } else {
            seamFound = searchSeam();
            if (seamFound < 0)
                found = searchWhole();
        }
        return found >= 0 ? found : seamFound;
    };
    // Walk the blocks in the search's direction, each span ending where its block does.
    if (forward) {
        for (std::int64_t start = from; start < to;) {
            const Block& block = m_blocks[BlockOfOffset(start)];
            const auto at = static_cast<std::int64_t>(BLOCK_BYTES - (MarkOfOffset(start) - block.baseMark));
            const std::int64_t end = std::min(to, start + (block.end - at));
            const std::int64_t hit = searchSpan(start, end);
            if (hit >= 0)
                return hit;
            start = end;
        }
    } else {
        for (std::int64_t end = to; end > from;) {
            // `end` is exclusive and may already be the next block's first byte, so the block is
            // looked up by end - 1.
            const Block& block = m_blocks[BlockOfOffset(end - 1)];
            const auto at = static_cast<std::int64_t>(BLOCK_BYTES - (MarkOfOffset(end - 1) - block.baseMark));
            const std::int64_t start = std::max(from, end - 1 - (at - block.begin));
            const std::int64_t hit = searchSpan(start, end);
            if (hit >= 0)
                return hit;
            end = start;
        }
    }
    return -1;
}

bool CPaneText::WriteTo(std::FILE* file) const
{
    bool written = true;
    ForEachSpan(0, m_nLength, [&](std::string_view span) {
        written = std::fwrite(span.data(), 1, span.size(), file) == span.size();
        return written;
    });
    // A short write ends the walk early. The flush brings out errors on bytes still buffered; the
    // file stays open for the caller.
    return written && std::fflush(file) == 0;
}
