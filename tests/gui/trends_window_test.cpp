// The "Trends" window beside dialog 102: reached from the context menu and
// its shortcut, it draws the channels the console's model holds (filled
// whether or not the window was open), pauses, zooms, pans and follows from
// the mouse and the keyboard, reads out under a cursor, and saves what is in
// view as a CSV that reads back to the readings and as a PNG.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QToolBar>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "support/ConsoleProbe.h"
#include "gui_test_support.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "dialog/ControlIds.h"
#include "present/TrendsPalette.h"
#include "view/TrendsPalette.h"
#include "view/TrendsPlot.h"
#include "view/TrendsWindow.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;

// One reading as fed: report time in seconds after the first read, and its group.
struct Fed {
    double seconds;
    // Wraps at 256 as the report's one-byte number does: the reading of report 300 carries 44.
    int seq;
    int channel;
    int value;
    int aux;
};

// Feeds value reports into the console's trends as the reader tells them:
// a read, then its report, on one pair of clocks so every read agrees on
// the wall-clock time. Channel c reads 1000 + 3000 c and a wiggle.
struct ReportFeeder {
    // Both clocks are read once, when the feeder is made, and each report adds its offset to both.
    // Reports meant for one time line must therefore come from the same feeder.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point utcStart = std::chrono::system_clock::now();

    void Report(TrendsModel& model, double seconds, const ValueReport& report) const
    {
        // The model is told of a read of one byte whose content plays no part here; what matters
        // is the pair of times that comes with it.
        const std::uint8_t byte = 0;
        // Adding a half before the cut to whole microseconds rounds to the nearest, so a product
        // that lands just under 150000 still gives 150000. This holds for times from zero up.
        const auto offset = std::chrono::microseconds(static_cast<long long>(seconds * 1e6 + 0.5));
        // The read has to come before its report: it brings the clock times, while the report is
        // handed over without any.
        model.OnChunkRead({&byte, 1, start + offset, utcStart + offset});
        model.OnValueReport({&report, 0});
    }

    // Bit c of the mask lets channel c report, so 0b101 feeds channels 0 and 2. The returned
    // readings stand in the order they were fed: by report, then by rising channel.
    std::vector<Fed> Feed(TrendsModel& model, int reports, double interval, std::uint32_t channels = 0xFFFFu) const
    {
        std::vector<Fed> fed;
        for (int r = 0; r < reports; ++r) {
            ValueReport report;
            report.seqNr = static_cast<std::uint8_t>(r);
            for (int channel = 0; channel < 16; ++channel) {
                if (!((channels >> channel) & 1u))
                    continue;
                // The wiggle stays within 0 to 199, so the channels' ranges never meet. Channel 3
                // in report 10 reads 10000 + (370 + 33) % 200 = 10003, and channel 15 stays below
                // 46200, which fits the 16-bit value.
                const int value = 1000 + 3000 * channel + (r * 37 + channel * 11) % 200;
                // Runs through 1 to 4 by channel: channel 3 gets 4, channel 4 gets 1 again.
                const int aux = 1 + channel % 4;
                report.groups.push_back({static_cast<std::uint8_t>(channel), static_cast<std::uint16_t>(value),
                                         static_cast<std::uint8_t>(aux)});
                fed.push_back({r * interval, r % 256, channel, value, aux});
            }
            // The same product as in the list of fed readings, so the expected and the reported
            // times come from one number.
            Report(model, r * interval, report);
        }
        return fed;
    }
};

// The channels whose colour shows inside the plot's axes (traces are drawn
// without smoothing, so their pixels carry the exact colour; the channel
// names and numbers in the margins are left out).
std::set<int> ChannelsDrawn(const QImage& picture, const QRect& plot)
{
    std::set<int> drawn;
    for (int channel = 0; channel < 16; ++channel) {
        // The top byte is alpha, which may differ between a drawn picture and one loaded from a
        // file, so the comparison uses only the colour bits.
        const QRgb colour = TrendChannelColour(channel).rgb() & 0xFFFFFFu;
        // The inner break leaves only the row, so the count in this condition is what ends the
        // search once the channel is found. The outermost rows and columns are skipped to keep the
        // frame out.
        for (int y = plot.top() + 1; y < plot.bottom() && !drawn.count(channel); ++y) {
            // Reading a row as QRgb needs a picture with 32 bits to the pixel.
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = plot.left() + 1; x < plot.right(); ++x)
                if ((line[x] & 0xFFFFFFu) == colour) {
                    drawn.insert(channel);
                    break;
                }
        }
    }
    return drawn;
}

// For the plot as it stands now. The exported PNG and the part of a plot under the badge use the
// overload above with a rectangle of their own.
std::set<int> ChannelsDrawn(CTrendsPlot* plot)
{
    return ChannelsDrawn(plot->Picture(), plot->PlotRect());
}

CTrendsWindow* OpenTrends(Console& console)
{
    CTrendsWindow* trends = console.window.ShowTrends();
    WaitUntil([&] { return trends->isVisible(); });
    return trends;
}

