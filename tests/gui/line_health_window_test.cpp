// The "Line health" window beside dialog 102: reached by its shortcut and
// the context menu, showing the console's own counters and verdict, and
// leaving the dialog's controls as they are.
#include <QAction>
#include <QLabel>
#include <QTableWidget>

#include "support/ConsoleProbe.h"
#include "gui_test_support.h"
#include "present/HealthPresenter.h"
#include "view/LineHealthWindow.h"

namespace {

using guitest::Console;

// The contrast of the verdict banner as the window paints it: its text
// colour on its background.
double BannerContrast(const CLineHealthWindow& health)
{
    for (const QLabel* label : health.findChildren<QLabel*>()) {
        if (label->text() != health.VerdictText())
            continue;
        const auto rgb = [](const QColor& colour) {
            return Rgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                       static_cast<std::uint8_t>(colour.blue())};
        };
        return ContrastRatio(rgb(label->palette().color(QPalette::WindowText)),
                             rgb(label->palette().color(QPalette::Window)));
    }
    return 0;
}

TEST(LineHealthWindowTest, OpensOnItsShortcutAndLeavesTheDialogAlone)
{
    Console console;
    const std::size_t controls = console.window.Controls().size();
    QAction* action = console.window.LineHealthAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Line health..."));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));

    // The shortcut works while the dialog is active, menu closed: the action
    // belongs to the window itself.
    EXPECT_TRUE(console.window.actions().contains(action));
    EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
    action->trigger();
    auto* health = console.window.findChild<CLineHealthWindow*>();
    ASSERT_TRUE(guitest::WaitUntil([&] {
        health = console.window.findChild<CLineHealthWindow*>();
        return health != nullptr && health->isVisible();
    }));
    EXPECT_TRUE(health->isWindow());
    EXPECT_EQ(console.window.Controls().size(), controls);
    EXPECT_EQ(console.window.ShowLineHealth(), health) << "one window, raised again";
}

TEST(LineHealthWindowTest, ShowsTheCountersAndTheVerdict)
{
    Console console;
    CLineHealthWindow* health = console.window.ShowLineHealth();
    EXPECT_EQ(health->VerdictText(), QStringLiteral("clean"));
    EXPECT_GE(BannerContrast(*health), LEGIBLE_CONTRAST);

    // What the reader would tell after a read that brought a frame with one
    // codeword corrected.
    const std::uint8_t message[] = {'O'};
    LineObserver& stream = ConsoleProbe(console.state).m_lineHealth;
    stream.OnChunkRead({message, 4, LineHealth::Clock::now(), {}});
    stream.OnFrameTaken({'O', message, 1, 4, {1, 0}});
    health->Refresh();

    EXPECT_EQ(health->VerdictText(), QStringLiteral("correcting"));
    EXPECT_GE(BannerContrast(*health), LEGIBLE_CONTRAST) << "black on the orange";
    const int bytesRow = health->RowOf(QStringLiteral("bytes_read"));
    const int correctedRow = health->RowOf(QStringLiteral("corrected_codewords"));
    const int framesRow = health->RowOf(QStringLiteral("frames O"));
    ASSERT_GE(bytesRow, 0);
    ASSERT_GE(correctedRow, 0);
    ASSERT_GE(framesRow, 0);
    EXPECT_EQ(health->Cell(bytesRow, 2), QStringLiteral("4"));
    EXPECT_EQ(health->Cell(correctedRow, 1), QStringLiteral("1"));
    EXPECT_EQ(health->Cell(correctedRow, 3), QStringLiteral("1"));
    EXPECT_EQ(health->Cell(framesRow, 2), QStringLiteral("1"));
    EXPECT_EQ(health->Cell(health->RowOf(QStringLiteral("buffered_bytes")), 2), QStringLiteral("0"));
    // The window says the operator's words; the CLI's and JSON's name is on hover.
    EXPECT_EQ(health->Cell(correctedRow, 0), QStringLiteral("codewords corrected"));
    EXPECT_EQ(health->RowOf(QStringLiteral("codewords corrected")), correctedRow);
    EXPECT_EQ(health->findChild<QTableWidget*>()->item(correctedRow, 0)->toolTip(),
              QStringLiteral("corrected_codewords in velmora-cli and the JSON"));

    // A failed read makes the line lose.
    stream.OnReadFailure({"Error reading from serial port.\r\n"});
    health->Refresh();
    EXPECT_EQ(health->VerdictText(), QStringLiteral("losing"));
    EXPECT_GE(BannerContrast(*health), LEGIBLE_CONTRAST);
}

}  // namespace
