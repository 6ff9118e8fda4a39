// The pane presenter: the rows of a pane as the last push showed them, each
// row's text with a lone CR and NUL made visible, places as marks that stay
// with their text while new text arrives at the top, the selection, the
// cursor's moves, and find with its wrap round the ends and the matches of
// each row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Locks.h"
#include "present/PaneDisplay.h"
#include "present/PanePresenter.h"

namespace {

using Place = PanePresenter::Place;

// A pane, its lock and a presenter that shows it, as a window has them.
struct ShownPane {
    // Members are destroyed in reverse order, so pane goes first and the text it still reads, with
    // its lock, outlives it. Add, Set and Push hold this lock round their calls; the tests call
    // the presenter's other methods without holding it.
    CCriticalSection lock;
    CPaneText text;
    PanePresenter pane;

    // The first push happens here, so a test starts with a pane already shown, even if it is
    // empty. The state before any push is tested apart, on a bare PanePresenter.
    explicit ShownPane(CPaneText::Caps caps = {}) : text(caps) { Push(); }
    // Puts the bytes above what is there and keeps their own order, so of two calls the later one
    // stands on top. The row count and rows change at the next Push.
    void Add(const std::string& bytes)
    {
        CSingleLock held(&lock, true);
        text.AddFront(CString(bytes));
    }
    // Replaces the whole text instead of adding to it. The next Push then returns Replaced, even
    // if an Add came in between.
    void Set(const std::string& bytes)
    {
        CSingleLock held(&lock, true);
        text.Set(CString(bytes));
    }
    PanePresenter::Shown Push()
    {
        CSingleLock held(&lock, true);
        return pane.ShowPane(text, lock);
    }
    // Reads row by row up to RowCount, so a text that ends in a line break yields one empty string
    // at the end.
    std::vector<std::string> AllRows() const
    {
        std::vector<std::string> rows;
        for (std::int64_t row = 0; row < pane.RowCount(); ++row)
            rows.push_back(pane.RowBytes(row));
        return rows;
    }
};

TEST(PaneDisplay, ALoneCrAndANulShowAsMarksAndCrLfAsOneBreak)
{
    // The bytes are a std::string built with a length where a NUL is inside, as a plain literal
    // would end at it. In "\r\r\n" only the second CR pairs with the LF, so the first one shows as
    // a mark. Bytes from 0x80 up are Latin-1: 0xE9 is U+00E9 and takes two bytes in UTF-8.
    const struct {
        std::string bytes;
        std::u16string shown;
        std::string utf8;
    } cases[] = {
        {"plain", u"plain", "plain"},
        {"a\r\nb\nc", u"a\nb\nc", "a\nb\nc"},
        {"lone\ry", u"lone\u240Dy", "lone\xE2\x90\x8Dy"},
        {std::string("nul\0z", 5), u"nul\u2400z", "nul\xE2\x90\x80z"},
        {"end\r", u"end\u240D", "end\xE2\x90\x8D"},
        {"\r\r\n", u"\u240D\n", "\xE2\x90\x8D\n"},
        {"caf\xE9 \xFF", u"caf\u00E9 \u00FF", "caf\xC3\xA9 \xC3\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaneDisplayText16(c.bytes), c.shown) << c.bytes;
        EXPECT_EQ(PaneDisplayUtf8(c.bytes), c.utf8) << c.bytes;
    }
}

// The way back from shown text to pane bytes: the marks U+2400 and U+240D become NUL and CR again,
// and U+00E9 becomes the byte 0xE9, so five characters give five bytes. A character that no byte
// shows as makes the call return false.
TEST(PaneDisplay, AFindTextStandsForTheBytesItShows)
{
    std::string bytes;
    EXPECT_TRUE(PaneNeedleBytes(u"l\u2400Z\u240D\u00E9", bytes));
    EXPECT_EQ(bytes, std::string("l\0Z\r\xE9", 5));
    EXPECT_FALSE(PaneNeedleBytes(u"\u20AC5", bytes)) << "no byte shows as the euro sign";
}

TEST(PanePresenter, RowsAreThePaneAsLastPushedWithTheCrOfCrLfLeftOut)
{
    ShownPane shown;
    EXPECT_EQ(shown.pane.RowCount(), 1) << "an empty pane is one empty row";
    // Added from the bottom up: "third" goes in first and ends as the last line. The explicit
    // lengths keep the NUL in the second text.
    shown.Add(std::string("third\n", 6));
    shown.Add(std::string("second \r x\0y\r\n", 14));
    shown.Add("first\r\n");
    EXPECT_EQ(shown.pane.RowCount(), 1) << "nothing shows before the push";
    EXPECT_EQ(shown.Push(), PanePresenter::Shown::Added);
    // The CR before an LF is dropped from a row, while the lone CR inside "second" stays. The LF
    // after "third" opens a fourth, empty row.
    EXPECT_EQ(shown.AllRows(), (std::vector<std::string>{"first", std::string("second \r x\0y", 12), "third", ""}));
    // Unlike the rows, ShownBytes keeps the line breaks byte for byte.
    EXPECT_EQ(shown.pane.ShownBytes(), shown.text.GetText().Str());

    // New text waits for the next push, which shows it at the top.
    shown.Add("new\r\n");
    EXPECT_EQ(shown.pane.RowBytes(0), "first");
    EXPECT_EQ(shown.pane.RowCount(), 4);
    EXPECT_EQ(shown.Push(), PanePresenter::Shown::Added);
    EXPECT_EQ(shown.pane.RowBytes(0), "new");
    EXPECT_EQ(shown.pane.RowCount(), 5);
    EXPECT_EQ(shown.Push(), PanePresenter::Shown::Unchanged);

    // Rows in view, cut to a limit, with their marks and widths.
    const std::vector<PanePresenter::Row> rows = shown.pane.Rows(1, 2, 4, "", false);
    // The call asked for two rows from row 1 on, at most 4 bytes of each. The limit cuts the bytes
    // but not the width: "first" gives "firs" and still reports 5 columns.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row, 1);
    EXPECT_EQ(rows[0].bytes, "firs");
    EXPECT_EQ(rows[0].columns, 5);
    EXPECT_EQ(rows[1].bytes, "seco");
    // The 12 columns count the lone CR and the NUL as one each and leave out the CR LF.
    EXPECT_EQ(rows[1].columns, 12);
    EXPECT_EQ(shown.pane.PlaceOfMark(rows[1].startMark), (Place{2, 0}));
    // A first row past the end gives no rows; it is not pulled back to the last ones.
    EXPECT_TRUE(shown.pane.Rows(40, 10, 100, "", false).empty());
}

TEST(PanePresenter, AMarkStaysWithItsTextAsNewTextArrivesAtTheTopUntilAClear)
{
    ShownPane shown;
    for (int line = 0; line < 10; ++line)
        shown.Add("line " + std::to_string(line) + "\r\n");
    shown.Push();
    // "ne 5" in row 4.
    shown.pane.Select({4, 2}, {4, 6});
    ASSERT_EQ(shown.pane.SelectedBytes(), "ne 5");

    // Three lines arrive: before the push the rows stay as shown; after it
    // the selection has moved down with its text.
    shown.Add("a\r\nb\r\nc\r\n");
    EXPECT_EQ(shown.pane.SelectionStart(), (Place{4, 2}));
    EXPECT_EQ(shown.pane.SelectedBytes(), "ne 5");
    EXPECT_EQ(shown.Push(), PanePresenter::Shown::Added);
    // Three new rows above move row 4 to row 7, and the column stays 2.
    EXPECT_EQ(shown.pane.SelectionStart(), (Place{7, 2}));
    EXPECT_EQ(shown.pane.SelectedBytes(), "ne 5");

    // Clear: the pane is set afresh, the selection goes.
    shown.Set("");
    shown.Add("fresh\r\n");
    // Checked before the push: the rows are those of the last push, but the selected text is
    // already gone with the Set.
    EXPECT_EQ(shown.pane.SelectedBytes(), "") << "the text it stood on is gone";
    EXPECT_EQ(shown.Push(), PanePresenter::Shown::Replaced);
    EXPECT_FALSE(shown.pane.HasSelection());
    EXPECT_EQ(shown.pane.SelectionStart(), (Place{0, 0}));
    EXPECT_EQ(shown.AllRows(), (std::vector<std::string>{"fresh", ""}));
}

TEST(PanePresenter, ASelectionOnCutTextEndsWhereThePaneNowEnds)
{
    // The first cap is the number of lines kept, here ten.
    ShownPane shown({10, MAX_PANE_BYTES});
    for (int line = 0; line < 10; ++line)
        shown.Add("line " + std::to_string(line) + "\r\n");
    shown.Push();
    shown.pane.Select({7, 2}, {10, 0});
    EXPECT_EQ(shown.pane.SelectedBytes(), "ne 2\r\nline 1\r\nline 0\r\n");
    shown.Add("line 10\r\nline 11\r\n");  // lines 0 and 1 are cut
    // The cut shortens the selection at once, before the push, and the push then leaves it as it
    // is.
    EXPECT_EQ(shown.pane.SelectedBytes(), "ne 2\r\n");
    shown.Push();
    EXPECT_EQ(shown.pane.SelectedBytes(), "ne 2\r\n");
    // Ten lines kept, and the empty row after the last break.
    EXPECT_EQ(shown.pane.RowCount(), 11);
    shown.Add("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n");
    shown.Push();
    EXPECT_FALSE(shown.pane.HasSelection()) << "cut altogether";
}

TEST(PanePresenter, FindStepsBothWaysWrapsRoundAndHonoursCase)
{
    ShownPane shown;
    std::string text;
    for (int line = 0; line < 100; ++line)
        text += line == 20 || line == 50 ? "a Needle here\r\n"
                : line == 80             ? "a needle there\r\n"
                                         : "nothing " + std::to_string(line) + "\r\n";
    // Added in one piece so that row numbers equal line numbers; one Add for each line would turn
    // the order round.
    shown.Add(text);
    shown.Push();
    // Gives the row of the match found, or -1 for none. Each match in the text stands after "a ",
    // hence column 2.
    const auto found = [&](bool matchCase, bool forward) {
        if (!shown.pane.FindNext("needle", matchCase, forward))
            return std::int64_t{-1};
        EXPECT_EQ(shown.pane.SelectionStart().column, 2);
        EXPECT_EQ(shown.pane.SelectedBytes().size(), 6u);
        return shown.pane.SelectionStart().row;
    };
    for (const std::int64_t row : {20, 50, 80, 20})
        EXPECT_EQ(found(false, true), row) << "forwards, round from the top";
    for (const std::int64_t row : {80, 50, 20, 80})
        EXPECT_EQ(found(false, false), row) << "backwards, round from the bottom";
    // The last backward step left the selection on row 80. With case honoured the capital N of
    // rows 20 and 50 rules them out, so the search goes right round and back to where it stood.
    EXPECT_EQ(found(true, true), 80);
    EXPECT_EQ(found(true, true), 80) << "the only one, found again";
    EXPECT_FALSE(shown.pane.FindNext("NEEDLE", true, true));
    // An empty needle finds nothing, rather than matching at each place.
    EXPECT_FALSE(shown.pane.FindNext("", false, true));
    // Latin-1 letters of either case are alike.
    shown.Add("Caf\xC9 au lait\r\n");
    shown.Push();
    // An empty selection just sets the cursor, here at the top where the new text arrived.
    shown.pane.Select({0, 0}, {0, 0});
    ASSERT_TRUE(shown.pane.FindNext("caf\xE9", false, true));
    // The selection gives the pane's own bytes, with the capital as it arrived, not the needle's.
    EXPECT_EQ(shown.pane.SelectedBytes(), "Caf\xC9");
}

TEST(PanePresenter, FindMeetsALoneCrNotTheCrOfALineBreak)
{
    ShownPane shown;
    shown.Add(std::string("x\r\nlone\ry\r\nnul\0z\n", 17));
    shown.Push();
    // The text has three CRs, two of them in line breaks. Only the one at row 1, column 4 stands
    // alone.
    ASSERT_TRUE(shown.pane.FindNext("\r", false, true));
    EXPECT_EQ(shown.pane.SelectionStart(), (Place{1, 4}));
    ASSERT_TRUE(shown.pane.FindNext("\r", false, true)) << "the same one again: the only one";
    EXPECT_EQ(shown.pane.SelectionStart(), (Place{1, 4}));
    // The match lies below the cursor, so a backward search reaches it only by wrapping round the
    // top. The NUL compares like any other byte, and Z matches z as case is not honoured.
    ASSERT_TRUE(shown.pane.FindNext(std::string("l\0Z", 3), false, false));
    EXPECT_EQ(shown.pane.SelectedBytes(), std::string("l\0z", 3));
    // The rule holds inside a longer needle too: the x of row 0 is followed by the CR of its line
    // break.
    EXPECT_FALSE(shown.pane.FindNext("x\r", false, true));
}

// Every start of needle in the shown text, overlapping ones too, as a plain
// search of a copy finds them.
std::int64_t PlainCount(const ShownPane& shown, const std::string& needle)
{
    const std::string bytes = shown.pane.ShownBytes();
    std::int64_t count = 0;
    // Stepping on by one byte, not by the needle's length, is what counts overlapping matches:
    // "aa" is in "aaaa" three times.
    for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1))
        ++count;
    return count;
}