TEST(TrendsWindowTest, OpensFromTheContextMenuAndItsShortcutAndLeavesTheDialogAlone)
{
    Console console;
    const std::size_t controls = console.window.Controls().size();
    QAction* action = console.window.TrendsAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Trends..."));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    // Qt listens for an action's shortcut only when the action has been added to a widget; being
    // an entry of a menu that is built on demand would not be enough.
    EXPECT_TRUE(console.window.actions().contains(action)) << "the shortcut works with no menu open";
    EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);

    // The context menu offers it; choosing it opens the window.
    QStringList offered;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without a popup the list stays empty and the check after the event fails, instead of a
        // null menu being used here.
        if (menu == nullptr)
            return;
        for (QAction* item : menu->actions()) {
            offered << item->text();
            if (item == action) {
                menu->setActiveAction(item);
                item->trigger();
            }
        }
        // Closing the menu lets the call that showed it return, if it waits for the menu.
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), console.window.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&console.window, &menuEvent);
    // Read straight after the event with no wait in between, so the test relies on the handler
    // returning only once the menu has closed and the timer has run.
    EXPECT_TRUE(offered.contains(QStringLiteral("Trends..."))) << offered.join(", ").toStdString();
    CTrendsWindow* trends = nullptr;
    // The window is looked up afresh on every try, because it may not exist yet when the polling
    // starts.
    ASSERT_TRUE(WaitUntil([&] {
        trends = console.window.findChild<CTrendsWindow*>();
        return trends != nullptr && trends->isVisible();
    }));
    // It is a child object of the console's window and yet a top-level window of its own, so it
    // belongs to the console but does not sit among the dialog's controls.
    EXPECT_TRUE(trends->isWindow());
    EXPECT_EQ(console.window.Controls().size(), controls);

    // Closed and opened again by the shortcut's action: the same window.
    trends->close();
    // The pointer is used again after close(), so closing must hide the window and not delete it.
    action->trigger();
    EXPECT_TRUE(WaitUntil([&] { return trends->isVisible(); }));
    // A second window made on reopening would show up here as a count of two.
    EXPECT_EQ(console.window.findChildren<CTrendsWindow*>().size(), 1);
}

TEST(TrendsWindowTest, ShowsEveryChannelInItsColourAndHidesTheOnesUnticked)
{
    Console console;
    // Readings that came in before the window was ever opened.
    ReportFeeder().Feed(ConsoleProbe(console.state).m_trends, 400, 0.05);
    CTrendsWindow* trends = OpenTrends(console);
    trends->Plot()->ShowWholeHistory();

    for (int channel = 0; channel < 16; ++channel) {
        ASSERT_NE(trends->ChannelBox(channel), nullptr);
        EXPECT_EQ(trends->ChannelBox(channel)->text(), QStringLiteral("A/D-%1").arg(QChar("0123456789ABCDEF"[channel])))
            << "named as dialog 102's column headings name it";
        EXPECT_TRUE(trends->ChannelBox(channel)->isChecked());
    }
    std::set<int> all;
    for (int channel = 0; channel < 16; ++channel)
        all.insert(channel);
    ASSERT_TRUE(trends->Plot()->View().stacked) << "a strip each, by default";
    // Each trace is recognised by its exact colour, which works only while the sixteen channel
    // colours differ from each other and from what else is drawn inside the axes.
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all);
    EXPECT_EQ(trends->StackedAction()->shortcut(), QKeySequence(Qt::Key_S));
    trends->StackedAction()->trigger();
    EXPECT_FALSE(trends->Plot()->View().stacked);
    // In one plot the traces could cover each other, but the fed ranges lie 3000 counts apart and
    // are 200 high, so every colour stays visible.
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all) << "all in one plot";

    // One box is clicked and the other set from code, so both ways of unticking have to reach the
    // plot.
    guitest::Click(trends->ChannelBox(3));
    trends->ChannelBox(12)->setChecked(false);
    all.erase(3);
    all.erase(12);
    EXPECT_FALSE(trends->Plot()->View().Shows(3));
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all);
    trends->StackedAction()->trigger();
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all) << "fourteen strips";

    // The cursor reads out time, channel, reading and deviation.
    trends->Plot()->SetCursor(true, 10.0, 5);
    const QString readout = trends->ReadoutText();
    EXPECT_TRUE(readout.contains(QStringLiteral("A/D-5"))) << readout.toStdString();
    // At 10 s the reading is that of report 200: 16000 + (7400 + 55) % 200 = 16055, hence the
    // leading 16.
    EXPECT_TRUE(readout.contains(QStringLiteral("reading 16"))) << readout.toStdString();
    EXPECT_TRUE(readout.contains(QStringLiteral("deviation "))) << readout.toStdString();
    EXPECT_FALSE(readout.contains(QStringLiteral("none yet"))) << "200 readings in, there is a deviation";
}

TEST(TrendsWindowTest, PauseFreezesThePlotWhileReadingsKeepArriving)
{
    Console console;
    TrendsModel& model = ConsoleProbe(console.state).m_trends;
    const ReportFeeder feeder;
    // Reports 0 to 99, the last of them at 4.95 s.
    feeder.Feed(model, 100, 0.05);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    ASSERT_TRUE(plot->View().follow);

    EXPECT_EQ(trends->PauseAction()->shortcut(), QKeySequence(Qt::Key_P));
    trends->PauseAction()->trigger();
    EXPECT_TRUE(model.IsPaused());
    EXPECT_TRUE(trends->StatusText().contains(QStringLiteral("paused"))) << trends->StatusText().toStdString();
    // Refreshed after the pause, so the reference picture already holds whatever the pause itself
    // draws. Otherwise the comparison below would find that as a difference.
    plot->Refresh();
    const QImage frozen = plot->Picture();
    const double before = model.Span().newest;

    // More readings, later in time, from the same line.
    ValueReport report;
    // Far above the 1000 to 1199 that channel 0 read so far, so a single one of these getting into
    // the frozen plot would change its scale or its trace.
    report.groups.push_back({0, 60000, 1});
    for (int r = 0; r < 50; ++r)
        feeder.Report(model, 10.0 + r, report);
    EXPECT_GT(model.Span().newest, before) << "the readings go on";
    plot->Refresh();
    EXPECT_EQ(plot->Picture(), frozen) << "the plot stays as it was";
    // The range of a billion seconds either way takes in every marker. There is only one, so the
    // jump from 4.95 s to 10 s in the feed makes no marker of its own.
    ASSERT_EQ(model.Markers(-1e9, 1e9).size(), 1u);
    EXPECT_EQ(model.Markers(-1e9, 1e9)[0].kind, TrendMarkerKind::Pause);

    trends->PauseAction()->trigger();
    EXPECT_FALSE(model.IsPaused());
    plot->Refresh();
    EXPECT_NE(plot->Picture(), frozen) << "resumed, the new readings show";
}

