// The pane widget on its own pane text: its lines against the text it draws
// from, selection and copy by mouse and keyboard, find with wrap-around,
// save, and a selection whose text the pane cuts. The last test shows a
// find in the console window and saves the picture
// ($VELMORA_PANE_SCREENSHOT, when set).
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>
#include <string>

#include "gui_test_support.h"
#include "dialog/ControlIds.h"
#include "view/LatinText.h"
#include "view/PaneFindBar.h"

namespace {

using guitest::PressKey;

// A pane widget shown with its own pane and lock, as the window has them.
struct ShownPane {
    CCriticalSection lock;
    CPaneText text;
    CPaneWidget widget;

    explicit ShownPane(CPaneText::Caps caps = {}) : text(caps)
    {
        widget.resize(420, 170);
        widget.show();
        Push();
    }
    void Add(const std::string& bytes)
    {
        CSingleLock held(&lock, true);
        text.AddFront(CString(bytes));
    }
    bool Push()
    {
        CSingleLock held(&lock, true);
        return widget.ShowPane(text, lock);
    }
    // What the widget must show: the text's characters, lines split at CR LF and LF.
    QStringList ExpectedRows()
    {
        CSingleLock held(&lock, true);
        return PaneTextOf(text.GetText().Str()).split(u'\n');
    }
    std::string Bytes()
    {
        CSingleLock held(&lock, true);
        return text.GetText().Str();
    }
};

// Seeded lines of what a pane meets: CR LF and LF, lone CRs, NULs, bytes
// above 127, and lines far wider than the view.
std::string SeededLines(std::mt19937& random, int lines)
{
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text;
    for (int line = 0; line < lines; ++line) {
        const int length = kind(random) == 0 ? 3000 : kind(random) * 7;
        for (int i = 0; i < length; ++i) {
            switch (kind(random)) {
            case 0: text += '\r'; break;
            case 1: text += '\0'; break;
            case 2: text += static_cast<char>(0x80 + byte(random) % 128); break;
            default: text += static_cast<char>(' ' + byte(random) % 95); break;
            }
        }
        text += kind(random) < 7 ? "\r\n" : "\n";
    }
    return text;
}

void ExpectRowsMatch(ShownPane& pane)
{
    const QStringList expected = pane.ExpectedRows();
    ASSERT_EQ(pane.widget.RowCount(), expected.size());
    for (qsizetype row = 0; row < expected.size(); ++row)
        ASSERT_TRUE(pane.widget.RowText(row) == expected[row]) << "row " << row;
    EXPECT_TRUE(pane.widget.ShownText() == expected.join(u'\n'));
}

TEST(PaneWidget, LinesFollowThePaneTextOnSeededTexts)
{
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        ShownPane pane;
        for (int push = 0; push < 4; ++push) {
            pane.Add(SeededLines(random, 40));
            if (push == 2)
                pane.Add("unfinished \r");  // a lone CR at the top, no line end
            EXPECT_TRUE(pane.Push());
            ExpectRowsMatch(pane);
            // Drawn from the pane without a fault, scrolled anywhere.
            pane.widget.verticalScrollBar()->setValue(pane.widget.verticalScrollBar()->maximum() / 2);
            pane.widget.horizontalScrollBar()->setValue(pane.widget.horizontalScrollBar()->maximum());
            EXPECT_FALSE(pane.widget.grab().isNull());
        }
        EXPECT_FALSE(pane.Push());  // nothing new: nothing changes
    }
}

TEST(PaneWidget, ShowsThePaneAsLastPushedUntilTheNextPush)
{
    ShownPane pane;
    pane.Add("old\r\n");
    pane.Push();
    pane.Add("new\r\n");
    EXPECT_EQ(pane.widget.RowCount(), 2);
    EXPECT_EQ(pane.widget.RowText(0), "old");
    EXPECT_EQ(pane.widget.ShownText(), "old\n");
    pane.Push();
    EXPECT_EQ(pane.widget.ShownText(), "new\nold\n");
}

