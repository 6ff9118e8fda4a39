// The "Trends" window beside dialog 102: reached from the context menu and
// its shortcut, it draws the channels the console's model holds (filled
// whether or not the window was open), pauses, zooms, pans and follows from
// the mouse and the keyboard, reads out under a cursor, and saves what is in
// view as a CSV that reads back to the readings and as a PNG.
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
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
#include "view/TrendsPalette.h"
#include "view/TrendsPlot.h"
#include "view/TrendsWindow.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;

// One reading as fed: report time in seconds after the first read, and its group.
struct Fed {
    double seconds;
    int seq;
    int channel;
    int value;
    int aux;
};

// Feeds value reports into the console's trends as the reader tells them:
// a read, then its report, on one pair of clocks so every read agrees on
// the wall-clock time. Channel c reads 1000 + 3000 c and a wiggle.
struct ReportFeeder {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point utcStart = std::chrono::system_clock::now();

    void Report(TrendsModel& model, double seconds, const ValueReport& report) const
    {
        const std::uint8_t byte = 0;
        const auto offset = std::chrono::microseconds(static_cast<long long>(seconds * 1e6 + 0.5));
        model.OnChunkRead({&byte, 1, start + offset, utcStart + offset});
        model.OnValueReport({&report, 0});
    }

    std::vector<Fed> Feed(TrendsModel& model, int reports, double interval, std::uint32_t channels = 0xFFFFu) const
    {
        std::vector<Fed> fed;
        for (int r = 0; r < reports; ++r) {
            ValueReport report;
            report.seqNr = static_cast<std::uint8_t>(r);
            for (int channel = 0; channel < 16; ++channel) {
                if (!((channels >> channel) & 1u))
                    continue;
                const int value = 1000 + 3000 * channel + (r * 37 + channel * 11) % 200;
                const int aux = 1 + channel % 4;
                report.groups.push_back({static_cast<std::uint8_t>(channel), static_cast<std::uint16_t>(value),
                                         static_cast<std::uint8_t>(aux)});
                fed.push_back({r * interval, r % 256, channel, value, aux});
            }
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
        const QRgb colour = TrendChannelColour(channel).rgb() & 0xFFFFFFu;
        for (int y = plot.top() + 1; y < plot.bottom() && !drawn.count(channel); ++y) {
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
    EXPECT_TRUE(console.window.actions().contains(action)) << "the shortcut works with no menu open";
    EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);

    // The context menu offers it; choosing it opens the window.
    QStringList offered;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* item : menu->actions()) {
            offered << item->text();
            if (item == action) {
                menu->setActiveAction(item);
                item->trigger();
            }
        }
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), console.window.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&console.window, &menuEvent);
    EXPECT_TRUE(offered.contains(QStringLiteral("Trends..."))) << offered.join(", ").toStdString();
    CTrendsWindow* trends = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        trends = console.window.findChild<CTrendsWindow*>();
        return trends != nullptr && trends->isVisible();
    }));
    EXPECT_TRUE(trends->isWindow());
    EXPECT_EQ(console.window.Controls().size(), controls);

    // Closed and opened again by the shortcut's action: the same window.
    trends->close();
    action->trigger();
    EXPECT_TRUE(WaitUntil([&] { return trends->isVisible(); }));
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
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all);
    EXPECT_EQ(trends->StackedAction()->shortcut(), QKeySequence(Qt::Key_S));
    trends->StackedAction()->trigger();
    EXPECT_FALSE(trends->Plot()->View().stacked);
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all) << "all in one plot";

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
    EXPECT_TRUE(readout.contains(QStringLiteral("reading 16"))) << readout.toStdString();
    EXPECT_TRUE(readout.contains(QStringLiteral("deviation "))) << readout.toStdString();
    EXPECT_FALSE(readout.contains(QStringLiteral("none yet"))) << "200 readings in, there is a deviation";
}