TEST(TrendsWindowTest, MouseAndKeyboardZoomPanFollowAndMoveTheCursor)
{
    Console console;
    ReportFeeder().Feed(ConsoleProbe(console.state).m_trends, 600, 0.1);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    plot->ShowWholeHistory();
    // Taken after the whole history is shown, as the base from which the wheel's factor is
    // measured.
    const double span = plot->View().Span();

    // The wheel zooms about the pointer: a notch up is 0.8 times the span.
    plot->SetFollow(false);
    const QPointF middle = QRectF(plot->PlotRect()).center();
    // The time under the pointer before the zoom. It must be the same afterwards, which a zoom
    // about any other point would not give.
    const double timeAtPointer = CTrendsRenderer::TimeAt(plot->PlotRect(), plot->View(), middle.x());
    // An angle delta of 120 is one notch of an ordinary wheel. The event is built by hand with
    // both local and global positions and no buttons held.
    QWheelEvent wheel(middle, plot->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    EXPECT_NEAR(plot->View().Span(), span * 0.8, span * 1e-9);
    EXPECT_NEAR(CTrendsRenderer::TimeAt(plot->PlotRect(), plot->View(), middle.x()), timeAtPointer, span * 1e-6);

    // A drag pans and stops following.
    plot->SetFollow(true);
    ASSERT_TRUE(trends->FollowAction()->isChecked());
    // Read after following is switched on again, because following moves the view to the newest
    // readings and the drag starts from there.
    const double from = plot->View().from;
    const QPointF start = middle;
    const QPointF end = middle + QPointF(100, 0);
    // Each event names the button that caused it and then those held after it: the press has the
    // left one in both, the move none and left, the release left and none. A drag is recognised
    // only if left is held during the move.
    QMouseEvent press(QEvent::MouseButtonPress, start, plot->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, end, plot->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, end, plot->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(plot, &press);
    QApplication::sendEvent(plot, &move);
    QApplication::sendEvent(plot, &release);
    // The drag keeps the span, so the view as it is now gives the scale. In a plot 500 pixels wide
    // showing 50 s a pixel is 0.1 s, and 100 pixels to the right take the left edge back by 10 s.
    const double perPixel = plot->View().Span() / plot->PlotRect().width();
    EXPECT_NEAR(plot->View().from, from - 100 * perPixel, perPixel * 1e-6) << "dragged right shows earlier times";
    EXPECT_FALSE(plot->View().follow);
    EXPECT_FALSE(trends->FollowAction()->isChecked()) << "the button shows it";

    // Keys: Right pans a tenth of the span; the follow button's key brings the newest back.
    const double beforeKey = plot->View().from;
    guitest::PressKey(plot, Qt::Key_Right);
    EXPECT_NEAR(plot->View().from, beforeKey + plot->View().Span() / 10, 1e-9);
    EXPECT_EQ(trends->FollowAction()->shortcuts().size(), 2);
    trends->FollowAction()->trigger();
    EXPECT_TRUE(plot->View().follow);
    // Following leaves a margin of 2 % of the span to the right of the horizon: with 50 s in view
    // the right edge lies 1 s past it.
    EXPECT_NEAR(plot->View().to, ConsoleProbe(console.state).m_trends.Span().horizon + plot->View().Span() * 0.02, 1e-6);

    // Zoom in and out by their buttons' keys.
    const double followed = plot->View().Span();
    // The zoom action is found by its key. If no action had it the loop would do nothing, and the
    // check of the halved span below would fail.
    for (QAction* action : trends->actions())
        if (action->shortcut() == QKeySequence(Qt::Key_Plus))
            action->trigger();
    EXPECT_NEAR(plot->View().Span(), followed / 2, 1e-9);

    // Autoscale fits each strip to what is in view; off, the axes stay
    // where they were as the view moves on.
    plot->Picture();
    // A picture is drawn just before, so that the strip's limits have been fitted to the view as
    // it is after the zoom.
    const double fittedLow = plot->View().laneLow[3];
    EXPECT_GT(fittedLow, 9000) << "channel 3 reads 10000 to 10200";
    EXPECT_LT(plot->View().laneHigh[3], 10400);
    EXPECT_EQ(trends->AutoscaleAction()->shortcut(), QKeySequence(Qt::Key_A));
    trends->AutoscaleAction()->trigger();
    EXPECT_FALSE(plot->View().autoscale);
    // A stretch long before the first reading. Nothing there could be fitted, so limits that stay
    // exactly equal show that the axis was left alone.
    plot->SetRange(-1000, -900);
    plot->Picture();
    EXPECT_EQ(plot->View().laneLow[3], fittedLow);
    // Back from the empty stretch to the newest readings, so the band and cursor checks below have
    // data in view.
    trends->FollowAction()->trigger();
    EXPECT_EQ(trends->BandAction()->shortcut(), QKeySequence(Qt::Key_D));
    trends->BandAction()->trigger();
    EXPECT_TRUE(plot->View().band);

    // The cursor by keyboard: Shift+Right moves it, Up picks the next channel.
    guitest::PressKey(plot, Qt::Key_Right, QString(), Qt::ShiftModifier);
    // The first press also brings the cursor up, since none was shown before.
    EXPECT_TRUE(plot->View().cursorShown);
    EXPECT_TRUE(trends->CursorAction()->isChecked());
    // Which channel the cursor starts on is left to the plot; the steps below are checked relative
    // to it.
    const int channel = plot->View().cursorChannel;
    EXPECT_GE(channel, 0);
    const double cursor = plot->View().cursorTime;
    guitest::PressKey(plot, Qt::Key_Right, QString(), Qt::ShiftModifier);
    // One press moves the cursor by the time one pixel stands for.
    EXPECT_NEAR(plot->View().cursorTime, cursor + plot->View().Span() / plot->PlotRect().width(), 1e-9);
    guitest::PressKey(plot, Qt::Key_Up);
    // The step wraps round: from channel 15 it goes on to channel 0. All sixteen are shown here,
    // so none is passed over.
    EXPECT_EQ(plot->View().cursorChannel, (channel + 1) % 16);
    EXPECT_TRUE(trends->ReadoutText().contains(
        QStringLiteral("A/D-%1").arg(QChar("0123456789ABCDEF"[(channel + 1) % 16]))))
        << trends->ReadoutText().toStdString();
}

TEST(TrendsWindowTest, SavesWhatIsInViewAsACsvThatReadsBackAndAsAPicture)
{
    Console console;
    // The mask has bits 0, 1, 2, 13 and 15 set, so each report brings five readings.
    const std::vector<Fed> fed = ReportFeeder().Feed(ConsoleProbe(console.state).m_trends, 300, 0.02, 0b1010'0000'0000'0111u);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    // From the 100th report to just before the 200th, channel 1 hidden.
    plot->SetRange(100 * 0.02 - 1e-4, 200 * 0.02 - 1e-4);
    // Hidden before the export, since the CSV takes the channels shown and not everything the
    // model holds.
    trends->ChannelBox(1)->setChecked(false);

    velmoratest::TempDir dir("velmora-trends");
    const QString csvPath = QString::fromStdString(dir.Entry("view.csv"));
    QString error;
    ASSERT_TRUE(trends->ExportCsv(csvPath, error)) << error.toStdString();

    std::ifstream csv(csvPath.toStdString());
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "time,seconds,seq,channel,value,aux") << "the columns of velmora-cli monitor --csv";
    // Worked out from the fed readings alone: reports 100 to 199, at 2.00 s to 3.98 s. The small
    // tolerances keep the report at 2.0 in and the one at 4.0 out, whichever way the products were
    // rounded.
    std::vector<Fed> expected;
    for (const Fed& f : fed)
        if (f.seconds >= 2.0 - 1e-6 && f.seconds < 4.0 - 1e-6 && f.channel != 1)
            expected.push_back(f);
    std::size_t row = 0;
    while (std::getline(csv, line)) {
        // Checked before the row is used as an index, so surplus lines stop the test instead of
        // reading past the end of the list.
        ASSERT_LT(row, expected.size()) << line;
        std::istringstream fields(line);
        std::string time, seconds, seq, channel, value, aux;
        // The fields are taken in the order of the heading checked above, so a changed column
        // order needs both places changed.
        std::getline(fields, time, ',');
        std::getline(fields, seconds, ',');
        std::getline(fields, seq, ',');
        std::getline(fields, channel, ',');
        std::getline(fields, value, ',');
        std::getline(fields, aux, ',');
        const Fed& want = expected[row];
        EXPECT_EQ(time.size(), 24u) << time;
        // A little more than a millisecond is allowed for rounding in the file. Reports are 20 ms
        // apart, so a reading of the neighbouring report cannot pass.
        EXPECT_NEAR(std::stod(seconds), want.seconds, 0.0011) << line;
        EXPECT_EQ(std::stoi(seq), want.seq) << line;
        EXPECT_EQ(std::stoi(channel), want.channel) << line;
        EXPECT_EQ(std::stoi(value), want.value) << line;
        EXPECT_EQ(std::stoi(aux), want.aux) << line;
        ++row;
    }
    // The loop catches surplus rows; this catches missing ones.
    EXPECT_EQ(row, expected.size());
    // Guards the expectation itself: a slip in the filter that left the list empty would otherwise
    // match an empty file.
    EXPECT_EQ(expected.size(), 100u * 4) << "channels 0, 2, 13 and 15 of 100 reports";

    const QString pngPath = QString::fromStdString(dir.Entry("view.png"));
    ASSERT_TRUE(trends->ExportPng(pngPath));
    // The file is read back from disk, and its size must equal the plot's, or the plot's rectangle
    // would not fit the picture in the colour search below.
    const QImage picture(pngPath);
    EXPECT_EQ(picture.size(), plot->size());
    EXPECT_EQ(ChannelsDrawn(picture, plot->PlotRect()), (std::set<int>{0, 2, 13, 15}));

    QString refused;
    // The folders on the way do not exist and the export must not make them; it fails and gives a
    // reason.
    EXPECT_FALSE(trends->ExportCsv(QString::fromStdString(dir.Entry("no/such/dir.csv")), refused));
    EXPECT_FALSE(refused.isEmpty());
}

// Channel 3 as the lab knows it: kPa at 0.01 a count from -5 kPa, with
// all four limits.
std::optional<AlarmConfiguration> InletPressure()
{
    // Returned as an optional because that is how the session takes a configuration: a value sets
    // one, nullopt takes it away.
    AlarmConfiguration configuration;
    ChannelConfiguration& channel = configuration.channels[3];
    channel.present = true;
    channel.name = "Inlet pressure";
    channel.unit = "kPa";
    // Linear means counts times gain plus offset: 10000 counts give 10000 * 0.01 - 5 = 95 kPa.
    channel.scale.kind = ChannelScale::Kind::Linear;
    channel.scale.gain = 0.01;
    channel.scale.offset = -5;
    // From the top down: HH, H, L, LL, in kPa and not in counts. Turned back by (limit + 5) / 0.01
    // they lie at 60500, 50500, 5500 and 1500 counts.
    channel.limits.limit = {600.0, 500.0, 50.0, 10.0};
    return configuration;
}

// Whether a row of the picture, or one next to it, has the colour inside
// the plot's columns (a dashed line has it on most of them).
bool RowHasColour(const QImage& picture, const QRect& plot, double y, std::uint32_t rgb)
{
    // Put as a negated condition so that a y that is not a number is refused too, before it gets
    // to the rounding below.
    if (!(y > plot.top() - 2 && y < plot.bottom() + 2))
        return false;
    // The nearest row and its two neighbours, because the line may be drawn a pixel away from
    // where the value's position rounds to.
    for (int row = static_cast<int>(std::lround(y)) - 1; row <= static_cast<int>(std::lround(y)) + 1; ++row) {
        // A limit at the very edge can have a neighbouring row outside the picture, where there is
        // no scan line to read.
        if (row < 0 || row >= picture.height())
            continue;
        int count = 0;
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
        for (int x = plot.left() + 1; x < plot.right(); ++x)
            count += (line[x] & 0xFFFFFFu) == rgb ? 1 : 0;
        // More than a quarter of the width must match, which a dashed line reaches and a short
        // label in the same colour does not. At 400 pixels wide that is at least 101.
        if (count > plot.width() / 4)
            return true;
    }
    return false;
}

// Looks through the texts noted by the latest drawing, so a picture has to be drawn after a change
// before asking. The text must match in full.
bool Drew(const CTrendsPlot* plot, const QString& text)
{
    for (const CTrendsRenderer::DrawnText& drawn : plot->Renderer().TextRects())
        if (drawn.text == text)
            return true;
    return false;
}

TEST(TrendsWindowTest, DrawsAConfiguredChannelsLimitsAsLinesAndShowsItInItsUnits)
{
    Console console;
    ReportFeeder().Feed(ConsoleProbe(console.state).m_trends, 200, 0.05);
    std::string error;
    ASSERT_TRUE(console.session.SetAlarmConfiguration(InletPressure(), error)) << error;
    CTrendsWindow* trends = OpenTrends(console);
    // Called directly after the session has the configuration, so the checks do not depend on when
    // the window would notice it by itself.
    trends->SyncConfiguration();
    CTrendsPlot* plot = trends->Plot();
    plot->ShowWholeHistory();
    // Channel 3 has a configuration and channel 4 has none, so the second strip shows what must
    // not change.
    for (int channel = 0; channel < 16; ++channel)
        trends->ChannelBox(channel)->setChecked(channel == 3 || channel == 4);
    EXPECT_TRUE(trends->ChannelBox(3)->toolTip().contains(QStringLiteral("Inlet pressure (kPa)")))
        << trends->ChannelBox(3)->toolTip().toStdString();

    // In counts over the whole range: each limit at the count that gives it.
    trends->AutoscaleAction()->setChecked(false);
    // The cursor is taken out of the picture, so it adds nothing to the rows searched for limit
    // lines.
    plot->SetCursor(false, 0, -1);
    QImage picture = plot->Picture();
    // The strips are laid out for the same rectangle as the picture, so a value's y position
    // applies to its pixel rows.
    std::vector<TrendLane> lanes = plot->Presenter().Lanes(PixelRectOf(plot->PlotRect()));
    // Both are used by index below, so any other count or order has to stop the test here.
    ASSERT_EQ(lanes.size(), 2u);
    ASSERT_EQ(lanes[0].channel, 3);
    // 60500 counts are 605 - 5 = 600 kPa, the HH limit. Autoscale is off, since an axis fitted to
    // readings near 10000 would leave this line out of view.
    EXPECT_TRUE(RowHasColour(picture, plot->PlotRect(), YOfValue(lanes[0], 60500), kTrendsLimitOuterRgb)) << "HH";
    EXPECT_TRUE(RowHasColour(picture, plot->PlotRect(), YOfValue(lanes[0], 50500), kTrendsLimitInnerRgb)) << "H";
    EXPECT_TRUE(RowHasColour(picture, plot->PlotRect(), YOfValue(lanes[0], 5500), kTrendsLimitInnerRgb)) << "L";
    EXPECT_TRUE(RowHasColour(picture, plot->PlotRect(), YOfValue(lanes[0], 1500), kTrendsLimitOuterRgb)) << "LL";
    EXPECT_FALSE(RowHasColour(picture, plot->PlotRect(), YOfValue(lanes[1], 60500), kTrendsLimitOuterRgb))
        << "channel 4 has none";
    EXPECT_TRUE(Drew(plot, QStringLiteral("HH")));

    // Units (U): the strip's axis in kPa, named under the channel.
    ASSERT_TRUE(trends->UnitsAction()->isEnabled());
    EXPECT_EQ(trends->UnitsAction()->shortcut(), QKeySequence(Qt::Key_U));
    trends->AutoscaleAction()->setChecked(true);
    trends->UnitsAction()->trigger();
    EXPECT_TRUE(plot->Presenter().InUnits(3));
    picture = plot->Picture();
    // Laid out again, because the strips taken before still carry their limits in counts while
    // channel 3 now has them in kPa.
    lanes = plot->Presenter().Lanes(PixelRectOf(plot->PlotRect()));
    EXPECT_GT(lanes[0].low, 90) << "channel 3 reads 10000 to 10200 counts, 95 to 97 kPa";
    EXPECT_LT(lanes[0].high, 100);
    EXPECT_GT(lanes[1].low, 9000) << "channel 4 stays in counts";
    bool unitShown = false;
    for (const CTrendsRenderer::DrawnText& text : plot->Renderer().TextRects())
        unitShown = unitShown || text.text.endsWith(QStringLiteral("kPa"));
    EXPECT_TRUE(unitShown) << "the unit on the strip's axis";
    plot->SetCursor(true, 5.0, 3);
    // At 5 s report 100 reads 10000 + (3700 + 33) % 200 = 10133 counts, which is 96.33 kPa. So the
    // reading starts with 9, and the count in brackets after the unit starts with 10.
    EXPECT_TRUE(trends->ReadoutText().contains(QStringLiteral("A/D-3 (Inlet pressure)  reading 9")))
        << trends->ReadoutText().toStdString();
    EXPECT_TRUE(trends->ReadoutText().contains(QStringLiteral(" kPa (10"))) << trends->ReadoutText().toStdString();

    // A legend box's context menu (the menu key reaches it too) takes one
    // channel back to counts.
    QString offered;
    // Armed before the signal is emitted, because the menu may keep control until it is closed.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        QAction* item = menu->actions().value(0);
        offered = item->text();
        menu->setActiveAction(item);
        item->trigger();
        menu->close();
    });
    // The signal is emitted in place of a right click; Qt sends it for the menu key as well when
    // the policy is the custom one checked below.
    emit trends->ChannelBox(3)->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(offered, QStringLiteral("Show A/D-3 in kPa"));
    EXPECT_FALSE(plot->Presenter().InUnits(3));
    // Channel 3 was the only one in units. With it back in counts the button for all of them must
    // not stay pressed.
    EXPECT_FALSE(trends->UnitsAction()->isChecked()) << "no configured channel left in units";
    EXPECT_EQ(trends->ChannelBox(3)->contextMenuPolicy(), Qt::CustomContextMenu);

    // The configuration taken away: no lines, Units has nothing to do.
    ASSERT_TRUE(console.session.SetAlarmConfiguration(std::nullopt, error)) << error;
    trends->SyncConfiguration();
    EXPECT_FALSE(trends->UnitsAction()->isEnabled());
    EXPECT_FALSE(plot->Presenter().InUnits(3));
    trends->AutoscaleAction()->setChecked(false);
    picture = plot->Picture();
    // Channel 3 is still the first strip and autoscale is off again, so the HH line would be in
    // view at this position if it were still drawn.
    lanes = plot->Presenter().Lanes(PixelRectOf(plot->PlotRect()));
    EXPECT_FALSE(RowHasColour(picture, plot->PlotRect(), YOfValue(lanes[0], 60500), kTrendsLimitOuterRgb));
}

