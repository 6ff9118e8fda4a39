// The console window's layout: every control of dialog template 102 with its
// ID, kind, text, place in the tab order and rectangle, read back from the
// window; the dialog-unit conversion; the column headers over their columns;
// the window's size, caption and frame; and the about box's layout.
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>

#include <set>
#include <vector>

#include "view/AboutDlg.h"
#include "view/ClientFrame.h"
#include "dialog/ClientTemplate.h"
#include "dialog/ControlIds.h"
#include "view/HeaderSpacing.h"
#include "gui_test_support.h"

namespace {

using guitest::Console;

// The template as its rows are written down: a row of several boxes lists
// their IDs and x positions in the same order, on one y.
struct Row {
    // In template order, which is not always left to right: IDC_READ3 closes its row although its
    // box stands fourth.
    std::vector<int> ids;
    // 'B' is a push button, 'E' an edit box, 'P' a pane with both scroll bars, 'C' a wrapping pane
    // without any, and 'L' a label.
    char kind;
    // Compared for buttons and labels only; the rows of the other kinds leave it empty.
    const char* text;
    // Needs one entry for each ID, since ExpandedRows() reads both lists with the same index.
    std::vector<int> xs;
    // In dialog units, like xs. The test converts them with the window's own base units, so the
    // table holds whatever size the font has.
    int y, width, height;
};

// clang-format off
const std::vector<Row> kRows = {
    {{IDC_CONNECT}, 'B', "Connect", {88}, 367, 50, 13},
    {{IDC_DISCONNECT}, 'B', "Disconnect", {145}, 367, 50, 13},
    {{IDC_EXIT}, 'B', "Exit", {493}, 367, 50, 13},
    {{IDC_PORT}, 'E', "", {40}, 366, 40, 14},
    {{ID_NONE}, 'L', "Com Port:", {7}, 326, 33, 8},
    {{IDC_MESSAGES}, 'P', "", {269}, 20, 274, 99},
    {{ID_NONE}, 'L', "Com/Resp:", {7}, 7, 36, 8},
    {{IDC_RESET}, 'B', "Reset", {173}, 7, 29, 11},
    {{IDC_CLEAR}, 'B', "Clear", {131}, 7, 29, 11},
    {{IDC_COMRESP}, 'P', "", {7}, 20, 257, 99},
    {{ID_NONE}, 'L', "Messages:", {269}, 7, 35, 8},
    {{IDC_READ0, IDC_READ1, IDC_READ2, IDC_READ4, IDC_READ5, IDC_READ6, IDC_READ7, IDC_READ3}, 'E', "", {226, 266, 306, 386, 426, 466, 506, 346}, 136, 37, 13},
    {{ID_NONE}, 'L', "A/D-0            A/D-1           A/D-2          A/D-3           A/D-4           A/D-5          A/D-6           A/D-7", {229}, 125, 314, 8},
    {{IDC_COMMENTS}, 'C', "", {7}, 132, 192, 180},
    {{ID_NONE}, 'L', "Comments:", {7}, 124, 37, 8},
    {{IDC_CMD}, 'E', "", {228}, 231, 20, 13},
    {{IDC_PR1}, 'E', "", {252}, 231, 26, 13},
    {{IDC_PR2}, 'E', "", {282}, 231, 26, 13},
    {{IDC_PR3}, 'E', "", {312}, 231, 26, 13},
    {{ID_NONE}, 'L', "Cmd:      pr-1       pr-2       pr-3        #pr:", {228}, 222, 128, 8},
    {{IDC_SEND_GENERAL}, 'B', "Send General CMD", {374}, 231, 63, 13},
    {{IDC_NUMPR}, 'E', "", {342}, 231, 26, 13},
    {{IDC_SETUP_ARG}, 'E', "", {251}, 276, 26, 13},
    {{IDC_SEND_SETUP}, 'B', "Send Setup CMD", {282}, 276, 63, 13},
    {{ID_NONE}, 'L', "S", {237}, 278, 8, 8},
    {{IDC_SEND_TRIGGER}, 'B', "Send Trigger CMD", {251}, 262, 63, 13},
    {{ID_NONE}, 'L', "T", {237}, 265, 8, 8},
    {{IDC_SEND_HELLO}, 'B', "Send Hello CMD", {251}, 249, 63, 13},
    {{ID_NONE}, 'L', "H", {237}, 251, 8, 8},
    {{IDC_GETRDG_ARG}, 'E', "", {251}, 291, 26, 13},
    {{IDC_SEND_GETRDG}, 'B', "Send GetRdg CMD", {282}, 291, 63, 13},
    {{ID_NONE}, 'L', "A", {237}, 294, 8, 8},
    {{IDC_SINGLE_ARG}, 'E', "", {251}, 307, 26, 13},
    {{IDC_SEND_SINGLE}, 'B', "Send Single CMD", {282}, 307, 63, 13},
    {{ID_NONE}, 'L', "1", {237}, 310, 8, 8},
    {{IDC_CNTNS_ARG}, 'E', "", {251}, 322, 26, 13},
    {{IDC_SEND_CNTNS}, 'B', "Send Cntns CMD", {282}, 322, 63, 13},
    {{ID_NONE}, 'L', "9", {237}, 324, 8, 8},
    {{IDC_CONV_ARG1}, 'E', "", {251}, 337, 26, 13},
    {{IDC_SEND_CONV}, 'B', "Send #Conv CMD", {315}, 337, 63, 13},
    {{ID_NONE}, 'L', "N", {237}, 339, 8, 8},
    {{IDC_CONV_ARG2}, 'E', "", {282}, 337, 26, 13},
    {{IDC_RATE_ARG1}, 'E', "", {251}, 353, 26, 13},
    {{IDC_SEND_RATE}, 'B', "Send Rate CMD", {315}, 351, 63, 13},
    {{ID_NONE}, 'L', "R", {237}, 354, 8, 8},
    {{IDC_RATE_ARG2}, 'E', "", {282}, 353, 26, 13},
    {{IDC_SEND_PERID}, 'B', "Send Perid CMD", {315}, 366, 63, 13},
    {{ID_NONE}, 'L', "P", {237}, 369, 8, 8},
    {{IDC_PERIOD_ARG2}, 'E', "", {282}, 367, 26, 13},
    {{IDC_PERIOD_ARG1}, 'E', "", {251}, 367, 26, 13},
    {{IDC_STDEV0, IDC_STDEV1, IDC_STDEV2, IDC_STDEV3, IDC_STDEV4, IDC_STDEV5}, 'E', "", {225, 265, 305, 345, 385, 425}, 153, 37, 13},
    {{ID_NONE}, 'L', "Stdev:", {201}, 154, 22, 8},
    {{ID_NONE}, 'L', "Read:", {201}, 138, 20, 8},
    {{IDC_STDEV6, IDC_STDEV7}, 'E', "", {465, 505}, 153, 37, 13},
    {{IDC_READ8, IDC_READ9, IDC_READ10, IDC_READ12, IDC_READ13, IDC_READ14, IDC_READ15, IDC_READ11}, 'E', "", {226, 266, 306, 386, 426, 466, 506, 346}, 182, 37, 13},
    {{ID_NONE}, 'L', "A/D-8            A/D-9           A/D-A          A/D-B           A/D-C           A/D-D          A/D-E           A/D-F", {229}, 171, 314, 8},
    {{IDC_STDEV8, IDC_STDEV9, IDC_STDEV10, IDC_STDEV11, IDC_STDEV12, IDC_STDEV13}, 'E', "", {225, 265, 305, 345, 385, 425}, 199, 37, 13},
    {{ID_NONE}, 'L', "Stdev:", {201}, 200, 22, 8},
    {{ID_NONE}, 'L', "Read:", {201}, 184, 20, 8},
    {{IDC_STDEV14, IDC_STDEV15}, 'E', "", {465, 505}, 199, 37, 13},
};
// clang-format on

struct Expected {
    int id;
    char kind;
    QString text;
    int x, y, width, height;
};

// Flattens the rows into one entry per control, in the order the window must hold them. The row of
// IDC_READ0, for example, becomes eight entries that share y 136, width 37 and height 13 and
// differ in ID and x.
std::vector<Expected> ExpandedRows()
{
    std::vector<Expected> controls;
    for (const Row& row : kRows)
        for (std::size_t i = 0; i < row.ids.size(); ++i)
            controls.push_back({row.ids[i], row.kind, QString::fromLatin1(row.text), row.xs[i], row.y,
                                row.width, row.height});
    return controls;
}

QString TextOf(QWidget* widget)
{
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    // Panes end up here. The empty string makes the fit test below pass over them, as a pane
    // scrolls or wraps its text.
    return QString();
}

class LayoutTest : public ::testing::Test {
protected:
    Console console;
};

TEST_F(LayoutTest, EveryControlHasItsIdKindTextAndRectangleInTemplateOrder)
{
    const std::vector<Expected> expected = ExpandedRows();
    // 15 buttons, 48 edit boxes, 3 panes and 20 labels. This and the size check after it also keep
    // controls[i] within range in the loop.
    ASSERT_EQ(expected.size(), 86u);
    const std::vector<QWidget*>& controls = console.window.Controls();
    ASSERT_EQ(controls.size(), expected.size());
    const DialogBaseUnits& units = console.window.BaseUnits();

    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& want = expected[i];
        QWidget* widget = controls[i];
        // Names the control in every failure of this round; the ID alone would not do, as the
        // labels share ID_NONE.
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << want.id);
        EXPECT_EQ(widget->property("controlId").toInt(), want.id);
        // ID_NONE is shared by all labels, so a lookup by it could not single one out.
        if (want.id != ID_NONE) {
            EXPECT_EQ(console.window.Control(want.id), widget);
        }
        // Position and size are converted separately, each with its own rounding. Converting the
        // right and bottom edges and subtracting could differ by a pixel.
        EXPECT_EQ(widget->geometry(), QRect(units.ToPixelsX(want.x), units.ToPixelsY(want.y),
                                            units.ToPixelsX(want.width), units.ToPixelsY(want.height)));
        switch (want.kind) {
        case 'B': {
            auto* button = qobject_cast<QPushButton*>(widget);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), want.text);
            // Qt lets Enter press an auto-default or default button of a dialog. With both off,
            // Enter in an edit box can't set off a command through one of these buttons.
            EXPECT_FALSE(button->autoDefault());
            EXPECT_FALSE(button->isDefault());
            break;
        }
        case 'E': {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            ASSERT_NE(edit, nullptr);
            // This holds for the reading and deviation boxes too, although the console fills them.
            EXPECT_FALSE(edit->isReadOnly());
            break;
        }
        case 'P':
        case 'C': {
            auto* pane = qobject_cast<CPaneWidget*>(widget);
            ASSERT_NE(pane, nullptr);
            // The two kinds of pane are opposites: 'P' keeps long lines whole and always shows
            // both scroll bars, while 'C' wraps and never shows one.
            const bool scrolls = want.kind == 'P';
            EXPECT_EQ(pane->IsWrapping(), !scrolls);
            const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
            EXPECT_EQ(pane->verticalScrollBarPolicy(), policy);
            EXPECT_EQ(pane->horizontalScrollBarPolicy(), policy);
            break;
        }
        case 'L': {
            auto* label = qobject_cast<QLabel*>(widget);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), want.text);
            // Rich text would collapse runs of blanks, and the column headings rely on those runs
            // to stand over their boxes.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
            break;
        }
        default:
            FAIL() << "unknown kind";
        }
    }
}

