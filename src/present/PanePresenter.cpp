/*
 * Keeps a window's view of a live pane steady while the pane grows at the top and is cut at the
 * bottom. ShowPane records the pane's top mark, Set count and line counts; rows, places, selection
 * and find are then worked out against that record, by way of StillShown and SpanOfRow, at the
 * offsets the text has now. Selection and cursor are held as marks, larger ones nearer the top, so
 * arriving text does not move them. ShowPane relies on its caller's lock, while the other public
 * methods that read the pane take the lock themselves before using the private helpers.
 */
#include "present/PanePresenter.h"

#include <algorithm>
#include <functional>

#include "console/ByteSearch.h"
#include "platform/Locks.h"

PanePresenter::Shown PanePresenter::ShowPane(const CPaneText& pane, CCriticalSection& lock)
{
    const bool samePane = m_pPane == &pane;
    m_pPane = &pane;
    m_pLock = &lock;
    const std::uint64_t setCount = pane.CurrentRevision().setCount;
    // A first push, another pane or a new Set count makes the old marks meaningless, so the cursor
    // is reset below instead of being carried over.
    const bool set = !m_bShown || !samePane || setCount != m_nShownSetCount;
    if (!set && pane.TopMark() == m_nShownTop)
        return Shown::Unchanged;
    m_bShown = true;
    m_nShownSetCount = setCount;
    m_nShownTop = pane.TopMark();
    m_nShownLineEnds = pane.LineEndsPutIn();
    m_nShownLines = pane.GetLineCount();
    if (set || !HasSelection()) {
        // Keyboard selection starts where the newest text stands.
        m_nAnchor = m_nCursor = m_nShownTop;
    } else {
        // A selection whose text was cut ends where the pane now ends.
        m_nAnchor = std::max(m_nAnchor, pane.BottomMark());
        // With the bottom mark at 50, an anchor at 40 and a cursor at 60 become 50 and 60. If both
        // were cut they meet at 50, which leaves no selection.
        m_nCursor = std::max(m_nCursor, pane.BottomMark());
    }
    return set ? Shown::Replaced : Shown::Added;
}

// The view is gone once the pane was set afresh or so much was cut that even the shown top lies
// past the end. The null test comes first because the rest reads the pane.
bool PanePresenter::StillShown() const
{
    return m_pPane != nullptr && m_bShown && m_pPane->CurrentRevision().setCount == m_nShownSetCount
           && ShownTopOffset() <= m_pPane->GetLength();
}

// Zero right after a push, then growing by each byte that arrives above the shown text.
std::int64_t PanePresenter::ShownTopOffset() const
{
    return m_pPane->OffsetOfMark(m_nShownTop);
}

std::int64_t PanePresenter::LineEndsSinceShown() const
{
    return static_cast<std::int64_t>(m_pPane->LineEndsPutIn() - m_nShownLineEnds);
}

// Finds a row's bytes from the line ends around it. The result has exists false for a row out of
// range or cut away, and callers test that before using the offsets.
PanePresenter::RowSpan PanePresenter::SpanOfRow(std::int64_t row) const
{
    RowSpan span;
    if (!StillShown() || row < 0 || row > m_nShownLines)
        return span;
    const CPaneText& pane = *m_pPane;
    // The line ends put in since the push stand above the shown top.
    const std::int64_t since = LineEndsSinceShown();
    const std::int64_t lines = pane.GetLineCount();
    if (row == 0) {
        // Not the start of a pane line: text that arrived without a line end of its own may stand
        // before the shown top on the same line.
        span.start = ShownTopOffset();
    } else {
        // Row r starts after line end since + r - 1. With since 2, row 3 needs line end 4, so a
        // pane holding only 4 line ends (0 to 3) no longer has that row.
        if (since + row - 1 >= lines)
            return span;  // cut since
        span.start = pane.LineEndOffset(since + row - 1) + 1;
    }
    if (since + row < lines) {
        std::int64_t end = pane.LineEndOffset(since + row);
        // CR LF is one line break: its CR is not shown.
        if (end > span.start && pane.ByteAt(end - 1) == '\r')
            --end;
        span.shownEnd = end;
    } else {
        // No line end follows the last row, so it runs to the pane's end.
        span.shownEnd = pane.GetLength();
    }
    span.exists = true;
    return span;
}