TEST(PanePresenter, TheMatchCountFollowsTheTextThatArrivesAndTheTextCut)
{
    ShownPane shown({40, MAX_PANE_BYTES});
    shown.Add("dle\r\n");  // the older half of a match that the next text completes
    shown.Push();
    EXPECT_EQ(shown.pane.CountMatches("needle", true), (PanePresenter::MatchCount{0, 0, false}));
    // Round 0 puts "a nee" right above "dle", which makes a match across two pushes.
    // "needleneedle" has two matches with nothing between them, and the empty text leaves some
    // rounds, such as round 8, with nothing new to push.
    const std::string pushes[] = {
        "a nee",
        "needle 1\r\nnothing\r\n",
        "needleneedle\r\n",
        "",
        "nothing at all\r\n",
    };
    for (int round = 0; round < 30; ++round) {
        shown.Add(pushes[round % 5]);
        if (round % 3 == 0)
            shown.Add("needle " + std::to_string(round) + "\r\n");
        shown.Push();  // 40 lines kept: the oldest are cut in the later rounds
        const PanePresenter::MatchCount count = shown.pane.CountMatches("needle", true);
        // Asked after each push, so a count that missed or doubled a match at the seam between old
        // and new text would show in that very round.
        EXPECT_EQ(count.total, PlainCount(shown, "needle")) << "round " << round;
        EXPECT_FALSE(count.more);
    }
    // Counted afresh for another needle or case, and after a Clear.
    EXPECT_EQ(shown.pane.CountMatches("NEEDLE", true).total, 0);
    EXPECT_EQ(shown.pane.CountMatches("NEEDLE", false).total, PlainCount(shown, "needle"));
    shown.Set("needle\r\n");
    shown.Push();
    EXPECT_EQ(shown.pane.CountMatches("NEEDLE", false).total, 1);
    EXPECT_EQ(shown.pane.CountMatches("", false).total, 0);
}