TEST(TrendsWindowTest, OneKeyPausesAndAgainResumesAndFollows)
{
    Console console;
    TrendsModel& model = ConsoleProbe(console.state).m_trends;
    ReportFeeder().Feed(model, 100, 0.05);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    // Two seconds back, which ends following. Without this the check that resuming follows again
    // would prove nothing.
    plot->PanBy(-2);
    ASSERT_FALSE(plot->View().follow);

    guitest::PressKey(plot, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(model.IsPaused());
    EXPECT_TRUE(trends->PauseAction()->isChecked());
    // The second press does two things: it ends the pause and returns to the newest readings.
    guitest::PressKey(plot, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(model.IsPaused());
    EXPECT_TRUE(plot->View().follow) << "resumed, back to the newest";
    EXPECT_TRUE(trends->FollowAction()->isChecked());
    EXPECT_NEAR(plot->View().to, model.Span().horizon + plot->View().Span() * 0.02, 1e-6);

    // The keys there were still work: P pauses and resumes, F and End follow.
    EXPECT_EQ(trends->PauseAction()->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_Pause)}));
    EXPECT_EQ(trends->FollowAction()->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_End)}));
    trends->PauseAction()->trigger();
    EXPECT_TRUE(model.IsPaused());
    trends->PauseAction()->trigger();
    EXPECT_FALSE(model.IsPaused());
}