TEST(PaneWidget, SelectionAndCopyAcrossLinesWithTheKeyboard)
{
    ShownPane pane;
    pane.Add("third \xE9\r\n");
    pane.Add(std::string("second \r x\0y\r\n", 14));
    pane.Add("first\r\n");
    pane.Push();
    const QString second = QString::fromUtf16(u"second \u240D x\u2400y");

    pane.widget.Select(0, 2, 2, 3);
    EXPECT_EQ(pane.widget.SelectedText(), "rst\n" + second + "\nthi");
    pane.widget.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "rst\n" + second + "\nthi");

    // From the top: End, then Shift+Down twice and Shift+Home.
    pane.widget.Select(0, 0, 0, 0);
    PressKey(&pane.widget, Qt::Key_End);
    PressKey(&pane.widget, Qt::Key_Down, QString(), Qt::ShiftModifier);
    PressKey(&pane.widget, Qt::Key_Down, QString(), Qt::ShiftModifier);
    PressKey(&pane.widget, Qt::Key_Home, QString(), Qt::ShiftModifier);
    EXPECT_EQ(pane.widget.SelectedText(), "\n" + second + "\n");
    PressKey(&pane.widget, Qt::Key_Left, QString(), Qt::ShiftModifier);
    EXPECT_EQ(pane.widget.SelectedText(), "\n" + second);
    PressKey(&pane.widget, Qt::Key_C, "c", Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "\n" + second);

    PressKey(&pane.widget, Qt::Key_A, "a", Qt::ControlModifier);
    EXPECT_EQ(pane.widget.SelectedText(), pane.widget.ShownText());
    EXPECT_EQ(pane.widget.SelectedText(), "first\n" + second + QString::fromUtf16(u"\nthird \u00E9\n"));
}

