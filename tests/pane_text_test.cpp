#include <gtest/gtest.h>

#include <string>

#include "console/PaneText.h"

namespace {

std::string Lines(std::int64_t count, const std::string& line)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * line.size());
    for (std::int64_t i = 0; i < count; ++i)
        text += line;
    return text;
}

// A view's copy of a pane, kept up to date the cheap way: prepend what was
// added since its last look and cut its own end, or take the whole text.
struct ViewCopy {
    std::string text;
    CPaneText::Revision shown;
    bool lastWasWhole = false;

    void CatchUp(const CPaneText& pane)
    {
        const CPaneText::Changes changes = pane.ChangesSince(shown);
        lastWasWhole = changes.whole;
        if (changes.whole) {
            text = pane.GetText().Str();
        } else {
            text.insert(0, changes.added.Str());
            ASSERT_LE(changes.length, static_cast<std::int64_t>(text.size()));
            text.resize(static_cast<std::size_t>(changes.length));
        }
        shown = pane.CurrentRevision();
    }
};

TEST(PaneText, NewestTextStandsFirstWithNothingBetween)
{
    CPaneText pane;
    pane.AddFront("old\r\n");
    pane.AddFront("new\r\n");
    EXPECT_EQ(pane.GetText(), "new\r\nold\r\n");
    EXPECT_EQ(pane.GetLength(), 10);
    EXPECT_EQ(pane.GetLineCount(), 2);
}

TEST(PaneText, EmptyTextChangesNothingNotEvenTheRevision)
{
    CPaneText pane;
    pane.AddFront("a\r\n");
    const CPaneText::Revision before = pane.CurrentRevision();
    pane.AddFront("");
    EXPECT_EQ(pane.GetText(), "a\r\n");
    const CPaneText::Changes changes = pane.ChangesSince(before);
    EXPECT_FALSE(changes.whole);
    EXPECT_EQ(changes.added, "");
    EXPECT_EQ(changes.length, 3);
}

TEST(PaneText, SetReplacesAndEmptyClears)
{
    CPaneText pane;
    pane.AddFront("x\r\n");
    pane.Set("1\r\n");
    EXPECT_EQ(pane.GetText(), "1\r\n");
    pane.AddFront("y\r\n");
    EXPECT_EQ(pane.GetText(), "y\r\n1\r\n");
    pane.Empty();
    EXPECT_TRUE(pane.IsEmpty());
    EXPECT_EQ(pane.GetLineCount(), 0);
    EXPECT_EQ(pane.GetText(), "");
}