TEST(TrendsWindowTest, PausedTheBadgeStaysOffTheNewestReadings)
{
    Console console;
    TrendsModel& model = ConsoleProbe(console.state).m_trends;
    ReportFeeder().Feed(model, 200, 0.05);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    trends->PauseAction()->trigger();
    // The badge's rectangle comes from the drawing, so the plot is refreshed and drawn after the
    // pause before it is asked for.
    plot->Refresh();
    const QImage picture = plot->Picture();
    const QRect badge = plot->Renderer().PausedBadgeRect();
    const QRect area = plot->PlotRect();
    ASSERT_FALSE(badge.isNull());
    EXPECT_LT(badge.bottom(), area.top()) << "above the plot";
    EXPECT_GE(badge.top(), 0);
    // The newest readings of the top strip (channel 0) show at the top
    // right, where the badge once was.
    const QRect newest(area.right() - badge.width(), area.top(), badge.width(), badge.height() + 20);
    // The search area is as wide as the badge and 20 pixels taller, in the top right corner of the
    // plot. Channel 0's colour must be found there, so the newest stretch of its trace is not
    // covered.
    EXPECT_EQ(ChannelsDrawn(picture, newest).count(0), 1u);
    // The pause's own marker keeps its name beside the badge.
    EXPECT_TRUE(Drew(plot, QStringLiteral("paused")));
    EXPECT_TRUE(Drew(plot, QString::fromStdString(plot->Presenter().PausedText())));
}

