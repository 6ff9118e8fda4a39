#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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
    // At a cap of 100,000 lines, so that 400 chunks of 700 lines cross it.
    const std::int64_t cap = 100000;
    CPaneText pane({cap, MAX_PANE_BYTES});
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
    EXPECT_EQ(pane.GetLineCount(), cap);

    // More than a whole pane put in front between two looks: the new text
    // itself is cut, and the view still ends up equal.
    pane.AddFront(Lines(cap + 10, "z\n"));
    pane.AddFront("newest\n");
    view.CatchUp(pane);
    EXPECT_FALSE(view.lastWasWhole);
    EXPECT_TRUE(view.text == pane.GetText().Str());
    EXPECT_EQ(view.text, "newest\n" + Lines(cap - 1, "z\n"));
}

TEST(PaneText, KeepsAMillionLinesAndAQuarterGibibyteByDefault)
{
    const CPaneText pane;
    EXPECT_GE(MAX_PANE_LINES, 1000000);
    EXPECT_EQ(MAX_PANE_BYTES, std::int64_t{256} << 20);
    EXPECT_EQ(pane.GetCaps().lines, MAX_PANE_LINES);
    EXPECT_EQ(pane.GetCaps().bytes, MAX_PANE_BYTES);
}

// Each case puts texts in front of a pane with a byte cap of 20 (oldest
// first); the pane keeps whole lines up to the cap.
TEST(PaneText, ByteCapCutsTheOldestAtALineBoundary)
{
    struct ByteCase {
        const char* name;
        std::vector<std::string> textsOldestFirst;
        std::string expected;
    };
    const ByteCase cases[] = {
        {"under the cap nothing goes", {"0123456789\n", "abc\r\n"}, "abc\r\n0123456789\n"},
        {"exactly at the cap nothing goes", {"0123456789\n", "abcdefgh\n"}, "abcdefgh\n0123456789\n"},
        {"one byte over: the whole oldest line goes", {"0123456789\n", "abcdefghij\n"}, "abcdefghij\n"},
        {"an unfinished oldest line goes with its line", {"tail", "0123456789\n", "abcdefgh\n"},
         "abcdefgh\n0123456789\n"},
        {"a newest line longer than the cap stays whole",
         {"old\n", "a line of twenty-five bytes\n"}, "a line of twenty-five bytes\n"},
        {"several lines in one text cut inside it", {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"},
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n"},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPaneText pane({MAX_PANE_LINES, 20});
        for (const std::string& text : c.textsOldestFirst)
            pane.AddFront(text);
        EXPECT_EQ(pane.GetText().Str(), c.expected);
        EXPECT_EQ(pane.GetLength(), static_cast<std::int64_t>(c.expected.size()));
        EXPECT_EQ(pane.GetLineCount(), static_cast<std::int64_t>(std::count(c.expected.begin(), c.expected.end(), '\n')));
    }
}

// A seeded text of what panes meet: CR LF and lone LF line ends, lone CRs,
// NULs, bytes above 127, short and very long lines (beyond a storage block).
std::string SeededText(std::mt19937& random, std::size_t pieces)
{
    std::string text;
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < pieces; ++i) {
        switch (kind(random)) {
        case 0: text += "\r\n"; break;
        case 1: text += '\n'; break;
        case 2: text += '\r'; break;
        case 3: text += '\0'; break;
        case 4: text += static_cast<char>(0x80 + byte(random) % 128); break;
        case 5: text += std::string(byte(random) * 400, static_cast<char>('a' + i % 26)); break;
        case 6: text += "Read: 1 2 3 \r\n"; break;
        default: text += static_cast<char>(byte(random)); break;
        }
    }
    return text;
}

// The pane's index, marks and bytes against a plain string kept alongside,
// over texts put in front in seeded pieces with both caps cutting.
TEST(PaneText, LineIndexMarksAndBytesFollowThePlainTextOnSeededTexts)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        CPaneText pane({300, 150000});
        std::string plain;
        std::uniform_int_distribution<std::size_t> pieces(0, 120);
        std::uint64_t markOfOldTop = 0;
        std::int64_t oldTopOffset = 0;
        for (int add = 0; add < 60; ++add) {
            const std::string text = SeededText(random, pieces(random));
            markOfOldTop = pane.TopMark();
            pane.AddFront(text);
            plain.insert(0, text);
            // The plain text cut as the pane must have cut it.
            std::size_t keep = plain.size();
            std::size_t ends = 0;
            for (std::size_t i = 0; i < plain.size(); ++i)
                if (plain[i] == '\n' && ++ends == 300) {
                    keep = std::min(keep, i + 1);
                    break;
                }
            if (keep > 150000) {
                const std::size_t lastEnd = plain.rfind('\n', 150000 - 1);
                const std::size_t firstEnd = plain.find('\n');
                keep = lastEnd != std::string::npos ? lastEnd + 1
                                                    : (firstEnd != std::string::npos ? firstEnd + 1 : plain.size());
            }
            plain.resize(keep);
            oldTopOffset = static_cast<std::int64_t>(text.size());

            ASSERT_EQ(pane.GetLength(), static_cast<std::int64_t>(plain.size())) << "add " << add;
            ASSERT_TRUE(pane.GetText().Str() == plain) << "add " << add;
            std::vector<std::int64_t> ends2;
            for (std::size_t i = 0; i < plain.size(); ++i)
                if (plain[i] == '\n')
                    ends2.push_back(static_cast<std::int64_t>(i));
            ASSERT_EQ(pane.GetLineCount(), static_cast<std::int64_t>(ends2.size()));
            for (std::size_t i = 0; i < ends2.size(); ++i)
                ASSERT_EQ(pane.LineEndOffset(static_cast<std::int64_t>(i)), ends2[i]) << "line end " << i;
            // Line of an offset, and a few spans and bytes, at seeded places.
            std::uniform_int_distribution<std::int64_t> offset(0, pane.GetLength());
            for (int probe = 0; probe < 12; ++probe) {
                const std::int64_t at = offset(random);
                const auto before = std::count(plain.begin(), plain.begin() + at, '\n');
                ASSERT_EQ(pane.LineOfOffset(at), before) << "offset " << at;
                std::string span;
                pane.CopyOut(at, 70000, span);
                ASSERT_TRUE(span == plain.substr(static_cast<std::size_t>(at), 70000)) << "offset " << at;
                if (at < pane.GetLength()) {
                    ASSERT_EQ(pane.ByteAt(at), plain[static_cast<std::size_t>(at)]);
                }
            }
            // A place named before the add stays put below the new text.
            if (oldTopOffset <= pane.GetLength()) {
                ASSERT_EQ(pane.OffsetOfMark(markOfOldTop), oldTopOffset);
            }
            ASSERT_EQ(pane.OffsetOfMark(pane.BottomMark()), pane.GetLength());
        }
    }
}