// A mark above the shown top gives the top, and one below the pane's bottom gives the end, so a
// stale mark still yields a usable place.
PanePresenter::Place PanePresenter::PlaceOfMarkHeld(std::uint64_t mark) const
{
    if (!StillShown())
        return {};
    const CPaneText& pane = *m_pPane;
    std::int64_t offset = pane.GetLength();
    if (mark > m_nShownTop)
        offset = ShownTopOffset();
    else if (mark >= pane.BottomMark())
        offset = pane.OffsetOfMark(mark);
    const std::int64_t row = std::clamp<std::int64_t>(pane.LineOfOffset(offset) - LineEndsSinceShown(), 0,
                                                      m_nShownLines);
    const RowSpan span = SpanOfRow(row);
    if (!span.exists)
        return {row, 0};
    // The clamp matters for a mark between the CR and LF of a line break: it falls one past the
    // shown bytes and is drawn back to the row's end.
    return {row, std::clamp<std::int64_t>(offset - span.start, 0, span.shownEnd - span.start)};
}

// Row and column are clamped, so column 80 of a 20 character row means its end. A row cut since
// the push gives the pane's bottom.
std::uint64_t PanePresenter::MarkOfPlaceHeld(const Place& place) const
{
    if (!StillShown())
        return m_nShownTop;
    const RowSpan span = SpanOfRow(std::clamp<std::int64_t>(place.row, 0, m_nShownLines));
    if (!span.exists)
        return m_pPane->BottomMark();
    const std::int64_t column = std::clamp<std::int64_t>(place.column, 0, span.shownEnd - span.start);
    return m_pPane->MarkOfOffset(span.start + column);
}

std::string PanePresenter::RowBytes(std::int64_t row, std::int64_t limit) const
{
    std::string bytes;
    if (m_pPane == nullptr)
        return bytes;
    CSingleLock lock(m_pLock, true);
    const RowSpan span = SpanOfRow(row);
    if (span.exists)
        m_pPane->CopyOut(span.start, std::min(span.shownEnd - span.start, limit), bytes);
    return bytes;
}

std::string PanePresenter::ShownBytes() const
{
    std::string bytes;
    if (m_pPane == nullptr)
        return bytes;
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return bytes;
    const std::int64_t top = ShownTopOffset();
    m_pPane->CopyOut(top, m_pPane->GetLength() - top, bytes);
    return bytes;
}

// Matches are sought within each row's copied bytes, so one that spans a line break or reaches
// past the limit is not listed here.
std::vector<PanePresenter::Row> PanePresenter::Rows(std::int64_t first, std::int64_t count, std::int64_t limit,
                                                    std::string_view needle, bool matchCase) const
{
    std::vector<Row> rows;
    if (m_pPane == nullptr)
        return rows;
    const ByteSearch search(needle, matchCase, true);
    const std::size_t length = needle.size();
    CSingleLock lock(m_pLock, true);
    for (std::int64_t row = std::max<std::int64_t>(first, 0); row < first + count && row < RowCount(); ++row) {
        const RowSpan span = SpanOfRow(row);
        // Rows are cut from the bottom, so the ones after a missing row are missing too.
        if (!span.exists)
            break;
        Row shown;
        shown.row = row;
        shown.startMark = m_pPane->MarkOfOffset(span.start);
        shown.columns = span.shownEnd - span.start;
        m_pPane->CopyOut(span.start, std::min(shown.columns, limit), shown.bytes);
        // Overlapping matches too: each start is highlighted.
        for (std::size_t at = 0; length > 0 && at + length <= shown.bytes.size();) {
            // The length passed is the number of starts still possible: 10 bytes and a needle of 3
            // leave 8 from the first column. The hit counts from `at`, hence the addition below.
            const std::int64_t hit = search.Search(shown.bytes.data() + at, shown.bytes.size() - length + 1 - at);
            if (hit < 0)
                break;
            at += static_cast<std::size_t>(hit);
            shown.matches.emplace_back(static_cast<int>(at), static_cast<int>(length));
            ++at;
        }
        rows.push_back(std::move(shown));
    }
    return rows;
}