TEST(TrendsWindowTest, PauseFreezesThePlotWhileReadingsKeepArriving)
{
    Console console;
    TrendsModel& model = ConsoleProbe(console.state).m_trends;
    const ReportFeeder feeder;
    feeder.Feed(model, 100, 0.05);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    ASSERT_TRUE(plot->View().follow);

    EXPECT_EQ(trends->PauseAction()->shortcut(), QKeySequence(Qt::Key_P));
    trends->PauseAction()->trigger();
    EXPECT_TRUE(model.IsPaused());
    EXPECT_TRUE(trends->StatusText().contains(QStringLiteral("paused"))) << trends->StatusText().toStdString();
    plot->Refresh();
    const QImage frozen = plot->Picture();
    const double before = model.Span().newest;

    // More readings, later in time, from the same line.
    ValueReport report;
    report.groups.push_back({0, 60000, 1});
    for (int r = 0; r < 50; ++r)
        feeder.Report(model, 10.0 + r, report);
    EXPECT_GT(model.Span().newest, before) << "the readings go on";
    plot->Refresh();
    EXPECT_EQ(plot->Picture(), frozen) << "the plot stays as it was";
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
    const double span = plot->View().Span();

    // The wheel zooms about the pointer: a notch up is 0.8 times the span.
    plot->SetFollow(false);
    const QPointF middle = QRectF(plot->PlotRect()).center();
    const double timeAtPointer = CTrendsRenderer::TimeAt(plot->PlotRect(), plot->View(), middle.x());
    QWheelEvent wheel(middle, plot->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    EXPECT_NEAR(plot->View().Span(), span * 0.8, span * 1e-9);
    EXPECT_NEAR(CTrendsRenderer::TimeAt(plot->PlotRect(), plot->View(), middle.x()), timeAtPointer, span * 1e-6);

    // A drag pans and stops following.
    plot->SetFollow(true);
    ASSERT_TRUE(trends->FollowAction()->isChecked());
    const double from = plot->View().from;
    const QPointF start = middle;
    const QPointF end = middle + QPointF(100, 0);
    QMouseEvent press(QEvent::MouseButtonPress, start, plot->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, end, plot->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, end, plot->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(plot, &press);
    QApplication::sendEvent(plot, &move);
    QApplication::sendEvent(plot, &release);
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
    EXPECT_NEAR(plot->View().to, ConsoleProbe(console.state).m_trends.Span().horizon + plot->View().Span() * 0.02, 1e-6);

    // Zoom in and out by their buttons' keys.
    const double followed = plot->View().Span();
    for (QAction* action : trends->actions())
        if (action->shortcut() == QKeySequence(Qt::Key_Plus))
            action->trigger();
    EXPECT_NEAR(plot->View().Span(), followed / 2, 1e-9);

    // Autoscale fits each strip to what is in view; off, the axes stay
    // where they were as the view moves on.
    plot->Picture();
    const double fittedLow = plot->View().laneLow[3];
    EXPECT_GT(fittedLow, 9000) << "channel 3 reads 10000 to 10200";
    EXPECT_LT(plot->View().laneHigh[3], 10400);
    EXPECT_EQ(trends->AutoscaleAction()->shortcut(), QKeySequence(Qt::Key_A));
    trends->AutoscaleAction()->trigger();
    EXPECT_FALSE(plot->View().autoscale);
    plot->SetRange(-1000, -900);
    plot->Picture();
    EXPECT_EQ(plot->View().laneLow[3], fittedLow);
    trends->FollowAction()->trigger();
    EXPECT_EQ(trends->BandAction()->shortcut(), QKeySequence(Qt::Key_D));
    trends->BandAction()->trigger();
    EXPECT_TRUE(plot->View().band);

    // The cursor by keyboard: Shift+Right moves it, Up picks the next channel.
    guitest::PressKey(plot, Qt::Key_Right, QString(), Qt::ShiftModifier);
    EXPECT_TRUE(plot->View().cursorShown);
    EXPECT_TRUE(trends->CursorAction()->isChecked());
    const int channel = plot->View().cursorChannel;
    EXPECT_GE(channel, 0);
    const double cursor = plot->View().cursorTime;
    guitest::PressKey(plot, Qt::Key_Right, QString(), Qt::ShiftModifier);
    EXPECT_NEAR(plot->View().cursorTime, cursor + plot->View().Span() / plot->PlotRect().width(), 1e-9);
    guitest::PressKey(plot, Qt::Key_Up);
    EXPECT_EQ(plot->View().cursorChannel, (channel + 1) % 16);
    EXPECT_TRUE(trends->ReadoutText().contains(
        QStringLiteral("A/D-%1").arg(QChar("0123456789ABCDEF"[(channel + 1) % 16]))))
        << trends->ReadoutText().toStdString();
}

TEST(TrendsWindowTest, SavesWhatIsInViewAsACsvThatReadsBackAndAsAPicture)
{
    Console console;
    const std::vector<Fed> fed = ReportFeeder().Feed(ConsoleProbe(console.state).m_trends, 300, 0.02, 0b1010'0000'0000'0111u);
    CTrendsWindow* trends = OpenTrends(console);
    CTrendsPlot* plot = trends->Plot();
    // From the 100th report to just before the 200th, channel 1 hidden.
    plot->SetRange(100 * 0.02 - 1e-4, 200 * 0.02 - 1e-4);
    trends->ChannelBox(1)->setChecked(false);

    velmoratest::TempDir dir("velmora-trends");
    const QString csvPath = QString::fromStdString(dir.Entry("view.csv"));
    QString error;
    ASSERT_TRUE(trends->ExportCsv(csvPath, error)) << error.toStdString();

    std::ifstream csv(csvPath.toStdString());
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "time,seconds,seq,channel,value,aux") << "the columns of velmora-cli monitor --csv";
    std::vector<Fed> expected;
    for (const Fed& f : fed)
        if (f.seconds >= 2.0 - 1e-6 && f.seconds < 4.0 - 1e-6 && f.channel != 1)
            expected.push_back(f);
    std::size_t row = 0;
    while (std::getline(csv, line)) {
        ASSERT_LT(row, expected.size()) << line;
        std::istringstream fields(line);
        std::string time, seconds, seq, channel, value, aux;
        std::getline(fields, time, ',');
        std::getline(fields, seconds, ',');
        std::getline(fields, seq, ',');
        std::getline(fields, channel, ',');
        std::getline(fields, value, ',');
        std::getline(fields, aux, ',');
        const Fed& want = expected[row];
        EXPECT_EQ(time.size(), 24u) << time;
        EXPECT_NEAR(std::stod(seconds), want.seconds, 0.0011) << line;
        EXPECT_EQ(std::stoi(seq), want.seq) << line;
        EXPECT_EQ(std::stoi(channel), want.channel) << line;
        EXPECT_EQ(std::stoi(value), want.value) << line;
        EXPECT_EQ(std::stoi(aux), want.aux) << line;
        ++row;
    }
    EXPECT_EQ(row, expected.size());
    EXPECT_EQ(expected.size(), 100u * 4) << "channels 0, 2, 13 and 15 of 100 reports";

    const QString pngPath = QString::fromStdString(dir.Entry("view.png"));
    ASSERT_TRUE(trends->ExportPng(pngPath));
    const QImage picture(pngPath);
    EXPECT_EQ(picture.size(), plot->size());
    EXPECT_EQ(ChannelsDrawn(picture, plot->PlotRect()), (std::set<int>{0, 2, 13, 15}));

    QString refused;
    EXPECT_FALSE(trends->ExportCsv(QString::fromStdString(dir.Entry("no/such/dir.csv")), refused));
    EXPECT_FALSE(refused.isEmpty());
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
    velmoratest::ScopedEnv portDirectory("VELMORA_PORTS", simulator.PortDirectory());

    Console console;
    guitest::Click(console.Button(1009));
    ASSERT_TRUE(WaitUntil([&] { return ConsoleProbe(console.state).m_trends.FullResolutionCount(15) >= 40; },
                          std::chrono::milliseconds(10000)));
    EXPECT_EQ(console.window.findChild<CTrendsWindow*>(), nullptr) << "nothing opened it";

    const char* shot = std::getenv("VELMORA_TRENDS_SCREENSHOT");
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
        trends->Plot()->SetCursor(true, ConsoleProbe(console.state).m_trends.Span().newest - 2.5, 6);
    }
    guitest::Spin(std::chrono::milliseconds(300));
    std::set<int> all;
    for (int channel = 0; channel < 16; ++channel)
        all.insert(channel);
    EXPECT_EQ(ChannelsDrawn(trends->Plot()), all);
    if (saving) {
        EXPECT_TRUE(trends->grab().save(QString::fromLocal8Bit(shot), "PNG")) << shot;
    }
#endif
}

}  // namespace