// The first (forwards) or last (backwards) start in [from, to) where needle
// stands, either case of Latin-1 letters matching without matchCase.
std::int64_t PlainFind(const std::string& hay, const std::string& needle, std::int64_t from, std::int64_t to,
                       bool forward, bool matchCase)
{
    const auto fold = [&](unsigned char b) {
        if (matchCase)
            return b;
        const bool capital = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
        return static_cast<unsigned char>(capital ? b + 0x20 : b);
    };
    const auto at = [&](std::int64_t start) {
        if (start + static_cast<std::int64_t>(needle.size()) > static_cast<std::int64_t>(hay.size()))
            return false;
        for (std::size_t i = 0; i < needle.size(); ++i)
            if (fold(static_cast<unsigned char>(hay[static_cast<std::size_t>(start) + i]))
                != fold(static_cast<unsigned char>(needle[i])))
                return false;
        return true;
    };
    if (forward) {
        for (std::int64_t start = std::max<std::int64_t>(from, 0); start < to; ++start)
            if (at(start))
                return start;
    } else {
        for (std::int64_t start = to - 1; start >= std::max<std::int64_t>(from, 0); --start)
            if (at(start))
                return start;
    }
    return -1;
}

TEST(PaneText, FindAgreesWithAPlainSearchForwardsBackwardsAndAcrossBlocks)
{
    std::mt19937 random(7);
    // Texts put in front in many pieces: matches cross the storage blocks'
    // seams, and the seeded alphabet is small so that matches are many.
    CPaneText pane;
    std::string plain;
    const std::string alphabet = std::string("abAB\xE9\xC9\r\n", 8) + std::string(1, '\0');
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(1, 9000);
    while (plain.size() < 200000) {
        std::string text(length(random), ' ');
        for (char& c : text)
            c = alphabet[letter(random)];
        pane.AddFront(text);
        plain.insert(0, text);
    }
    ASSERT_TRUE(pane.GetText().Str() == plain);
    const auto size = static_cast<std::int64_t>(plain.size());
    std::uniform_int_distribution<std::int64_t> place(0, size);
    std::uniform_int_distribution<std::size_t> needleLength(1, 7);
    for (int probe = 0; probe < 200; ++probe) {
        std::string needle(needleLength(random), ' ');
        for (char& c : needle)
            c = alphabet[letter(random)];
        std::int64_t from = place(random);
        std::int64_t to = place(random);
        if (from > to)
            std::swap(from, to);
        for (const bool forward : {true, false})
            for (const bool matchCase : {true, false})
                ASSERT_EQ(pane.Find(needle, from, to, forward, matchCase),
                          PlainFind(plain, needle, from, to, forward, matchCase))
                    << "probe " << probe << " forward " << forward << " case " << matchCase;
    }
    // Across the whole text, a needle that stands only at the very end.
    pane.Set(CString(plain + "oldest line\n"));
    EXPECT_EQ(pane.Find("OLDEST", 0, size + 12, true, false), size);
    EXPECT_EQ(pane.Find("OLDEST", 0, size + 12, true, true), -1);
    EXPECT_EQ(pane.Find("oldest", 0, size + 12, false, true), size);
    EXPECT_EQ(pane.Find("", 0, size, true, true), -1);
}

TEST(PaneText, WriteToSavesEveryByteUnchanged)
{
    CPaneText pane;
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    pane.AddFront(CString(all + "\r\n"));
    pane.AddFront(Lines(20000, "Values  Seq-nr: 7\r\n   3:1234 (0)\r\n"));  // across many blocks
    pane.AddFront(CString(std::string("lone \r and \0 in front\n", 22)));
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(pane.WriteTo(file));
    std::rewind(file);
    std::string back;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        back.append(buffer, n);
    std::fclose(file);
    EXPECT_TRUE(back == pane.GetText().Str());
    EXPECT_EQ(static_cast<std::int64_t>(back.size()), pane.GetLength());
}

}  // namespace