PanePresenter::Place PanePresenter::PlaceOfMark(std::uint64_t mark) const
{
    if (m_pPane == nullptr)
        return {};
    CSingleLock lock(m_pLock, true);
    return PlaceOfMarkHeld(mark);
}

std::uint64_t PanePresenter::MarkOfPlace(const Place& place) const
{
    if (m_pPane == nullptr)
        return m_nShownTop;
    CSingleLock lock(m_pLock, true);
    return MarkOfPlaceHeld(place);
}

PanePresenter::Place PanePresenter::SelectionStart() const
{
    return PlaceOfMark(std::max(m_nAnchor, m_nCursor));
}

// Copies the pane's own bytes, so the CR of a line break is included although no row shows it.
std::string PanePresenter::SelectedBytes() const
{
    std::string bytes;
    if (m_pPane == nullptr || !HasSelection())
        return bytes;
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return bytes;
    const CPaneText& pane = *m_pPane;
    // Brings a mark to an offset within the shown text: the end for one already cut, the shown top
    // for one above it.
    const auto offsetOf = [&](std::uint64_t mark) {
        if (mark < pane.BottomMark())
            return pane.GetLength();
        return std::max(pane.OffsetOfMark(std::min(mark, m_nShownTop)), ShownTopOffset());
    };
    // The larger mark is the upper end and so the smaller offset. With the pane's top at 100,
    // marks 90 and 80 copy offsets 10 to 20.
    const std::int64_t from = offsetOf(std::max(m_nAnchor, m_nCursor));
    const std::int64_t to = offsetOf(std::min(m_nAnchor, m_nCursor));
    pane.CopyOut(from, to - from, bytes);
    return bytes;
}

void PanePresenter::SelectAll()
{
    if (m_pPane == nullptr)
        return;
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return;
    m_nAnchor = m_nShownTop;
    m_nCursor = m_pPane->BottomMark();
}

// Both places are converted under one taking of the lock, so text arriving in between cannot shift
// one against the other.
void PanePresenter::Select(const Place& from, const Place& to)
{
    if (m_pPane == nullptr)
        return;
    CSingleLock lock(m_pLock, true);
    m_nAnchor = MarkOfPlaceHeld(from);
    m_nCursor = MarkOfPlaceHeld(to);
}

void PanePresenter::MoveCursorTo(std::uint64_t mark, bool extend)
{
    m_nCursor = mark;
    if (!extend)
        m_nAnchor = mark;
}

// Works in rows and columns and converts back at the end. It only computes the target;
// MoveCursorTo applies it.
std::optional<std::uint64_t> PanePresenter::MarkAfterMove(Move move, bool control, std::int64_t page) const
{
    if (m_pPane == nullptr)
        return std::nullopt;
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return std::nullopt;
    Place place = PlaceOfMarkHeld(m_nCursor);
    const std::int64_t last = m_nShownLines;
    const auto columnsOf = [&](std::int64_t row) {
        const RowSpan span = SpanOfRow(row);
        return span.exists ? span.shownEnd - span.start : 0;
    };
    switch (move) {
    case Move::Left:
        if (place.column > 0)
            --place.column;
        else if (place.row > 0)
            place = {place.row - 1, columnsOf(place.row - 1)};
        break;
    case Move::Right:
        if (place.column < columnsOf(place.row))
            ++place.column;
        else if (place.row < last)
            place = {place.row + 1, 0};
        break;
    // The vertical moves keep the column as it is, and MarkOfPlaceHeld shortens it if the row
    // reached is shorter.
    case Move::Up: place.row = std::max<std::int64_t>(0, place.row - 1); break;
    case Move::Down: place.row = std::min(last, place.row + 1); break;
    case Move::PageUp: place.row = std::max<std::int64_t>(0, place.row - page); break;
    case Move::PageDown: place.row = std::min(last, place.row + page); break;
    case Move::Home: place = {control ? 0 : place.row, 0}; break;
    case Move::End:
        place.row = control ? last : place.row;
        place.column = columnsOf(place.row);
        break;
    }
    return MarkOfPlaceHeld(place);
}