TEST(TrendsWindowTest, SavingSaysWhereInTheWindowAndToAScreenReader)
{
    Console console;
    ReportFeeder().Feed(ConsoleProbe(console.state).m_trends, 50, 0.05);
    CTrendsWindow* trends = OpenTrends(console);
    velmoratest::TempDir dir("velmora-trends-say");
    const QString csv = QString::fromStdString(dir.Entry("saved.csv"));
    ASSERT_TRUE(trends->SaveCsvAndSay(csv));
    EXPECT_EQ(trends->SavedText(), QStringLiteral("Saved the readings in view to %1").arg(csv));
    EXPECT_TRUE(trends->SavedLabel()->isVisible());
    // This is what a screen reader is given. Its name is checked for the path, since a label that
    // changed only on screen would leave a blind user without the message.
    QAccessibleInterface* saved = QAccessible::queryAccessibleInterface(trends->SavedLabel());
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->text(QAccessible::Name).contains(csv)) << saved->text(QAccessible::Name).toStdString();

    const QString png = QString::fromStdString(dir.Entry("saved.png"));
    ASSERT_TRUE(trends->SavePngAndSay(png));
    EXPECT_EQ(trends->SavedText(), QStringLiteral("Saved the plot to %1").arg(png));

    const QString nowhere = QString::fromStdString(dir.Entry("no/such/dir.csv"));
    EXPECT_FALSE(trends->SaveCsvAndSay(nowhere));
    // Only the start is compared: the reason after the colon may vary with the system.
    EXPECT_TRUE(trends->SavedText().startsWith(QStringLiteral("Could not save %1: ").arg(nowhere)))
        << trends->SavedText().toStdString();
}

