// What a screen reader finds in the console window, walked through Qt's
// accessibility tree from the window down: every box named after what it
// holds, the column headings named, and the three panes with a text
// interface giving the whole text and the lines in view as their value;
// Escape closes a window beside the console and leaves the console.
#include <QAccessible>
#include <QAccessibleInterface>

#include <functional>
#include <map>

#include "gui_test_support.h"
#include "dialog/ControlIds.h"
#include "view/LineHealthWindow.h"

namespace {

using guitest::Console;
using guitest::PressKey;
using guitest::WaitUntil;

// Every interface under root by its name, and by the widget it stands for.
struct Tree {
    // The walk fills this with emplace, so when two interfaces share a name the first one met
    // stays and later ones are dropped. Looking up a name therefore gives the outermost or
    // earliest holder, and a duplicate goes unreported. The pointers belong to Qt, so a Tree must
    // not be used after its console is gone.
    std::map<QString, QAccessibleInterface*> byName;
    // Interfaces that stand for no QObject share the null key, where the first one stays.
    std::map<QObject*, QAccessibleInterface*> byObject;
};

// Depth-first, a parent before its children: each child is entered in both maps and then walked
// itself. The root is not entered. It returns void because the ASSERT macros need that, and a
// failed ASSERT leaves the current call only, so the callers carry on with their remaining
// siblings.
void Walk(QAccessibleInterface* node, Tree& tree, int depth = 0)
{
    // Bounds the recursion should the tree loop back on itself: depths 0 to 15 are walked, and a
    // call at depth 16 fails the test.
    ASSERT_LT(depth, 16);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child == nullptr)
            continue;
        if (!child->text(QAccessible::Name).isEmpty())
            tree.byName.emplace(child->text(QAccessible::Name), child);
        tree.byObject.emplace(child->object(), child);
        Walk(child, tree, depth + 1);
    }
}

// Takes one walk of the tree, then looks each expected name up in it and compares the object
// behind the interface with the widget that has the control id. A right name on the wrong widget
// therefore fails too.
TEST(AccessibilityTest, EveryBoxIsNamedAfterWhatItHoldsAndTheHeadingsAreNamed)
{
    Console console;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&console.window);
    ASSERT_NE(root, nullptr);
    Tree tree;
    Walk(root, tree);

    const auto expectNamed = [&](int id, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        // Guards the operator[] below, which would insert a null interface for an unknown name and
        // then dereference it. The ASSERT returns from the lambda alone, so the remaining names
        // are still checked.
        ASSERT_TRUE(tree.byName.count(name)) << "no control is named so";
        EXPECT_EQ(tree.byName[name]->object(), console.window.Control(id));
    };
    const char* digits = "0123456789ABCDEF";
    for (int channel = 0; channel < 16; ++channel) {
        // The digit is the channel in hexadecimal: channel 10 picks 'A' and expects "Read A/D-A".
        expectNamed(READING_IDS[channel], QStringLiteral("Read A/D-%1").arg(QChar(digits[channel])));
        expectNamed(DEVIATION_IDS[channel], QStringLiteral("Stdev A/D-%1").arg(QChar(digits[channel])));
    }
    const std::pair<int, const char*> named[] = {
        {IDC_PORT, "Com Port"}, {IDC_CMD, "Cmd"},           {IDC_PR1, "pr-1"},          {IDC_PR2, "pr-2"},
        {IDC_PR3, "pr-3"},      {IDC_NUMPR, "#pr"},         {IDC_MESSAGES, "Messages"}, {IDC_COMRESP, "Com/Resp"},
        {IDC_COMMENTS, "Comments"}, {IDC_SETUP_ARG, "Setup parameter"}, {IDC_RATE_ARG2, "Rate parameter 2"},
        {IDC_CONNECT, "Connect"},
    };
    for (const auto& [id, name] : named)
        expectNamed(id, QString::fromLatin1(name));

    // Every edit box and pane has a name.
    for (QWidget* control : console.window.Controls())
        if (control->property("controlKind").toString() != "L" && control->focusPolicy() != Qt::NoFocus) {
            // Checked before the lookup, since operator[] would add a null entry for a control the
            // walk did not reach.
            ASSERT_TRUE(tree.byObject.count(control));
            EXPECT_FALSE(tree.byObject[control]->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
        }

    for (const char* heading : {"Column headings: A/D-0 A/D-1 A/D-2 A/D-3 A/D-4 A/D-5 A/D-6 A/D-7",
                                "Column headings: A/D-8 A/D-9 A/D-A A/D-B A/D-C A/D-D A/D-E A/D-F",
                                "Column headings: Cmd: pr-1 pr-2 pr-3 #pr:"})
        EXPECT_TRUE(tree.byName.count(QString::fromLatin1(heading))) << heading;
}

