// One pane as a window shows it, without the drawing: the pane's lines as
// of the last ShowPane (the refresh tick's push) as rows, each row's shown
// bytes (a CR before its LF is the line break, not shown), places in the
// pane as the pane's marks, which stay with their text while new text
// arrives at the top, the selection as two marks, the cursor's moves by
// keys, and find (the pane's own search, match case, forwards and
// backwards, wrapping round the ends) with the matches of each row.
//
// Only the rows a window shows are read, so a pane of a million lines costs
// what a short one does. The presenter reads the pane under the lock
// ShowPane was given, taken by itself; everything else is plain state of
// the window's thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/PaneText.h"

class CCriticalSection;

class PanePresenter {
public:
    // A place in what is shown: row and column (characters shown).
    struct Place {
        std::int64_t row = 0;
        std::int64_t column = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };

    // What a ShowPane changed.
    enum class Shown {
        Unchanged,
        Added,     // new text at the top (and perhaps old text cut at the end)
        Replaced,  // another pane, or the pane was set afresh (Clear)
    };

    // The cursor's moves by keys.
    enum class Move { Left, Right, Up, Down, PageUp, PageDown, Home, End };

    // A row as read for showing.
    struct Row {
        std::int64_t row = 0;
        std::uint64_t startMark = 0;  // the pane's mark before its first byte
        std::int64_t columns = 0;     // characters shown, all of them
        std::string bytes;            // its shown bytes, up to the limit asked for
        // Matches of the find text within `bytes`: first column, length.
        std::vector<std::pair<int, int>> matches;
    };

    // Catches up with the pane; the caller holds `lock`, which the
    // presenter takes itself whenever it reads the pane later. A selection
    // stays with its text; without one the cursor goes to the top, where
    // the newest text stands.
    Shown ShowPane(const CPaneText& pane, CCriticalSection& lock);
    bool HasPane() const { return m_pPane != nullptr; }

    // The rows shown: the pane's lines as of the last ShowPane, the text
    // after its last line end counting as one more (often empty) row.
    std::int64_t RowCount() const { return m_bShown ? m_nShownLines + 1 : 1; }
    std::int64_t LastRow() const { return m_bShown ? m_nShownLines : 0; }

    // The shown bytes of a row (up to `limit` of them); "" for a row that
    // is no more.
    std::string RowBytes(std::int64_t row, std::int64_t limit = INT64_MAX) const;
    // Everything shown, as the pane holds it now (a copy).
    std::string ShownBytes() const;
    // `count` rows from `first` on, each up to `limit` bytes, with the
    // matches of `needle` in them (none for an empty needle), read under
    // one taking of the lock.
    std::vector<Row> Rows(std::int64_t first, std::int64_t count, std::int64_t limit, std::string_view needle,
                          bool matchCase) const;

    // --- places and the selection ---
    Place PlaceOfMark(std::uint64_t mark) const;
    std::uint64_t MarkOfPlace(const Place& place) const;
    std::uint64_t Anchor() const { return m_nAnchor; }
    std::uint64_t Cursor() const { return m_nCursor; }
    bool HasSelection() const { return m_nAnchor != m_nCursor; }
    // Where the selection (or the cursor) starts, the upper end.
    Place SelectionStart() const;
    std::string SelectedBytes() const;
    void SelectAll();
    void Select(const Place& from, const Place& to);
    // The cursor to `mark`; the anchor with it unless the selection extends.
    void MoveCursorTo(std::uint64_t mark, bool extend);
    // Where a key takes the cursor (control: Home and End to the first and
    // last row); none when the pane is no more as shown.
    std::optional<std::uint64_t> MarkAfterMove(Move move, bool control, std::int64_t page) const;

    // Columns of a row read by Rows: where a mark falls in it, the part the
    // selection covers [first, second), and whether the cursor stands in it.
    static std::int64_t ColumnOfMark(const Row& row, std::uint64_t mark);
    std::pair<std::int64_t, std::int64_t> SelectedColumns(const Row& row) const;
    bool CursorIn(const Row& row) const;

    // Selects the next match of needle (bytes, see PaneNeedleBytes) from the
    // selection on: forward, further down (towards the older text), else up,
    // round the ends of the pane. False when there is none.
    bool FindNext(std::string_view needle, bool matchCase, bool forward);

    // How many matches of needle the rows shown hold, and which of them the
    // selection is (1 the topmost; 0 when it is none of them). Counted
    // once, then only in the text that arrives and out of the text cut, so
    // a live pane of a million lines costs its new lines per push; past
    // MATCH_COUNT_CAP only the newest are kept and the count says "more".
    struct MatchCount {
        std::int64_t current = 0;
        std::int64_t total = 0;
        bool more = false;  // more than MATCH_COUNT_CAP
        friend bool operator==(const MatchCount&, const MatchCount&) = default;
    };
    static constexpr std::int64_t MATCH_COUNT_CAP = 10000;
    MatchCount CountMatches(std::string_view needle, bool matchCase);
    // "3 of 17 matches", "17 matches", "1 of 1 match", "no matches",
    // "3 of more than 10,000 matches".
    static std::string MatchCountText(const MatchCount& count);

    // Writes the pane's whole text as it is held now, bytes unchanged.
    bool WriteTo(std::FILE* file) const;

private:
    // A row as it stands in the pane now.
    struct RowSpan {
        bool exists = false;
        std::int64_t start = 0;     // offset of its first byte
        std::int64_t shownEnd = 0;  // offset after its last shown byte
    };
    // All of these read the pane: the caller holds the lock.
    RowSpan SpanOfRow(std::int64_t row) const;
    Place PlaceOfMarkHeld(std::uint64_t mark) const;
    std::uint64_t MarkOfPlaceHeld(const Place& place) const;
    std::int64_t ShownTopOffset() const;
    std::int64_t LineEndsSinceShown() const;
    bool StillShown() const;
    // Whether a match at `at` is one as shown: a CR at the needle's end
    // must be a lone CR (␍), not the CR of a line break.
    bool ShownMatch(std::string_view needle, std::int64_t at) const;
    // The marks of the shown matches starting in [from, to), top down.
    void CollectMatches(std::string_view needle, bool matchCase, std::int64_t from, std::int64_t to,
                        std::size_t most, std::vector<std::uint64_t>& marks) const;

    const CPaneText* m_pPane = nullptr;
    CCriticalSection* m_pLock = nullptr;

    // The pane as shown: its Set count, the mark of its top and the line
    // ends put in so far when it was shown, and its line count then.
    bool m_bShown = false;
    std::uint64_t m_nShownSetCount = 0;
    std::uint64_t m_nShownTop = 0;
    std::uint64_t m_nShownLineEnds = 0;
    std::int64_t m_nShownLines = 0;

    // Selection from the anchor to the cursor, as marks.
    std::uint64_t m_nAnchor = 0;
    std::uint64_t m_nCursor = 0;

    // The matches counted: for which needle and Set, up to which top, and
    // their start marks, newest (largest) first. capped: matches below the
    // last mark kept were not counted.
    struct MatchTally {
        bool valid = false;
        std::string needle;
        bool matchCase = false;
        std::uint64_t setCount = 0;
        std::uint64_t countedTop = 0;
        std::deque<std::uint64_t> marks;
        bool capped = false;
    };
    MatchTally m_tally;
};