TEST(PanePresenter, TheMatchCountSaysWhichMatchIsSelected)
{
    ShownPane shown;
    shown.Add("x needle\r\nnothing\r\nneedle needle\r\n");
    shown.Push();
    // Nothing is selected yet, so the current match is 0 while the total is already 3.
    EXPECT_EQ(shown.pane.CountMatches("needle", false), (PanePresenter::MatchCount{0, 3, false}));
    for (const std::int64_t current : {1, 2, 3, 1}) {
        ASSERT_TRUE(shown.pane.FindNext("needle", false, true));
        EXPECT_EQ(shown.pane.CountMatches("needle", false), (PanePresenter::MatchCount{current, 3, false}));
    }
    // New text above: the same match, one further down the count.
    shown.Add("needle new\r\n");
    shown.Push();
    // The selection stayed on the first match of the old text, which now has one match above it: 2
    // of 4.
    EXPECT_EQ(shown.pane.CountMatches("needle", false), (PanePresenter::MatchCount{2, 4, false}));
    // A selection that is no match is none of them.
    shown.pane.Select({1, 0}, {1, 2});
    EXPECT_EQ(shown.pane.CountMatches("needle", false), (PanePresenter::MatchCount{0, 4, false}));
}

TEST(PanePresenter, PastTheCapTheCountSaysMoreUntilTheCutBringsItBelow)
{
    const std::int64_t cap = PanePresenter::MATCH_COUNT_CAP;
    // Room for two lines more than the cap + 3 that are filled in, so the first push cuts nothing.
    ShownPane shown({cap + 5, MAX_PANE_BYTES});
    std::string lines;
    for (std::int64_t line = 0; line < cap + 3; ++line)
        lines += "hit\r\n";
    shown.Add(lines);
    shown.Push();
    PanePresenter::MatchCount count = shown.pane.CountMatches("hit", true);
    EXPECT_TRUE(count.more);
    EXPECT_EQ(PanePresenter::MatchCountText(count), "more than 10,000 matches");
    ASSERT_TRUE(shown.pane.FindNext("hit", true, true));
    EXPECT_EQ(PanePresenter::MatchCountText(shown.pane.CountMatches("hit", true)), "1 of more than 10,000 matches");
    // Five lines without a match: the oldest three matches are cut, 10,000 stay.
    shown.Add("none\r\nnone\r\nnone\r\nnone\r\nnone\r\n");
    // The pane now has cap + 8 lines to hold in cap + 5, so three go from the bottom, each with
    // one match.
    shown.Push();
    count = shown.pane.CountMatches("hit", true);
    // Exactly the cap is still an exact count; more is set only beyond it.
    EXPECT_FALSE(count.more);
    EXPECT_EQ(count.total, cap);
    EXPECT_EQ(count.total, PlainCount(shown, "hit"));
}