// The early return also keeps the unsigned subtraction from wrapping for marks above the row.
std::int64_t PanePresenter::ColumnOfMark(const Row& row, std::uint64_t mark)
{
    // Marks count down the pane: column c of the row is startMark - c.
    if (mark >= row.startMark)
        return 0;
    return std::min<std::int64_t>(static_cast<std::int64_t>(row.startMark - mark), row.columns);
}

// For a row starting at mark 100 with 10 columns, a selection from 120 to 95 gives 0 and 5. A row
// outside the selection gets two equal columns, an empty range.
std::pair<std::int64_t, std::int64_t> PanePresenter::SelectedColumns(const Row& row) const
{
    if (!HasSelection())
        return {0, 0};
    return {ColumnOfMark(row, std::max(m_nAnchor, m_nCursor)), ColumnOfMark(row, std::min(m_nAnchor, m_nCursor))};
}

// The row's end counts as inside, so a cursor after the last character is still found. The first
// test must precede the subtraction, which is unsigned.
bool PanePresenter::CursorIn(const Row& row) const
{
    return m_nCursor <= row.startMark && row.startMark - m_nCursor <= static_cast<std::uint64_t>(row.columns);
}

bool PanePresenter::FindNext(std::string_view needle, bool matchCase, bool forward)
{
    if (needle.empty() || m_pPane == nullptr)
        return false;
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return false;
    const CPaneText& pane = *m_pPane;
    const std::int64_t top = ShownTopOffset();
    const std::int64_t length = pane.GetLength();
    const auto size = static_cast<std::int64_t>(needle.size());
    // Skips hits that end in the CR of a line break, narrowing the range past each one so that the
    // loop ends.
    const auto findIn = [&](std::int64_t from, std::int64_t to) {
        for (;;) {
            const std::int64_t at = pane.Find(needle, from, to, forward, matchCase);
            if (at < 0 || ShownMatch(needle, at))
                return at;
            if (forward)
                from = at + 1;
            else
                to = at;
        }
    };
    const std::uint64_t upper = std::max(m_nAnchor, m_nCursor);
    // The offset searching starts from, held within the shown text so that bytes newer than the
    // last push are not searched.
    const std::int64_t here =
        upper < pane.BottomMark() ? length : std::max(top, pane.OffsetOfMark(std::min(upper, m_nShownTop)));
    std::int64_t hit = -1;
    if (forward) {
        // After the start of the current match, then round from the top.
        const std::int64_t from = HasSelection() ? here + 1 : here;
        hit = findIn(from, length);
        // The second range includes the current match, so a lone match is found again instead of
        // reported as none.
        if (hit < 0)
            hit = findIn(top, from);
    } else {
        hit = findIn(top, here);
        if (hit < 0)
            hit = findIn(here, length);
    }
    if (hit < 0)
        return false;
    // The anchor goes to the match's upper end, which is the mark the next FindNext and
    // CountMatches look at.
    m_nAnchor = pane.MarkOfOffset(hit);
    m_nCursor = pane.MarkOfOffset(hit + size);
    return true;
}

// The needle must not be empty, since its last byte is read; FindNext and CountMatches turn empty
// ones away first.
bool PanePresenter::ShownMatch(std::string_view needle, std::int64_t at) const
{
    const auto end = at + static_cast<std::int64_t>(needle.size());
    return needle.back() != '\r' || end >= m_pPane->GetLength() || m_pPane->ByteAt(end) != '\n';
}

// Going on one byte after each hit counts overlapping matches: "aa" occurs twice in "aaa". Offsets
// rise, so the marks are appended in falling order.
void PanePresenter::CollectMatches(std::string_view needle, bool matchCase, std::int64_t from, std::int64_t to,
                                   std::size_t most, std::vector<std::uint64_t>& marks) const
{
    while (marks.size() < most) {
        const std::int64_t at = m_pPane->Find(needle, from, to, true, matchCase);
        if (at < 0)
            return;
        if (ShownMatch(needle, at))
            marks.push_back(m_pPane->MarkOfOffset(at));
        from = at + 1;
    }
}