TEST_F(LayoutTest, DefaultsShowAfterStartUp)
{
    EXPECT_EQ(console.Edit(IDC_PORT)->text(), "9");
    for (const int id : READING_IDS)
        EXPECT_EQ(console.Edit(id)->text(), "32768") << id;
    for (const int id : DEVIATION_IDS)
        EXPECT_EQ(console.Edit(id)->text(), "0") << id;
    // With the port and the 32 channel boxes, these fifteen make up all 48 edit boxes.
    for (const int id : {IDC_CMD, IDC_PR1, IDC_PR2, IDC_PR3, IDC_NUMPR, IDC_SETUP_ARG, IDC_GETRDG_ARG, IDC_SINGLE_ARG, IDC_CNTNS_ARG, IDC_CONV_ARG1, IDC_CONV_ARG2, IDC_RATE_ARG1, IDC_RATE_ARG2, IDC_PERIOD_ARG2, IDC_PERIOD_ARG1})
        EXPECT_EQ(console.Edit(id)->text(), "") << id;
    for (const int id : {IDC_MESSAGES, IDC_COMRESP, IDC_COMMENTS})
        EXPECT_TRUE(console.Pane(id)->ShownText().isEmpty()) << id;
}

TEST_F(LayoutTest, TabOrderFollowsTheTemplate)
{
    // Filled in the order of Controls(), which the first test ties to the template, so it serves
    // as the expected tab order.
    std::vector<QWidget*> focusable;
    for (QWidget* control : console.window.Controls())
        if (control->focusPolicy() & Qt::TabFocus)
            focusable.push_back(control);
    // Also ensures that the list isn't empty before front() is called on it below.
    ASSERT_EQ(focusable.size(), 86u - 20u);  // all but the 20 labels

    // Walk the window's focus chain and keep the controls in the order met.
    const std::set<QWidget*> wanted(focusable.begin(), focusable.end());
    std::vector<QWidget*> chain;
    // The focus chain is a ring, so the walk may begin at any member. Beginning at the first
    // expected control makes both lists start alike.
    QWidget* at = focusable.front();
    do {
        // The chain also runs through widgets that are no template controls, such as the window
        // itself; those are skipped.
        if (wanted.count(at) && (chain.empty() || chain.back() != at))
            chain.push_back(at);
        // The step comes before the loop's test, because the walk starts on the very widget that
        // ends it. The limit on chain.size() stops a walk that collects more controls than
        // expected, and the comparison then fails.
        at = at->nextInFocusChain();
    } while (at != focusable.front() && chain.size() <= focusable.size());
    EXPECT_EQ(chain, focusable);
}