TEST(PanePresenter, MatchCountTexts)
{
    // A current match of 0 leaves out the "of" part, and one match in total makes the word
    // singular.
    const struct {
        PanePresenter::MatchCount count;
        const char* text;
    } cases[] = {
        {{0, 0, false}, "no matches"},
        {{0, 1, false}, "1 match"},
        {{1, 1, false}, "1 of 1 match"},
        {{3, 17, false}, "3 of 17 matches"},
        {{0, 17, false}, "17 matches"},
        {{0, PanePresenter::MATCH_COUNT_CAP, true}, "more than 10,000 matches"},
        {{12, PanePresenter::MATCH_COUNT_CAP, true}, "12 of more than 10,000 matches"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanePresenter::MatchCountText(c.count), c.text);
}

TEST(PanePresenter, TheMatchesOfARowOverlapAndStopAtItsLimit)
{
    ShownPane shown;
    shown.Add("aaaa Aa\r\nnone\r\n" + std::string(100, 'a') + "\r\n");
    shown.Push();
    const std::vector<PanePresenter::Row> rows = shown.pane.Rows(0, 3, 50, "aa", false);
    ASSERT_EQ(rows.size(), 3u);
    // Pairs of start column and length. "aaaa" gives starts 0, 1 and 2, and "Aa" at 5 counts as
    // case is ignored.
    EXPECT_EQ(rows[0].matches, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {5, 2}}));
    EXPECT_TRUE(rows[1].matches.empty());
    // Fifty bytes hold starts 0 to 48 for a needle of two: 49 matches.
    EXPECT_EQ(rows[2].matches.size(), 49u) << "within the 50 bytes read";
    EXPECT_EQ(shown.pane.Rows(0, 1, 50, "aa", true)[0].matches.size(), 3u) << "match case";
    EXPECT_EQ(shown.pane.Rows(0, 1, 50, "A\r", false)[0].matches.size(), 0u) << "a row holds no line break";
}