PanePresenter::MatchCount PanePresenter::CountMatches(std::string_view needle, bool matchCase)
{
    MatchCount count;
    if (needle.empty() || m_pPane == nullptr) {
        m_tally = {};
        return count;
    }
    CSingleLock lock(m_pLock, true);
    if (!StillShown())
        return count;
    const CPaneText& pane = *m_pPane;
    const auto size = static_cast<std::uint64_t>(needle.size());
    // One more than the cap, so that a full count of 10001 shows there are more than 10000.
    const auto kept = static_cast<std::size_t>(MATCH_COUNT_CAP + 1);
    MatchTally& tally = m_tally;
    std::vector<std::uint64_t> found;
    if (!tally.valid || tally.needle != needle || tally.matchCase != matchCase || tally.setCount != m_nShownSetCount
        || tally.countedTop > m_nShownTop) {
        tally = {};
        tally.valid = true;
        tally.needle = needle;
        tally.matchCase = matchCase;
        tally.setCount = m_nShownSetCount;
        CollectMatches(needle, matchCase, ShownTopOffset(), pane.GetLength(), kept, found);
        tally.marks.assign(found.begin(), found.end());
        tally.capped = found.size() >= kept;
    } else if (tally.countedTop < m_nShownTop) {
        // Only the text that arrived above: a match starting there may
        // reach into the text counted before, which is read as far as it needs.
        const std::int64_t counted = std::min(pane.OffsetOfMark(tally.countedTop), pane.GetLength());
        // No limit here: the new matches are the newest, so they go in front and the loop below
        // drops the oldest instead.
        CollectMatches(needle, matchCase, ShownTopOffset(), counted, SIZE_MAX, found);
        tally.marks.insert(tally.marks.begin(), found.begin(), found.end());
        while (tally.marks.size() > kept) {
            tally.marks.pop_back();
            tally.capped = true;
        }
    }
    tally.countedTop = m_nShownTop;
    // Matches whose bytes were cut at the bottom; once one of those kept
    // goes, everything below it that was not counted went before it.
    bool cut = false;
    // A match needs its start mark minus its size to be no lower than the bottom mark. With bottom
    // 100 and size 3, a start at 102 goes and one at 103 stays.
    while (!tally.marks.empty() && tally.marks.back() < pane.BottomMark() + size) {
        tally.marks.pop_back();
        cut = true;
    }
    if (cut)
        tally.capped = false;

    count.more = tally.capped;
    count.total = count.more ? MATCH_COUNT_CAP : static_cast<std::int64_t>(tally.marks.size());
    if (HasSelection()) {
        const std::uint64_t upper = std::max(m_nAnchor, m_nCursor);
        // The marks fall, so the search uses greater. For marks 90, 70, 40 and a selection
        // starting at 70 it stops at index 1, making the match number 2.
        const auto at = std::lower_bound(tally.marks.begin(), tally.marks.end(), upper, std::greater<>());
        if (at != tally.marks.end() && *at == upper)
            count.current = static_cast<std::int64_t>(at - tally.marks.begin()) + 1;
    }
    return count;
}

std::string PanePresenter::MatchCountText(const MatchCount& count)
{
    if (count.total == 0)
        return "no matches";
    std::string total = std::to_string(count.total);
    // Puts the comma before the last three digits, "10000" becoming "10,000". The total is the cap
    // whenever `more` is set, so there are enough digits.
    if (count.more)
        total = "more than " + total.substr(0, total.size() - 3) + "," + total.substr(total.size() - 3);
    const std::string noun = count.total == 1 && !count.more ? " match" : " matches";
    if (count.current > 0)
        return std::to_string(count.current) + " of " + total + noun;
    return total + noun;
}

// Not limited to the shown rows: text that arrived since the last push is written too. Without a
// pane there is nothing to write, which counts as success.
bool PanePresenter::WriteTo(std::FILE* file) const
{
    if (m_pPane == nullptr)
        return true;
    // The whole text at one moment: the pane cuts its oldest lines while
    // new ones arrive, so it is written in one go under the lock.
    CSingleLock lock(m_pLock, true);
    return m_pPane->WriteTo(file);
}