TEST_F(LayoutTest, WindowIsFixedSizeWithCaptionAndNoMinimiseOrMaximiseBox)
{
    CClientWindow& window = console.window;
    const DialogBaseUnits& units = window.BaseUnits();
    EXPECT_EQ(window.windowTitle(), "VelmoraClient");
    // The dialog is its client area; the menu and status bars, when shown,
    // add their heights around it and nothing else.
    const QSize dialog(units.ToPixelsX(548), units.ToPixelsY(387));
    EXPECT_EQ(window.ClientArea()->size(), dialog);
    // The expected height has to fit both states of the frame, so the bars count only while they
    // are shown.
    const int bars = window.Frame()->IsShown()
                         ? window.Frame()->MenuBar()->height() + window.Frame()->StatusBar()->height()
                         : 0;
    EXPECT_EQ(window.size(), QSize(dialog.width(), dialog.height() + bars));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.property("programVersion").toString(), "1.0.0.1");
}

TEST(DialogUnitsTest, ConversionRoundsAsTheDialogManagerDoes)
{
    // Each case expects number * numerator / denominator, rounded to the nearest whole number.
    // Horizontal units convert with a denominator of 4 and vertical ones with 8, as in the first
    // two rows. The last row passes through 6000000000, which doesn't fit in 32 bits, so the
    // product needs a wider type.
    struct Case {
        int number, numerator, denominator, result;
    };
    const Case cases[] = {
        {548, 7, 4, 959},   // 959.0
        {387, 13, 8, 629},  // 628.875
        {3, 1, 2, 2},       // half rounds away from zero
        {-3, 1, 2, -2},
        {5, 6, 4, 8},       // 7.5
        {13, 14, 8, 23},    // 22.75
        {1, 1, 0, -1},      // no denominator
        {2000000000, 3, 4, 1500000000},  // no overflow in between
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << "*" << c.numerator << "/" << c.denominator;

    const QFont font = DialogFont();
    EXPECT_EQ(font.pointSize(), 8);
    const DialogBaseUnits units = BaseUnitsOf(font);
    EXPECT_EQ(units.charHeight, QFontMetrics(font).height());
    // A rounded average is off by at most half a pixel per letter, so over 52 letters the product
    // may miss the measured width by up to 26. For a width of 350 the average 6.73 rounds to 7,
    // and 7 * 52 = 364 is 14 away.
    const int alphabet = QFontMetrics(font).horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The rounded average of 52 letters.
    EXPECT_LE(std::abs(units.avgCharWidth * 52 - alphabet), 26);
}

// The runs of blanks between the words of a text.
std::vector<int> BlankRuns(const QString& text)
{
    // A run is stored when the next word begins, so blanks at the end of the text are not counted:
    // "a  b c " gives 2 and 1. Blanks before the first word would count as a run.
    std::vector<int> runs;
    int run = 0;
    for (const QChar c : text) {
        if (c == u' ') {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            // Reset so that the following letters of the same word don't store the run again.
            run = 0;
        }
    }
    return runs;
}

QLabel* LabelStartingWith(const CClientWindow& window, const QString& start)
{
    // Takes the first match in template order, so the start has to be distinctive: "Stdev:" would
    // fit two labels.
    for (QWidget* control : window.Controls())
        if (auto* label = qobject_cast<QLabel*>(control); label && label->text().startsWith(start))
            return label;
    return nullptr;
}

TEST_F(LayoutTest, HeaderWordsStandOverTheirColumns)
{
    struct Header {
        QString firstWord;
        // One entry fewer than there are words: eight headings have seven runs between them, and
        // the five of the command row have four.
        std::vector<int> runs;
        // Listed from left to right to match the words, unlike the template order, where the
        // fourth reading box comes last.
        std::vector<int> boxes;  // word by word
    };
    const Header headers[] = {
        {"A/D-0", {12, 11, 10, 11, 11, 10, 11}, {IDC_READ0, IDC_READ1, IDC_READ2, IDC_READ3, IDC_READ4, IDC_READ5, IDC_READ6, IDC_READ7}},
        {"A/D-8", {12, 11, 10, 11, 11, 10, 11}, {IDC_READ8, IDC_READ9, IDC_READ10, IDC_READ11, IDC_READ12, IDC_READ13, IDC_READ14, IDC_READ15}},
        {"Cmd:", {6, 7, 7, 8}, {IDC_CMD, IDC_PR1, IDC_PR2, IDC_PR3, IDC_NUMPR}},
    };
    for (const Header& header : headers) {
        QLabel* label = LabelStartingWith(console.window, header.firstWord);
        ASSERT_NE(label, nullptr) << header.firstWord.toStdString();
        // The blanks are checked exactly as the template has them, so the words must get over
        // their boxes by other means than a changed text.
        EXPECT_EQ(BlankRuns(label->text()), header.runs);

        // Gives where each word starts, measured from the label's left edge in the label's own
        // font.
        const std::vector<qreal> offsets = WordOffsets(label->font(), label->text());
        // Skipping the empty parts drops the runs of blanks, which leaves one entry per word, in
        // step with offsets.
        const QStringList words = label->text().split(u' ', Qt::SkipEmptyParts);
        // Guards the indexing below, where offsets and boxes are read with the same index.
        ASSERT_EQ(offsets.size(), header.boxes.size());
        const QFontMetricsF metrics(label->font());
        // Every word stands over its box: its middle over the box, and its start
        // not left of the box by more than a blank.
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const QRect box = console.window.Control(header.boxes[i])->geometry();
            // Label and box have the same parent, so their x positions can be compared directly.
            const qreal start = label->x() + offsets[i];
            const qreal middle = start + metrics.horizontalAdvance(words[static_cast<int>(i)]) / 2;
            SCOPED_TRACE(words[static_cast<int>(i)].toStdString());
            EXPECT_GT(middle, box.left());
            EXPECT_LT(middle, box.right());
            // Together with the two checks on the middle this allows a small shift to the left but
            // no more: a word may begin at most one blank's width before its box.
            EXPECT_GE(start, box.left() - metrics.horizontalAdvance(u' '));
        }
        // The whole text fits in the label.
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
    }
}