// Lets the widget paint and settle what painting taught it (its width).
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A left press and drag through the viewport, as the window system sends it.
void Drag(QWidget* viewport, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

TEST(PaneWidget, MouseSelectsFromALinePartlyScrolledOutOfView)
{
    ShownPane pane;
    std::string text;
    for (int line = 0; line < 50; ++line)
        text += "line " + std::to_string(line) + " " + std::string(300, static_cast<char>('a' + line % 26)) + " end\r\n";
    pane.Add(text);
    pane.Push();
    Settle();
    QWidget* viewport = pane.widget.viewport();
    const int lineHeight = QFontMetrics(pane.widget.font()).lineSpacing();

    // Scrolled right and down: the start of each line in view is hidden.
    pane.widget.verticalScrollBar()->setValue(10);
    pane.widget.horizontalScrollBar()->setValue(200);
    ASSERT_EQ(pane.widget.horizontalScrollBar()->value(), 200);
    Settle();
    const int firstRow = static_cast<int>(pane.widget.FirstVisibleRow());
    ASSERT_EQ(firstRow, 10);
    Drag(viewport, QPoint(30, 4 + lineHeight / 2), QPoint(30, 4 + lineHeight + lineHeight / 2));
    const QString selected = pane.widget.SelectedText();
    const QString row = pane.widget.RowText(firstRow);
    const QString next = pane.widget.RowText(firstRow + 1);
    // From inside the hidden part's end to the same column a line below.
    ASSERT_TRUE(selected.contains(u'\n'));
    const QString head = selected.section(u'\n', 0, 0);
    const QString tail = selected.section(u'\n', 1);
    EXPECT_TRUE(row.endsWith(head));
    EXPECT_GT(head.size(), 0);
    EXPECT_LT(head.size(), row.size() - 20);
    EXPECT_TRUE(next.startsWith(tail));
    EXPECT_GT(tail.size(), 0);

    // A press on the line cut by the bottom edge, dragged below the view:
    // the view follows and the selection runs into the lines beyond it.
    pane.widget.horizontalScrollBar()->setValue(0);
    const int bottom = viewport->height() - 2;
    Drag(viewport, QPoint(10, bottom), QPoint(10, viewport->height() + 20));
    EXPECT_GT(pane.widget.FirstVisibleRow(), 10);
    EXPECT_TRUE(pane.widget.SelectedText().contains(u'\n'));
}

TEST(PaneWidget, FindStepsForwardsAndBackwardsAndWrapsAround)
{
    ShownPane pane;
    std::string text;
    for (int line = 0; line < 100; ++line)
        text += line == 20 || line == 50 ? "a Needle here\r\n"
                : line == 80             ? "a needle there\r\n"
                                         : "nothing " + std::to_string(line) + "\r\n";
    pane.Add(text);
    pane.Push();
    CPaneFindBar* bar = pane.widget.FindBar();
    pane.widget.OpenFind();
    ASSERT_TRUE(bar->isVisible());
    bar->SetText("needle");

    // The row of the match selected, which must also be in view.
    const auto selectedRow = [&] {
        const CPaneWidget::Place start = pane.widget.SelectionStart();
        EXPECT_EQ(start.column, 2);
        EXPECT_EQ(pane.widget.SelectedText().size(), 6);
        const std::int64_t first = pane.widget.FirstVisibleRow();
        EXPECT_TRUE(first <= start.row && start.row < first + 8) << first << " " << start.row;
        return start.row;
    };
    const std::int64_t forwards[] = {20, 50, 80, 20};
    for (const std::int64_t row : forwards) {
        ASSERT_TRUE(pane.widget.FindNext(true));
        EXPECT_EQ(pane.widget.SelectedText().toLower(), "needle");
        EXPECT_EQ(selectedRow(), row);
    }
    const std::int64_t backwards[] = {80, 50, 20, 80};
    for (const std::int64_t row : backwards) {
        ASSERT_TRUE(pane.widget.FindNext(false));
        EXPECT_EQ(selectedRow(), row);
    }
    // Match case: only the one small needle, found again and again.
    bar->SetMatchCase(true);
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(pane.widget.FindNext(true));
        EXPECT_EQ(pane.widget.SelectedText(), "needle");
        EXPECT_EQ(selectedRow(), 80);
    }
    bar->SetText("NEEDLE");
    EXPECT_FALSE(pane.widget.FindNext(true));

    // Keys: F3 and Shift+F3 in the pane, Enter in the bar's text field.
    bar->SetMatchCase(false);
    bar->SetText("needle");
    pane.widget.Select(0, 0, 0, 0);
    PressKey(&pane.widget, Qt::Key_F3);
    EXPECT_EQ(selectedRow(), 20);
    PressKey(&pane.widget, Qt::Key_F3, QString(), Qt::ShiftModifier);
    EXPECT_EQ(selectedRow(), 80);
    PressKey(bar->TextField(), Qt::Key_Return, "\r");
    EXPECT_EQ(selectedRow(), 20);
    PressKey(bar->TextField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    PressKey(&pane.widget, Qt::Key_F, "f", Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
}

TEST(PaneWidget, FindMeetsWhatIsShownNotTheLineBreaks)
{
    ShownPane pane;
    pane.Add(std::string("x\r\nlone\ry\r\nnul\0z\n", 17));
    pane.Push();
    pane.widget.OpenFind();
    // A lone CR shows as ␍ and is found as one; the CR of CR LF is a line break.
    pane.widget.FindBar()->SetText(QString::fromUtf16(u"\u240D"));
    ASSERT_TRUE(pane.widget.FindNext(true));
    EXPECT_EQ(pane.widget.SelectedText(), QString::fromUtf16(u"\u240D"));
    ASSERT_TRUE(pane.widget.FindNext(true));  // the same one again: the only one
    EXPECT_EQ(pane.widget.RowText(1), QString::fromUtf16(u"lone\u240Dy"));
    pane.widget.FindBar()->SetText(QString::fromUtf16(u"l\u2400Z"));
    ASSERT_TRUE(pane.widget.FindNext(false));
    EXPECT_EQ(pane.widget.SelectedText(), QString::fromUtf16(u"l\u2400z"));
    pane.widget.FindBar()->SetText(QString::fromUtf16(u"x\u240D"));
    EXPECT_FALSE(pane.widget.FindNext(true));
}

TEST(PaneWidget, FindReachesTheOldestLineOfALongPaneAndScrollsThere)
{
    ShownPane pane;
    pane.Add("the oldest line\r\n");
    std::string text;
    for (int line = 0; line < 200000; ++line)
        text += "Read: 86 137 2 \r\n";
    pane.Add(text);
    pane.Push();
    pane.widget.OpenFind();
    pane.widget.FindBar()->SetText("OLDEST");
    ASSERT_TRUE(pane.widget.FindNext(true));
    EXPECT_EQ(pane.widget.SelectedText(), "oldest");
    const std::int64_t first = pane.widget.FirstVisibleRow();
    EXPECT_LE(first, 200000);
    EXPECT_GT(first + 10, 200000);
}

TEST(PaneWidget, AMatchStaysInViewWhileTextArrivesAndTheBarCountsTheMatches)
{
    ShownPane pane;
    std::string text;
    for (int line = 0; line < 300; ++line)
        text += line % 100 == 50 ? "a needle here\r\n" : "nothing " + std::to_string(line) + "\r\n";
    pane.Add(text);
    pane.Push();
    CPaneFindBar* bar = pane.widget.FindBar();
    pane.widget.OpenFind();
    bar->SetText("needle");
    EXPECT_EQ(bar->CountText(), QStringLiteral("3 matches"));
    ASSERT_TRUE(pane.widget.FindNext(true));
    ASSERT_TRUE(pane.widget.FindNext(true));
    EXPECT_EQ(bar->CountText(), QStringLiteral("2 of 3 matches"));
    // Screen readers hear the count with the text field.
    EXPECT_EQ(bar->TextField()->accessibleDescription(), QStringLiteral("2 of 3 matches"));
    const std::int64_t matchRow = pane.widget.SelectionStart().row;
    const std::int64_t inView = matchRow - pane.widget.FirstVisibleRow();
    ASSERT_EQ(matchRow, 150);

    // Seven new lines above, one with a match: the view moves down with it.
    pane.Add("new 1\r\nnew 2\r\nneedle new\r\nnew 4\r\nnew 5\r\nnew 6\r\nnew 7\r\n");
    ASSERT_TRUE(pane.Push());
    EXPECT_EQ(pane.widget.SelectionStart().row, matchRow + 7);
    EXPECT_EQ(pane.widget.SelectionStart().row - pane.widget.FirstVisibleRow(), inView);
    EXPECT_EQ(pane.widget.SelectedText(), QStringLiteral("needle"));
    EXPECT_EQ(bar->CountText(), QStringLiteral("3 of 4 matches"));

    // With the bar closed the pane shows its newest text as before.
    PressKey(bar->TextField(), Qt::Key_Escape);
    pane.Add("newer\r\n");
    ASSERT_TRUE(pane.Push());
    EXPECT_EQ(pane.widget.FirstVisibleRow(), 0);
}

TEST(PaneWidget, SaveWritesTheWholeTextByteForByte)
{
    ShownPane pane;
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    pane.Add(all + "\r\n");
    pane.Add("lone\rCR\r\n");
    pane.Push();
    pane.Add("held but not yet pushed\r\n");
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath("pane.txt");
    QString error;
    ASSERT_TRUE(pane.widget.SaveTo(path, &error)) << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray back = saved.readAll();
    EXPECT_TRUE(back.toStdString() == pane.Bytes());

    EXPECT_FALSE(pane.widget.SaveTo(directory.filePath("no/such/directory/pane.txt"), &error));
    EXPECT_FALSE(error.isEmpty());

    // Offered on the pane's context menu.
    std::unique_ptr<QMenu> menu(pane.widget.MakeContextMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_TRUE(items.contains(QString::fromUtf16(u"Save pane as\u2026"))) << items.join(", ").toStdString();
}

TEST(PaneWidget, SelectionAtTheEndSurvivesTheCutOfItsLines)
{
    ShownPane pane({10, MAX_PANE_BYTES});
    for (int line = 0; line < 10; ++line)
        pane.Add("line " + std::to_string(line) + "\r\n");
    pane.Push();
    // From inside line 2 to the end: "ne 2\nline 1\nline 0\n".
    pane.widget.Select(7, 2, 10, 0);
    EXPECT_EQ(pane.widget.SelectedText(), "ne 2\nline 1\nline 0\n");

    // Two new lines: the pane cuts lines 0 and 1 while the selection stands there.
    pane.Add("line 10\r\nline 11\r\n");
    EXPECT_EQ(pane.widget.SelectedText(), "ne 2\n");
    pane.Push();
    EXPECT_EQ(pane.widget.SelectedText(), "ne 2\n");
    EXPECT_EQ(pane.widget.RowCount(), 11);
    EXPECT_FALSE(pane.widget.grab().isNull());
    pane.widget.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "ne 2\n");

    // Cut altogether: nothing is left selected.
    pane.Add("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n");
    pane.Push();
    EXPECT_FALSE(pane.widget.HasSelection());
}

TEST(PaneWidget, TheCommentsPaneWrapsAndHasNoScrollBarsInTheWindow)
{
    guitest::Console console;
    CPaneWidget* comments = console.Pane(IDC_COMMENTS);
    EXPECT_TRUE(comments->IsWrapping());
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddComment(CString(std::string(2000, 'w') + "\r\n")); return 0; });
    console.Tick();
    EXPECT_EQ(comments->RowCount(), 2);
    EXPECT_EQ(comments->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(comments->grab().isNull());
}

TEST(PaneWidget, FindInTheWindowHighlightsTheMatches)
{
    guitest::Console console;
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        for (int report = 0; report < 400; ++report) {
            CString line;
            line.Format("Values Reported:%d 0 226 3 1 1 210 7 2 2 131 11 3 \r\n", report % 256);
            c.AddMessage(line);
            c.AddMessage("Read: 136 86 7 \r\n");
            line.Format("Values  Seq-nr: %d\r\n   0:994 (1) 1:2983 (2) 2:5006 (3)\r\n", report % 256);
            c.AddComResp(line);
        }
        c.AddMessage("Response Success:\"Hello\" (VelmoraSim 1.0)\r\n");
        return 0;
    });
    console.Tick();
    CPaneWidget* messages = console.Pane(IDC_MESSAGES);
    messages->setFocus();
    PressKey(messages, Qt::Key_F, "f", Qt::ControlModifier);
    ASSERT_TRUE(messages->FindBar()->isVisible());
    guitest::TypeText(messages->FindBar()->TextField(), "read");
    PressKey(messages->FindBar()->TextField(), Qt::Key_Return, "\r");
    EXPECT_EQ(messages->SelectedText(), "Read");
    EXPECT_FALSE(console.window.HasEnded());  // Enter in the find bar is not the dialog's

    const QImage picture = console.window.grab().toImage();
    // The other matches in view stand out in the highlight colour.
    const QRect area(messages->viewport()->mapTo(&console.window, QPoint(0, 0)), messages->viewport()->size());
    int highlighted = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.pixelColor(x, y) == QColor(255, 226, 100))
                ++highlighted;
    EXPECT_GT(highlighted, 100);
    const char* wanted = std::getenv("VELMORA_PANE_SCREENSHOT");
    if (wanted && *wanted) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(wanted), "PNG"));
    }
}

}  // namespace