TEST(TrendsWindowTest, TheReadoutIsNamedForScreenReadersAndFollowsTheCursorByKeys)
{
    Console console;
    ReportFeeder().Feed(ConsoleProbe(console.state).m_trends, 200, 0.05);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    plot->ShowWholeHistory();
    // Both interfaces are kept and asked again after each key, so they have to give the current
    // text and not the one from when they were fetched.
    QAccessibleInterface* readout = QAccessible::queryAccessibleInterface(trends->ReadoutLabel());
    QAccessibleInterface* plotNode = QAccessible::queryAccessibleInterface(plot);
    ASSERT_NE(readout, nullptr);
    ASSERT_NE(plotNode, nullptr);
    EXPECT_EQ(readout->text(QAccessible::Name), QStringLiteral("Cursor readout: no cursor"));
    EXPECT_EQ(plotNode->text(QAccessible::Name), QStringLiteral("Trends plot"));
    EXPECT_TRUE(plotNode->state().focusable);

    // By keys alone: the cursor placed, moved, on the next channel; both
    // the readout's name and the plot's description say what it reads.
    guitest::PressKey(plot, Qt::Key_Right, QString(), Qt::ShiftModifier);
    // Shift+Right placed the cursor, and this picks the next channel; no mouse event is sent in
    // the whole test.
    guitest::PressKey(plot, Qt::Key_Up);
    const QString text = trends->ReadoutText();
    ASSERT_TRUE(text.contains(QStringLiteral("A/D-"))) << text.toStdString();
    EXPECT_EQ(readout->text(QAccessible::Name), QStringLiteral("Cursor readout: %1").arg(text));
    EXPECT_EQ(plotNode->text(QAccessible::Description), text);
    // With Control added the step must be big enough to change the readout.
    guitest::PressKey(plot, Qt::Key_Right, QString(), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_NE(trends->ReadoutText(), text);
    EXPECT_EQ(plotNode->text(QAccessible::Description), trends->ReadoutText());

    // Every control of the window is reached by Tab.
    std::set<QWidget*> reached;
    QWidget* at = plot;
    // The focus chain is a ring through all the window's widgets, so forty steps are meant to go
    // right round. The start is not noted, so finding the plot itself in the set shows that the
    // walk came back to it.
    for (int step = 0; step < 40; ++step) {
        at = at->nextInFocusChain();
        // The chain also holds widgets that Tab passes over, such as plain labels, so only those
        // that accept Tab count.
        if (at->focusPolicy() & Qt::TabFocus)
            reached.insert(at);
    }
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(reached.count(trends->ChannelBox(channel)), 1u) << channel;
    EXPECT_EQ(reached.count(plot), 1u);
}

// At its minimum size nothing in the window meets anything else: the
// toolbar, the plot, the legend's boxes, the readout and the lines below;
// inside the plot, no text (names, scales, times, markers, limits, the
// channels' digits, the pause badge) meets another.
TEST(TrendsWindowTest, AtItsMinimumSizeNoLabelBadgeOrLegendBoxOverlaps)
{
    Console console;
    TrendsModel& model = ConsoleProbe(console.state).m_trends;
    const ReportFeeder feeder;
    feeder.Feed(model, 200, 0.05);
    // Closing the line after the last reading at 9.95 s puts a marker on the time axis, whose name
    // is one more text that has to find room. The line then goes on at 12 s.
    model.OnLineClosed(false);
    ValueReport report;
    // About twice what channel 3 read before, so its strip has a wider scale to label.
    report.groups.push_back({3, 20000, 1});
    for (int r = 0; r < 20; ++r)
        feeder.Report(model, 12.0 + 0.05 * r, report);
    std::string error;
    ASSERT_TRUE(console.session.SetAlarmConfiguration(InletPressure(), error)) << error;
    CTrendsWindow* trends = OpenTrends(console);
    trends->SyncConfiguration();
    const QSize minimum = trends->minimumSize();
    EXPECT_GE(minimum.width(), 600);
    EXPECT_GE(minimum.height(), 400);
    EXPECT_LE(minimum.width(), 1000) << "fits beside dialog 102 on a laptop";
    trends->resize(minimum);
    // Lets the layout settle at the new size before any position is measured.
    guitest::Spin(std::chrono::milliseconds(100));
    // If the layout forced the window larger, the overlap checks below would pass without having
    // tested the minimum.
    ASSERT_EQ(trends->size(), minimum);

    std::vector<std::pair<QString, QRect>> widgets;
    const auto add = [&](const QString& name, QWidget* widget) {
        // Positions are brought into the window's own coordinates, because widgets with different
        // parents could not be compared otherwise.
        widgets.push_back({name, QRect(widget->mapTo(trends, QPoint(0, 0)), widget->size())});
    };
    add(QStringLiteral("toolbar"), trends->findChild<QToolBar*>());
    add(QStringLiteral("plot"), trends->Plot());
    add(QStringLiteral("readout"), trends->ReadoutLabel());
    add(QStringLiteral("saved"), trends->SavedLabel());
    for (int channel = 0; channel < 16; ++channel)
        add(trends->ChannelBox(channel)->text(), trends->ChannelBox(channel));
    // The status lines have no accessor used here, so they are found as the remaining labels. Only
    // direct children count: a label inside the toolbar would rightly lie within the toolbar's
    // rectangle and be reported as an overlap.
    for (QLabel* label : trends->findChildren<QLabel*>())
        if (label != trends->ReadoutLabel() && label != trends->SavedLabel() && label->parentWidget() == trends)
            add(QStringLiteral("status"), label);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        EXPECT_TRUE(trends->rect().contains(widgets[i].second)) << widgets[i].first.toStdString();
        // Starting at i + 1 compares each pair once and never a widget with itself.
        for (std::size_t j = i + 1; j < widgets.size(); ++j)
            EXPECT_FALSE(widgets[i].second.intersects(widgets[j].second))
                << widgets[i].first.toStdString() << " and " << widgets[j].first.toStdString();
    }
    for (int channel = 0; channel < 16; ++channel) {
        QCheckBox* box = trends->ChannelBox(channel);
        // Not overlapping is not enough: a box squeezed below its size hint would have its text
        // cut off.
        EXPECT_GE(box->width(), box->sizeHint().width()) << "A/D-" << channel << " shown whole";
    }

    // Inside the plot, in strips and in one, paused, with the bands, the
    // cursor, the limits and the units.
    CTrendsPlot* plot = trends->Plot();
    trends->PauseAction()->trigger();
    trends->BandAction()->trigger();
    trends->UnitsAction()->trigger();
    plot->ShowWholeHistory();
    plot->SetCursor(true, 5.0, 3);
    for (const bool stacked : {true, false}) {
        trends->StackedAction()->setChecked(stacked);
        const QImage picture = plot->Picture();
        // Taken after the picture, since these are the texts of the latest drawing, and taken
        // afresh for each of the two layouts.
        const std::vector<CTrendsRenderer::DrawnText>& texts = plot->Renderer().TextRects();
        EXPECT_GE(texts.size(), 10u);
        int names = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            names += texts[i].text.startsWith(QStringLiteral("A/D-")) ? 1 : 0;
            EXPECT_TRUE(picture.rect().contains(texts[i].rect)) << texts[i].text.toStdString();
            for (std::size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(texts[i].rect.intersects(texts[j].rect))
                    << texts[i].text.toStdString() << " and " << texts[j].text.toStdString();
        }
        // In strips each name needs a height of its own, so a few may be left out at this size,
        // but at least 8 of the 16 must stay.
        if (stacked) {
            EXPECT_GE(names, 8) << "at least every other strip named";
        }
        EXPECT_TRUE(Drew(plot, QStringLiteral("disconnected")));
        EXPECT_TRUE(Drew(plot, QString::fromStdString(plot->Presenter().PausedText())));
    }
}