TEST_F(LayoutTest, NoTextIsCutAndNoControlsOverlap)
{
    const std::vector<QWidget*>& controls = console.window.Controls();
    for (QWidget* control : controls) {
        const QString text = TextOf(control);
        // An edit box scrolls its content, so a text wider than the box is no fault of the layout.
        if (text.isEmpty() || qobject_cast<QLineEdit*>(control))
            continue;
        const QFontMetrics metrics(control->font());
        SCOPED_TRACE(text.toStdString());
        if (qobject_cast<QLabel*>(control)) {
            EXPECT_LE(metrics.horizontalAdvance(text), control->width());
            // A label may be one pixel shorter than its font's line height; a button gets no such
            // allowance below.
            EXPECT_LE(metrics.height(), control->height() + 1);
        } else {
            // A button's caption fits inside its frame.
            EXPECT_LE(metrics.horizontalAdvance(text) + 4, control->width());
            EXPECT_LE(metrics.height(), control->height());
        }
    }
    // Each pair is looked at once. Positions and heights are rounded separately, so neighbours
    // that just touch in the template could overlap by a pixel. At a character height of 13 the
    // Hello button covers rows 405 to 425 and the Trigger button starts at 426, which passes.
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " and " << controls[j]->objectName().toStdString();
}

TEST(AboutBoxTest, HasItsCaptionIconTextsAndOkButton)
{
    CAboutDlg about;
    // Taken from the box's own font, as its units need not be those of the console window.
    const DialogBaseUnits units = BaseUnitsOf(about.font());
    EXPECT_EQ(about.windowTitle(), "About VelmoraClient");
    EXPECT_EQ(about.size(), QSize(units.ToPixelsX(235), units.ToPixelsY(55)));
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);

    // The children are found by object name, so renaming one in the dialog makes findChild()
    // return null and the assertion after it fail.
    auto* icon = about.findChild<QLabel*>("aboutIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->pos(), QPoint(units.ToPixelsX(11), units.ToPixelsY(17)));

    auto* version = about.findChild<QLabel*>("aboutVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "VelmoraClient Version 1.0");
    EXPECT_EQ(version->geometry(), units.ToPixels(40, 10, 119, 8));
    // The visible text gives the short version only; the full four-part number is in the tool tip.
    EXPECT_TRUE(version->toolTip().contains("1.0.0.1"));

    auto* notice = about.findChild<QLabel*>("aboutNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_EQ(notice->geometry(), units.ToPixels(40, 25, 119, 8));
    // The geometry above is fixed in dialog units while the text's width depends on the font, so
    // the fit has to be measured.
    for (QLabel* label : {version, notice})
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
            << label->text().toStdString();

    auto* ok = about.findChild<QPushButton*>("id1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    // Here Enter is meant to close the box, unlike in the console window, where no button is the
    // default.
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), units.ToPixels(178, 7, 50, 16));
}


// The expected table above uses the names of ControlIds.h, as the window
// does: a wrong number there would pass on both sides, so each name is
// pinned to the template's number here.
TEST(ControlIdsTest, EveryNameStandsForItsNumberInTheTemplate)
{
    // The numbers don't follow the channels: IDC_READ3 is 1024 while IDC_READ4 is 1020, and the
    // deviations jump from 1051 to 1055. An ID therefore can't be computed from its channel number
    // and has to come from a name or a table.
    const std::pair<int, int> named[] = {
        {IDC_EXIT, 9}, {IDC_RESET, 10}, {IDC_CLEAR, 12}, {IDC_CONNECT, 1009}, {IDC_DISCONNECT, 1010},
        {IDC_SEND_GENERAL, 1011}, {IDC_SEND_SETUP, 1012}, {IDC_SEND_TRIGGER, 1013}, {IDC_SEND_HELLO, 1015},
        {IDC_SEND_GETRDG, 1016}, {IDC_SEND_SINGLE, 1041}, {IDC_SEND_CNTNS, 1043}, {IDC_SEND_CONV, 1045},
        {IDC_SEND_RATE, 1048}, {IDC_SEND_PERID, 1052}, {IDC_MESSAGES, 1002}, {IDC_COMMENTS, 1003},
        {IDC_COMRESP, 1014}, {IDC_PORT, 1000}, {IDC_CMD, 1033}, {IDC_PR1, 1034}, {IDC_PR2, 1035},
        {IDC_PR3, 1036}, {IDC_NUMPR, 1037}, {IDC_SETUP_ARG, 1038}, {IDC_GETRDG_ARG, 1039},
        {IDC_SINGLE_ARG, 1040}, {IDC_CNTNS_ARG, 1042}, {IDC_CONV_ARG1, 1044}, {IDC_CONV_ARG2, 1046},
        {IDC_RATE_ARG1, 1047}, {IDC_RATE_ARG2, 1049}, {IDC_PERIOD_ARG2, 1053}, {IDC_PERIOD_ARG1, 1054},
        {IDC_READ0, 1017}, {IDC_READ1, 1018}, {IDC_READ2, 1019}, {IDC_READ3, 1024}, {IDC_READ4, 1020},
        {IDC_READ5, 1021}, {IDC_READ6, 1022}, {IDC_READ7, 1023}, {IDC_READ8, 1025}, {IDC_READ9, 1026},
        {IDC_READ10, 1027}, {IDC_READ11, 1032}, {IDC_READ12, 1028}, {IDC_READ13, 1029}, {IDC_READ14, 1030},
        {IDC_READ15, 1031}, {IDC_STDEV0, 1050}, {IDC_STDEV1, 1051}, {IDC_STDEV2, 1055}, {IDC_STDEV3, 1056},
        {IDC_STDEV4, 1057}, {IDC_STDEV5, 1058}, {IDC_STDEV6, 1059}, {IDC_STDEV7, 1060}, {IDC_STDEV8, 1061},
        {IDC_STDEV9, 1062}, {IDC_STDEV10, 1063}, {IDC_STDEV11, 1064}, {IDC_STDEV12, 1065},
        {IDC_STDEV13, 1066}, {IDC_STDEV14, 1067}, {IDC_STDEV15, 1068},
    };
    // 66 is the template's 86 controls without the 20 labels, which have no ID of their own. A
    // control added with a new name needs a row here as well.
    EXPECT_EQ(std::size(named), 66u);
    for (const auto& [id, number] : named)
        EXPECT_EQ(id, number);
}

}  // namespace
