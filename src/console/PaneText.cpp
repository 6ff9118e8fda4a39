#include "console/PaneText.h"

#include <algorithm>
#include <string>

namespace {

std::int64_t CountLineEnds(const std::string& text)
{
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

void CPaneText::AddFront(const CString& text)
{
    if (text.IsEmpty())
        return;
    const std::int64_t lines = CountLineEnds(text.Str());
    ++m_nAddCount;
    m_chunks.push_front(Chunk{text, lines, m_nAddCount});
    m_nLength += text.GetLength();
    m_nLines += lines;
    CutToLineCap();
}

void CPaneText::Set(const CString& text)
{
    m_chunks.clear();
    m_nLength = 0;
    m_nLines = 0;
    ++m_nSetCount;
    m_nAddCount = 0;
    if (!text.IsEmpty()) {
        // Serial 0: the set text is never reported as "added".
        const std::int64_t lines = CountLineEnds(text.Str());
        m_chunks.push_back(Chunk{text, lines, 0});
        m_nLength = text.GetLength();
        m_nLines = lines;
        CutToLineCap();
    }
}

CString CPaneText::GetText() const
{
    std::string whole;
    whole.reserve(static_cast<std::size_t>(m_nLength));
    for (const Chunk& chunk : m_chunks)
        whole += chunk.text.Str();
    return CString(std::move(whole));
}

CPaneText::Changes CPaneText::ChangesSince(const Revision& shown) const
{
    Changes changes;
    changes.length = m_nLength;
    if (shown.setCount != m_nSetCount || shown.addCount > m_nAddCount) {
        changes.whole = true;
        return changes;
    }
    // Chunks put in front since then carry serials above the shown count and
    // stand together at the front. Whatever is behind them is a prefix of
    // what the view shows (only the end was ever cut), hence `length`.
    std::size_t newChunks = 0;
    std::size_t newBytes = 0;
    for (const Chunk& chunk : m_chunks) {
        if (chunk.serial <= shown.addCount)
            break;
        ++newChunks;
        newBytes += chunk.text.Str().size();
    }
    std::string added;
    added.reserve(newBytes);
    for (std::size_t i = 0; i < newChunks; ++i)
        added += m_chunks[i].text.Str();
    changes.added = CString(std::move(added));
    return changes;
}

void CPaneText::CutToLineCap()
{
    if (m_nLines <= MAX_PANE_LINES)
        return;
    // The kept text ends right after the MAX_PANE_LINES-th line end counted
    // from the front; everything behind it goes. Counted from the back, that
    // removes `excess` line ends and any unfinished line after the last one.
    std::int64_t excess = m_nLines - MAX_PANE_LINES;
    while (!m_chunks.empty()) {
        Chunk& oldest = m_chunks.back();
        if (oldest.lines <= excess) {
            // The whole chunk lies behind the cut.
            excess -= oldest.lines;
            m_nLines -= oldest.lines;
            m_nLength -= oldest.text.GetLength();
            m_chunks.pop_back();
            continue;
        }
        // The cut falls inside this chunk: keep it up to and including its
        // (excess + 1)-th line end from the back.
        std::string& text = oldest.text.Str();
        std::size_t at = text.size();
        for (std::int64_t seen = 0; seen <= excess;) {
            --at;
            if (text[at] == '\n')
                ++seen;
        }
        const std::size_t keep = at + 1;
        m_nLength -= static_cast<std::int64_t>(text.size() - keep);
        text.resize(keep);
        oldest.lines -= excess;
        m_nLines -= excess;
        return;
    }
}