// Adds text under the dialog lock, lets a tick bring it to the panes, then compares the
// accessibility interface with the pane's own answers.
TEST(AccessibilityTest, ThePanesGiveTheirWholeTextAndTheLinesInView)
{
    Console console;
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        for (int line = 0; line < 200; ++line)
            c.AddMessage(CString("line ") + CString(std::to_string(line).c_str()) + CString("\r\n"));
        c.AddComment("a comment\r\n");
        return 0;
    });
    console.Tick();

    for (const int id : {IDC_MESSAGES, IDC_COMRESP, IDC_COMMENTS}) {
        SCOPED_TRACE(id);
        CPaneWidget* pane = console.Pane(id);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(pane);
        ASSERT_NE(node, nullptr);
        QAccessibleTextInterface* text = node->textInterface();
        ASSERT_NE(text, nullptr);
        const QString whole = pane->ShownText();
        EXPECT_EQ(text->characterCount(), whole.size());
        EXPECT_EQ(text->text(0, text->characterCount()), whole);
        // The value holds the visible lines alone, while the text interface above covers the whole
        // text.
        EXPECT_EQ(node->text(QAccessible::Value), pane->VisibleText());
    }

    // Messages: the newest line first; the view holds some of the 200 lines.
    CPaneWidget* messages = console.Pane(IDC_MESSAGES);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(messages);
    QAccessibleTextInterface* text = node->textInterface();
    EXPECT_EQ(text->text(0, 8), "line 199");
    const QString inView = node->text(QAccessible::Value);
    EXPECT_TRUE(inView.startsWith("line 199\nline 198\n")) << inView.toStdString();
    EXPECT_FALSE(inView.contains("line 0\n")) << "more lines than the view holds";

    // The selection as offsets, both ways.
    text->setSelection(0, 5, 8);
    EXPECT_EQ(messages->SelectedText(), "199");
    // Starting at -1 makes a call that leaves them unset fail the comparison.
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(5, 8));
    EXPECT_EQ(text->selectionCount(), 1);
    // The line break counts as one character here although the message was added with "\r\n", so
    // the second line starts at 9.
    const int secondLine = static_cast<int>(QString("line 199\n").size());
    text->setSelection(0, secondLine, secondLine + 8);
    EXPECT_EQ(messages->SelectedText(), "line 198");

    // New text: the interface follows the next push.
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddMessage("newest\r\n"); return 0; });
    console.Tick();
    // Read through the interface fetched before the new message, so it must follow the pane rather
    // than hold an earlier text.
    EXPECT_EQ(text->text(0, 6), "newest");
    EXPECT_EQ(text->characterCount(), messages->ShownText().size());
}

TEST(AccessibilityTest, ThePanesCharactersInViewHaveRectanglesAndPointsHaveOffsets)
{
    Console console;
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        for (int line = 0; line < 200; ++line)
            c.AddMessage(CString("line ") + CString(std::to_string(line).c_str()) + CString("\r\n"));
        return 0;
    });
    console.Tick();
    CPaneWidget* messages = console.Pane(IDC_MESSAGES);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(messages);
    QAccessibleTextInterface* text = node->textInterface();
    ASSERT_NE(text, nullptr);
    // Character rectangles are in screen coordinates, so the viewport is mapped to the screen
    // before comparing.
    const QRect onScreen(messages->viewport()->mapToGlobal(QPoint(0, 0)), messages->viewport()->size());
    const int secondLine = static_cast<int>(QString("line 199\n").size());

    // "line 199" then "line 198": left to right on a line, the next line below.
    QRect previous;
    for (int offset = 0; offset < 8; ++offset) {
        const QRect rect = text->characterRect(offset);
        ASSERT_FALSE(rect.isEmpty()) << offset;
        EXPECT_TRUE(onScreen.contains(rect)) << offset;
        if (offset > 0) {
            // QRect::right() is left + width - 1: a character at 10 and 7 wide has right 16, and
            // its neighbour starts at 17. The check tolerates an overlap of one pixel.
            EXPECT_GE(rect.left(), previous.right()) << offset;
            EXPECT_EQ(rect.top(), previous.top()) << offset;
        }
        previous = rect;
        // A point in the character's left part is its offset.
        EXPECT_EQ(text->offsetAtPoint(QPoint(rect.left() + rect.width() / 4, rect.center().y())), offset);
    }
    const QRect below = text->characterRect(secondLine);
    EXPECT_EQ(below.left(), text->characterRect(0).left());
    // Allows the same one pixel: a line at top 0 and 16 high has bottom 15, so the next may start
    // at 15 or lower down.
    EXPECT_GT(below.top(), text->characterRect(0).bottom() - 1);
    EXPECT_EQ(text->offsetAtPoint(QPoint(below.left() + 1, below.center().y())), secondLine);

    // The oldest line is out of view: no rectangle, until the reader scrolls there.
    const int oldest = text->characterCount() - static_cast<int>(QString("line 0\n").size());
    ASSERT_EQ(text->text(oldest, oldest + 6), "line 0");
    EXPECT_TRUE(text->characterRect(oldest).isEmpty());
    EXPECT_EQ(text->offsetAtPoint(onScreen.bottomRight() + QPoint(50, 50)), -1) << "off the pane";
    text->scrollToSubstring(oldest, oldest + 6);
    const QRect scrolled = text->characterRect(oldest);
    ASSERT_FALSE(scrolled.isEmpty());
    EXPECT_TRUE(onScreen.contains(scrolled));
    EXPECT_EQ(text->offsetAtPoint(QPoint(scrolled.left() + 1, scrolled.center().y())), oldest);
}

TEST(AccessibilityTest, EscapeClosesAWindowBesideTheConsoleAndNotTheConsole)
{
    Console console;
    CLineHealthWindow* health = console.window.ShowLineHealth();
    ASSERT_TRUE(WaitUntil([&] { return health->isVisible(); }));
    QApplication::setActiveWindow(health);
    // Sent straight to the health window, press and release, as a real key stroke would arrive.
    // sendEvent does not take ownership, so the events can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(health, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(health, &release);
    EXPECT_TRUE(WaitUntil([&] { return !health->isVisible(); }));
    EXPECT_FALSE(console.window.HasEnded());
    EXPECT_TRUE(console.window.isVisible());
}

}  // namespace