// With the simulator streaming, the trends fill from Connect on while the
// window is still closed; opened, it shows all sixteen channels. The window
// is saved as a picture when $VELMORA_TRENDS_SCREENSHOT names a file.
TEST(TrendsWindowTest, FillsFromTheLineBeforeItIsOpened)
{
#ifndef VELMORA_SIM_PATH
    GTEST_SKIP() << "velmora-sim is not built";
#else
    velmoratest::Simulator simulator({"--seed", "3", "--stream-at-start", "--rate", "0", "--baud", "57600"}, 9);
    ASSERT_TRUE(simulator.Listening()) << simulator.Child().Err();
    // Set before the console connects, so that it finds the simulator's port. The simulator is
    // declared first and so outlives both this setting and the console.
    velmoratest::ScopedEnv portDirectory("VELMORA_PORTS", simulator.PortDirectory());

    Console console;
    guitest::Click(console.Button(1009));
    // Forty readings on the last channel show that the model fills up from the line alone, with no
    // window there to ask for them.
    ASSERT_TRUE(WaitUntil([&] { return ConsoleProbe(console.state).m_trends.FullResolutionCount(15) >= 40; },
                          std::chrono::milliseconds(10000)));
    EXPECT_EQ(console.window.findChild<CTrendsWindow*>(), nullptr) << "nothing opened it";

    const char* shot = std::getenv("VELMORA_TRENDS_SCREENSHOT");
    // A variable that is set but empty counts as not set.
    const bool saving = shot != nullptr && *shot;
    if (saving) {
        // Long enough for a shape, with a reset of the statistics on the way.
        guitest::Spin(std::chrono::milliseconds(6000));
        guitest::Click(console.Button(10));
        guitest::Spin(std::chrono::milliseconds(6000));
    }
    CTrendsWindow* trends = OpenTrends(console);
    if (saving) {
        // The last 14 seconds, following, with the deviation bands and the cursor on a channel.
        trends->Plot()->ZoomBy(14.0 / trends->Plot()->View().Span(), 0);
        trends->BandAction()->trigger();
        // Put 2.5 s before the newest reading, well inside the 14 s in view.
        trends->Plot()->SetCursor(true, ConsoleProbe(console.state).m_trends.Span().newest - 2.5, 6);
        // Channel 3 in kPa, its H and L limits a little either side of
        // where it reads now.
        const TrendsModel& model = ConsoleProbe(console.state).m_trends;
        const auto now = model.ReadingNear(3, model.Span().newest, 5);
        std::optional<AlarmConfiguration> configuration = InletPressure();
        // If there is no reading close enough, the wide limits from the helper stay in place.
        if (now) {
            const double kPa = now->value * 0.01 - 5;
            // At 10100 counts the channel reads 96 kPa, so the limits become 96.25, 96.15, 95.85
            // and 95.75, still falling from HH to LL.
            configuration->channels[3].limits.limit = {kPa + 0.25, kPa + 0.15, kPa - 0.15, kPa - 0.25};
        }
        std::string error;
        EXPECT_TRUE(console.session.SetAlarmConfiguration(configuration, error)) << error;
        trends->SyncConfiguration();
        trends->UnitsAction()->trigger();
        // Long enough for a repaint at the plot's pace after these changes.
        guitest::Spin(std::chrono::milliseconds(1200));
    }
    // Gives the plot time to repaint with the line still streaming.
    guitest::Spin(std::chrono::milliseconds(300));
    std::set<int> all;
    for (int channel = 0; channel < 16; ++channel)
        all.insert(channel);
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all);
    if (saving) {
        // The whole window is taken here, with its toolbar and legend, where the PNG export takes
        // the plot alone. The path comes from the environment, hence the local encoding.
        EXPECT_TRUE(trends->grab().save(QString::fromLocal8Bit(shot), "PNG")) << shot;

    }

    // Disconnect marks the time axis, and the plot names it.
    TrendsModel& model = ConsoleProbe(console.state).m_trends;
    guitest::Click(console.Button(IDC_DISCONNECT));
    const std::vector<TrendMarker> markers = model.Markers(-1e9, 1e9);
    // Has to hold before back() is used on the list.
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.back().kind, TrendMarkerKind::Disconnect);
    // The marker may not lie before the last reading, or the line would seem to have gone on after
    // it was closed.
    EXPECT_GE(markers.back().seconds, model.Span().newest);
    guitest::Click(console.Button(IDC_DISCONNECT));
    // Compared with the count from the first Disconnect, so the second click on the closed port
    // must leave the list as it was.
    EXPECT_EQ(model.Markers(-1e9, 1e9).size(), markers.size()) << "a Disconnect of a closed port marks nothing";
    trends->Plot()->ShowWholeHistory();
    trends->Plot()->Picture();
    // The whole history was drawn just before, so the marker is in view and its name belongs to
    // the latest drawing.
    bool named = false;
    for (const CTrendsRenderer::DrawnText& text : trends->Plot()->Renderer().TextRects())
        named = named || text.text == QStringLiteral("disconnected");
    EXPECT_TRUE(named);
#endif
}

}  // namespace