TEST(PanePresenter, TheCursorMovesByKeysAcrossRowEndsAndTheSelectionShowsInItsRows)
{
    ShownPane shown;
    shown.Add("one\r\ntwo two\r\nthree\r\n");
    shown.Push();
    // MarkAfterMove only works out the target; MoveCursorTo goes there, and with extend it keeps
    // the other end of the selection in place. The 2 is the number of rows a page move covers.
    const auto moveTo = [&](PanePresenter::Move move, bool control = false, bool extend = false) {
        const std::optional<std::uint64_t> mark = shown.pane.MarkAfterMove(move, control, 2);
        EXPECT_TRUE(mark.has_value());
        shown.pane.MoveCursorTo(*mark, extend);
        return shown.pane.PlaceOfMark(shown.pane.Cursor());
    };
    using Move = PanePresenter::Move;
    EXPECT_EQ(moveTo(Move::End), (Place{0, 3}));
    EXPECT_EQ(moveTo(Move::Right), (Place{1, 0})) << "past a row's end to the next row";
    EXPECT_EQ(moveTo(Move::Left), (Place{0, 3})) << "and back";
    EXPECT_EQ(moveTo(Move::PageDown), (Place{2, 3}));
    // Row 3 has no column 3, so the cursor lands at its column 0.
    EXPECT_EQ(moveTo(Move::Down, false, true), (Place{3, 0})) << "the last, empty row";
    EXPECT_EQ(moveTo(Move::Down, false, true), (Place{3, 0}));
    // The second Down had nowhere to go and left the selection as it was, from {2, 3} to {3, 0}.
    EXPECT_EQ(shown.pane.SelectedBytes(), "ee\r\n");
    EXPECT_EQ(moveTo(Move::Home, true), (Place{0, 0}));
    EXPECT_EQ(moveTo(Move::End, true), (Place{3, 0}));
    EXPECT_EQ(moveTo(Move::PageUp), (Place{1, 0}));

    // "two" from the second row's selection, as its rows see it.
    shown.pane.Select({1, 4}, {2, 2});
    const std::vector<PanePresenter::Row> rows = shown.pane.Rows(0, 4, 100, "", false);
    // Equal ends mean that nothing in the row is selected; which column they hold is left open.
    EXPECT_EQ(shown.pane.SelectedColumns(rows[0]).first, shown.pane.SelectedColumns(rows[0]).second) << "none";
    // The first row of the selection runs from column 4 to its end at 7, the last from 0 to column
    // 2, where the cursor stands.
    EXPECT_EQ(shown.pane.SelectedColumns(rows[1]), (std::pair<std::int64_t, std::int64_t>{4, 7}));
    EXPECT_EQ(shown.pane.SelectedColumns(rows[2]), (std::pair<std::int64_t, std::int64_t>{0, 2}));
    EXPECT_TRUE(shown.pane.CursorIn(rows[2]));
    EXPECT_FALSE(shown.pane.CursorIn(rows[0]));
    EXPECT_EQ(PanePresenter::ColumnOfMark(rows[2], shown.pane.Cursor()), 2);

    shown.pane.SelectAll();
    EXPECT_EQ(shown.pane.SelectedBytes(), shown.text.GetText().Str());
}

TEST(PanePresenter, WithoutAPaneNothingIsReadAndNothingFails)
{
    PanePresenter pane;
    EXPECT_EQ(pane.RowCount(), 1);
    EXPECT_EQ(pane.RowBytes(0), "");
    EXPECT_EQ(pane.ShownBytes(), "");
    EXPECT_TRUE(pane.Rows(0, 10, 100, "x", false).empty());
    EXPECT_FALSE(pane.FindNext("x", false, true));
    // There is no place to move to, so a caller must test the result before using it.
    EXPECT_FALSE(pane.MarkAfterMove(PanePresenter::Move::Down, false, 1).has_value());
    pane.SelectAll();
    EXPECT_FALSE(pane.HasSelection());
}

}  // namespace