TEST(PaneText, LineCapDropsOldestLinesAndKeepsTheNewest)
{
    CPaneText pane;
    for (int i = 0; i < MAX_PANE_LINES + 5; ++i)
        pane.AddFront("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(pane.GetLineCount(), MAX_PANE_LINES);
    const std::string text = pane.GetText().Str();
    EXPECT_EQ(text.rfind("line " + std::to_string(MAX_PANE_LINES + 4) + "\r\n", 0), 0u);
    const std::string oldestKept = "line 5\r\n";
    ASSERT_GE(text.size(), oldestKept.size());
    EXPECT_EQ(text.substr(text.size() - oldestKept.size()), oldestKept);
    EXPECT_EQ(pane.GetLength(), static_cast<std::int64_t>(text.size()));
}

// Each case fills a pane with chunks (oldest first) and then puts `front` on
// top; the pane must end up as `expected`, always cut right after a line end.
struct CapCase {
    const char* name;
    std::vector<std::string> chunksOldestFirst;
    std::string front;
    std::string expected;
};

TEST(PaneText, LineCapCutsAtALineBoundaryInsideOrAcrossChunks)
{
    const std::int64_t cap = MAX_PANE_LINES;
    const CapCase cases[] = {
        {"cut inside the one big chunk",
         {Lines(cap, "a\n")}, "n\n", "n\n" + Lines(cap - 1, "a\n")},
        {"unfinished oldest line goes with the oldest full line",
         {Lines(cap, "a\n") + "tail"}, "n\n", "n\n" + Lines(cap - 1, "a\n")},
        {"chunk without line end at the back goes whole",
         {"tail", Lines(cap, "a\n")}, "n\n", "n\n" + Lines(cap - 1, "a\n")},
        {"several small chunks at the back go whole",
         {"b\n", "c\nd\n", Lines(cap - 1, "a\n")}, "n\nm\n", "n\nm\n" + Lines(cap - 2, "a\n")},
        {"unfinished newest line joins the line behind it",
         {Lines(cap, "a\n")}, "y\nz", "y\nz" + Lines(cap - 1, "a\n")},
        {"exactly at the cap nothing is cut",
         {Lines(cap - 1, "a\n") + "t"}, "n\n", "n\n" + Lines(cap - 1, "a\n") + "t"},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPaneText pane;
        for (const std::string& chunk : c.chunksOldestFirst)
            pane.AddFront(chunk);
        pane.AddFront(c.front);
        const std::string text = pane.GetText().Str();
        EXPECT_TRUE(text == c.expected) << "length " << text.size() << " expected " << c.expected.size();
        EXPECT_EQ(pane.GetLength(), static_cast<std::int64_t>(text.size()));
        EXPECT_LE(pane.GetLineCount(), cap);
    }
}

TEST(PaneText, SetAboveTheCapIsCutToo)
{
    CPaneText pane;
    pane.Set(Lines(MAX_PANE_LINES + 2, "s\n"));
    EXPECT_EQ(pane.GetLineCount(), MAX_PANE_LINES);
    EXPECT_EQ(pane.GetLength(), 2 * MAX_PANE_LINES);
}

TEST(PaneText, ChangesSinceGivesTheNewFrontTextNewestFirst)
{
    CPaneText pane;
    pane.AddFront("1\r\n");
    const CPaneText::Revision shown = pane.CurrentRevision();
    pane.AddFront("2\r\n");
    pane.AddFront("3\r\n");
    const CPaneText::Changes changes = pane.ChangesSince(shown);
    EXPECT_FALSE(changes.whole);
    EXPECT_EQ(changes.added, "3\r\n2\r\n");
    EXPECT_EQ(changes.length, 9);
}

TEST(PaneText, ChangesSinceAfterASetIsWhole)
{
    CPaneText pane;
    pane.AddFront("1\r\n");
    const CPaneText::Revision shown = pane.CurrentRevision();
    pane.Set("1\r\n");
    pane.AddFront("2\r\n");
    EXPECT_TRUE(pane.ChangesSince(shown).whole);
    // A revision from the same Set sees only what came after it.
    EXPECT_EQ(pane.ChangesSince({shown.setCount + 1, 0}).added, "2\r\n");
}

TEST(PaneText, ViewKeptUpByChangesMatchesThePaneAcrossCutsAndSets)
{
    CPaneText pane;
    ViewCopy view;
    view.CatchUp(pane);
    int adds = 0;
    // Chunks of 700 lines, the view looking every third add: the cap is
    // crossed, chunks are cut inside and whole, and one Set intervenes.
    for (int round = 0; round < 400; ++round) {
        std::string chunk;
        for (int line = 0; line < 700; ++line)
            chunk += std::to_string(adds) + ":" + std::to_string(line) + "\r\n";
        if (round % 5 == 4)
            chunk += "unfinished ";  // a chunk that does not end at a line end
        pane.AddFront(chunk);
        ++adds;
        if (round == 250)
            pane.Set("1\r\n");
        if (round % 3 == 0 || round == 399) {
            view.CatchUp(pane);
            ASSERT_EQ(view.text.size(), static_cast<std::size_t>(pane.GetLength())) << "round " << round;
            ASSERT_TRUE(view.text == pane.GetText().Str()) << "round " << round;
            // Only the first look after the Set (round 250) needs the whole text.
            ASSERT_EQ(view.lastWasWhole, round == 252) << "round " << round;
        }
    }
    EXPECT_EQ(pane.GetLineCount(), MAX_PANE_LINES);

    // More than a whole pane put in front between two looks: the new text
    // itself is cut, and the view still ends up equal.
    pane.AddFront(Lines(MAX_PANE_LINES + 10, "z\n"));
    pane.AddFront("newest\n");
    view.CatchUp(pane);
    EXPECT_FALSE(view.lastWasWhole);
    EXPECT_TRUE(view.text == pane.GetText().Str());
    EXPECT_EQ(view.text, "newest\n" + Lines(MAX_PANE_LINES - 1, "z\n"));
}

}  // namespace
