// The trends window (Qt, off-screen) over a full day of a full line.
//  1. Memory: 24 hours of sixteen channels at the line's limit (43 reports a
//     second, 59 million readings) fed fast into the console's trends
//     model; the heap it takes, alone and with the window open and painted
//     at every zoom, against its stated bound and the 64 MiB goal, and as a
//     ratio to keeping every reading of the day.
//  2. Repaint: a full repaint of a full-HD window's plot at zooms from one
//     second to 24 hours (at the newest end, across the hour boundary, and
//     inside the older seconds), strips and one plot, deviation bands on;
//     the model's decimation alone and the whole repaint, timed as this
//     thread's CPU (the machine may be shared) and by the wall clock; goal
//     16 ms. Each against the same repaint with ten minutes of history (the
//     baseline): the cost follows the plot's size, not the history.
//  3. Zoom: from 24 hours to one second and back, each step repainted: as
//     a jump (Home, then a one-second range) and as a wheel sweep of 0.8
//     per notch; goal 100 ms for the jump.
//  4. CPU (with --cpu-seconds S > 0, default 24): velmora-sim paced at 57600
//     baud streams into the console window, run by Qt's event loop as the
//     program runs it; the process's CPU with the trends window (full HD)
//     open (on the newest ten minutes and on the newest minute) against
//     closed, in turns; goal at most twice.
//   window_trends_bench [--hours H] [--repaints N] [--cpu-seconds S]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/ConsoleProbe.h"
#include "DayFeed.h"
#include "ProcessUsage.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "view/ClientWindow.h"
#include "view/TrendsPlot.h"
#include "view/TrendsWindow.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::DayFeed;
using bench::REPORTS_PER_SECOND;

constexpr double GOAL_REPAINT_MS = 16.0;
constexpr double GOAL_ZOOM_MS = 100.0;
constexpr double GOAL_MEMORY_MIB = 64.0;
constexpr double GOAL_CPU_RATIO = 2.0;
constexpr double BASELINE_MINUTES = 10.0;

const char* Verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

double HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double MiB(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// CPU time of the calling thread, in milliseconds: what a repaint costs
// whatever else the machine runs at the same time.
double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing {
    double decimate = 0;  // the model's part alone (median)
    double cpu = 0;       // the whole repaint, CPU of this thread (median)
    double wall = 0;      // the whole repaint, wall clock (median)
    double wallWorst = 0;
};

// The model's decimation alone, then a full repaint of the plot,
// synchronously, `repaints` times each.
Timing TimeRepaints(CTrendsPlot& plot, const TrendsModel& model, int repaints)
{
    std::vector<TrendChannelColumns> columns;
    std::vector<double> decimate;
    for (int i = 0; i < repaints; ++i) {
        const double start = ThreadCpuMs();
        model.Decimate(plot.View().channels, plot.View().from, plot.View().to, plot.PlotRect().width(),
                       plot.View().band, columns);
        decimate.push_back(ThreadCpuMs() - start);
    }
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < repaints; ++i) {
        QElapsedTimer timer;
        const double start = ThreadCpuMs();
        timer.start();
        plot.repaint();
        wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(ThreadCpuMs() - start);
    }
    return {Median(decimate), Median(cpu), Median(wall), *std::max_element(wall.begin(), wall.end())};
}

struct Zoom {
    const char* name;
    double span;      // seconds in view
    double endsAgo;   // how long before the newest reading the view ends
};

const Zoom kZooms[] = {
    {"1 s, newest", 1, 0},
    {"10 s, newest", 10, 0},
    {"1 min, newest", 60, 0},
    {"10 min, newest", 600, 0},
    {"1 h, newest", 3600, 0},
    {"1 h across the hour boundary", 3600, 1800},
    {"3 h, newest", 3 * 3600, 0},
    {"12 h, newest", 12 * 3600, 0},
    {"24 h, the whole day", 24 * 3600, 0},
    {"1 s, 12 h ago", 1, 12 * 3600},
    {"1 min, 12 h ago", 60, 12 * 3600},
    {"1 h, 12 h ago", 3600, 12 * 3600},
};

void SetZoom(CTrendsPlot& plot, const TrendsModel& model, const Zoom& zoom)
{
    const double end = model.Span().horizon - zoom.endsAgo + 1e-3;
    plot.SetRange(end - zoom.span, end);
}

// Repaints at every zoom, in strips and in one plot, bands on: the model's
// decimation alone, then the whole repaint (CPU of this thread and wall
// clock, medians). Returns the slowest zoom's CPU median.
double MeasureRepaints(CTrendsWindow& window, const TrendsModel& model, int repaints,
                       std::vector<double>* medians)
{
    CTrendsPlot& plot = *window.Plot();
    double worst = 0;
    std::printf("  %-30s %-26s %-26s\n", "", "strips", "one plot");
    std::printf("  %-30s %-26s %-26s\n", "zoom", "model / repaint cpu / wall", "model / repaint cpu / wall");
    int index = 0;
    for (const Zoom& zoom : kZooms) {
        Timing timing[2];
        for (int stacked = 1; stacked >= 0; --stacked) {
            plot.SetStacked(stacked == 1);
            SetZoom(plot, model, zoom);
            timing[1 - stacked] = TimeRepaints(plot, model, repaints);
        }
        std::printf("  %-30s %5.2f / %5.2f / %5.2f ms     %5.2f / %5.2f / %5.2f ms\n", zoom.name,
                    timing[0].decimate, timing[0].cpu, timing[0].wall, timing[1].decimate, timing[1].cpu,
                    timing[1].wall);
        const double median = std::max(timing[0].cpu, timing[1].cpu);
        worst = std::max(worst, median);
        if (medians != nullptr)
            (*medians)[static_cast<std::size_t>(index)] = median;
        ++index;
    }
    plot.SetStacked(true);
    return worst;
}

struct ZoomFigures {
    double jumpWall = 0;  // 24 h -> 1 s -> 24 h, two repaints (median)
    double jumpCpu = 0;
    double notchWall = 0;  // one wheel notch and its repaint (median sweep / notches)
};

ZoomFigures MeasureZoom(CTrendsWindow& window, const TrendsModel& model, int rounds)
{
    CTrendsPlot& plot = *window.Plot();
    std::printf("== zoom: 24 hours to one second and back, every step repainted, %d rounds\n", rounds);
    std::vector<double> jumps;
    std::vector<double> jumpsCpu;
    std::vector<double> sweeps;
    int sweepSteps = 0;
    for (int round = 0; round < rounds; ++round) {
        // The jump: the whole day (Home), one second at the newest end, the whole day again.
        plot.ShowWholeHistory();
        plot.repaint();
        QElapsedTimer timer;
        const double cpuStart = ThreadCpuMs();
        timer.start();
        SetZoom(plot, model, {"", 1, 0});
        plot.repaint();
        plot.ShowWholeHistory();
        plot.repaint();
        jumps.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        jumpsCpu.push_back(ThreadCpuMs() - cpuStart);

        // The sweep: wheel notches of 0.8 about the newest end, in and out.
        plot.ShowWholeHistory();
        plot.repaint();
        timer.restart();
        int steps = 0;
        while (plot.View().Span() > 1.0) {
            plot.ZoomBy(0.8, plot.View().to);
            plot.repaint();
            ++steps;
        }
        while (plot.View().Span() < 24 * 3600.0) {
            plot.ZoomBy(1.25, plot.View().to);
            plot.repaint();
            ++steps;
        }
        sweeps.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        sweepSteps = steps;
    }
    ZoomFigures figures{Median(jumps), Median(jumpsCpu), Median(sweeps) / sweepSteps};
    std::printf("  jump 24 h -> 1 s -> 24 h, two repaints: %.1f ms (CPU %.1f ms), median of %d\n", figures.jumpWall,
                figures.jumpCpu, rounds);
    std::printf("  wheel sweep: %d notches of 0.8 in and out, each repainted: %.1f ms (%.2f ms a notch)\n",
                sweepSteps, Median(sweeps), figures.notchWall);
    return figures;
}

// CPU of this process with the line full after an hour of it (fed fast
// before Connect), the trends window closed and open in turns (following
// the newest ten minutes, as it opens, and the newest minute, where it
// repaints at every tick); the ratio of the busier open turns to the
// closed ones, or a negative number when the simulator did not start.
double MeasureCpu(double seconds)
{
    const double turn = seconds / 6;
    std::printf("== line paced at 57600 baud, full of value reports, after an hour of them: CPU of this process\n"
                "   (the console window) with the trends window (1920x1080) closed, open on 10 minutes, open on\n"
                "   1 minute; two turns of %.1f s each\n",
                turn);
    velmoratest::TempDir dir("velmora-trends-bench");
    const std::string ports = dir.Path() + "/ports";
    ::setenv("VELMORA_PORTS", ports.c_str(), 1);
    velmoratest::Simulator sim({"--stream-at-start", "--rate", "0", "--baud", "57600"}, 12, ports);
    if (!sim.Listening()) {
        std::printf("  velmora-sim did not start: CPU not measured\n");
        return -1;
    }
    Session session("velmora-client");
    CClientDlg& console = ConsoleProbe::ConsoleOf(session);
    // The console has been up for an hour, so every view is full of readings.
    DayFeed(ConsoleProbe(console).m_trends, std::chrono::hours(1)).Feed(1.0);
    CClientWindow window(session);
    window.show();
    {
        CSingleLock lock(&g_csDialog, true);
        ConsoleProbe(console).m_strPort = "12";
        console.UpdateData(false);
    }
    console.OnConnect();
    // The event loop as the program runs it: asleep until there is work.
    const auto run = [](double turnSeconds) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(turnSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    };
    run(2.0);  // the line settles
    // Every value report changes the model's version (nothing else does in the turns).
    const std::uint64_t reportsBefore = ConsoleProbe(console).m_trends.Version();
    CTrendsWindow* trends = window.ShowTrends();
    trends->resize(1920, 1080);
    trends->hide();
    CTrendsPlot& plot = *trends->Plot();
    const auto cpuOver = [&run](double turnSeconds) {
        const bench::CpuTime before = bench::ProcessCpuSeconds();
        run(turnSeconds);
        return bench::ProcessCpuSeconds().Total() - before.Total();
    };
    double closed = 0;
    double openTen = 0;
    double openOne = 0;
    for (int i = 0; i < 2; ++i) {
        closed += cpuOver(turn);
        window.ShowTrends();
        plot.SetRange(-600, 0);
        plot.SetFollow(true);
        openTen += cpuOver(turn);
        plot.ZoomBy(0.1, plot.View().to);
        openOne += cpuOver(turn);
        trends->hide();
    }
    const std::uint64_t reports = ConsoleProbe(console).m_trends.Version() - reportsBefore;
    console.OnDisconnect();
    console.StopWorkers();
    const double span = turn * 2;
    std::printf("  value reports during the turns: %llu (%.1f a second)\n", static_cast<unsigned long long>(reports),
                static_cast<double>(reports) / (3 * span));
    std::printf("  CPU over %.0f s each: closed %.2f s (%.1f%% of a core), open on 10 minutes %.2f s (%.1f%%), open on "
                "1 minute %.2f s (%.1f%%)\n",
                span, closed, 100 * closed / span, openTen, 100 * openTen / span, openOne, 100 * openOne / span);
    std::printf("  open / closed: %.2f on 10 minutes, %.2f on 1 minute\n", openTen / closed, openOne / closed);
    return closed > 0 ? std::max(openTen, openOne) / closed : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    double hours = 24.0;
    int repaints = 15;
    double cpuSeconds = 24.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--hours") == 0)
            hours = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repaints") == 0)
            repaints = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--cpu-seconds") == 0)
            cpuSeconds = std::atof(argv[i + 1]);
    }
    if (argc % 2 == 0 || hours <= 0 || repaints <= 0 || cpuSeconds < 0) {
        std::fprintf(stderr, "usage: window_trends_bench [--hours H] [--repaints N] [--cpu-seconds S]\n");
        return 2;
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    std::printf("Trends window (Qt, off-screen) over %.0f h of 16 channels at %.0f reports/s, fed fast\n", hours,
                REPORTS_PER_SECOND);
    std::printf("Repaints are timed as CPU of this thread (what they cost, whatever else runs) and by the wall\n"
                "clock; the verdicts use the CPU figures, the wall clock shows what the machine allowed.\n");

    // The baseline first: ten minutes of history, the same window and zooms.
    std::vector<double> baseline(std::size(kZooms));
    {
        Session session("velmora-client");
        CClientDlg& console = ConsoleProbe::ConsoleOf(session);
        DayFeed(ConsoleProbe(console).m_trends).Feed(BASELINE_MINUTES / 60);
        CTrendsWindow window(session);
        window.resize(1920, 1080);
        window.show();
        QApplication::processEvents();
        std::printf("== repaint baseline: %.0f minutes of history, plot %dx%d, bands on, %d repaints a zoom "
                    "(medians)\n",
                    BASELINE_MINUTES, window.Plot()->width(), window.Plot()->height(), repaints);
        window.BandAction()->trigger();
        MeasureRepaints(window, ConsoleProbe(console).m_trends, repaints, &baseline);
    }

    const double heapBefore = HeapInUseMiB();
    Session session("velmora-client");
    CClientDlg& console = ConsoleProbe::ConsoleOf(session);
    const Clock::time_point fillStart = Clock::now();
    DayFeed feed(ConsoleProbe(console).m_trends);
    feed.Feed(hours);
    const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
    const double heapModel = HeapInUseMiB() - heapBefore;
    const double readings = hours * 3600 * REPORTS_PER_SECOND * 16;
    const double everyReading = readings * 12 / (1024.0 * 1024.0);
    const double bound = MiB(TrendsModel::MemoryBound());
    std::printf("== memory: %.0f h fed in %.1f s (%.0fx real time), %.1f million readings\n", hours, fillSeconds,
                hours * 3600 / fillSeconds, readings / 1e6);
    std::printf("  the model's own account %.1f MiB; its bound %.1f MiB (every reading of the day at 12 bytes "
                "would be %.0f MiB)\n",
                MiB(ConsoleProbe(console).m_trends.MemoryBytes()), bound, everyReading);
    std::printf("  heap in use, the console and its model alone: %.1f MiB\n", heapModel);

    CTrendsWindow window(session);
    window.resize(1920, 1080);
    window.show();
    QApplication::processEvents();
    window.BandAction()->trigger();
    std::printf("== repaint: %.0f h of history, plot %dx%d, bands on, %d repaints a zoom (medians)\n", hours,
                window.Plot()->width(), window.Plot()->height(), repaints);
    std::vector<double> medians(std::size(kZooms));
    const double worstMedian = MeasureRepaints(window, ConsoleProbe(console).m_trends, repaints, &medians);
    double worstRatio = 0;
    for (std::size_t i = 0; i < medians.size(); ++i)
        worstRatio = std::max(worstRatio, medians[i] / std::max(baseline[i], 1e-3));
    std::printf("  slowest zoom %.2f ms; against %.0f minutes of history at the same zoom at most %.2fx\n",
                worstMedian, BASELINE_MINUTES, worstRatio);

    const ZoomFigures zoom = MeasureZoom(window, ConsoleProbe(console).m_trends, 5);

    const double heapWindow = HeapInUseMiB() - heapBefore;
    const double windowPixels = MiB(static_cast<std::size_t>(window.width()) * window.height() * 4);
    std::printf("== memory with the trends window open and painted at every zoom\n");
    std::printf("  heap in use %.1f MiB (the window's own pixels, %dx%d at 4 bytes, are %.1f MiB of it); the "
                "model's account %.1f MiB\n",
                heapWindow, window.width(), window.height(), windowPixels, MiB(ConsoleProbe(console).m_trends.MemoryBytes()));
    window.hide();

    const double cpuRatio = cpuSeconds > 0 ? MeasureCpu(cpuSeconds) : -1;

    std::printf("== goals: figure, goal, figure / goal\n");
    std::printf("  repaint at any zoom, %.0f h of 16 channels: slowest %.2f ms (CPU)   goal <= %.0f ms   %.2f   %s\n",
                hours, worstMedian, GOAL_REPAINT_MS, worstMedian / GOAL_REPAINT_MS,
                Verdict(worstMedian <= GOAL_REPAINT_MS));
    std::printf("  zoom 24 h -> 1 s -> 24 h: %.1f ms (CPU; wall %.1f ms)   goal <= %.0f ms   %.2f   %s\n",
                zoom.jumpCpu, zoom.jumpWall, GOAL_ZOOM_MS, zoom.jumpCpu / GOAL_ZOOM_MS,
                Verdict(zoom.jumpCpu <= GOAL_ZOOM_MS));
    const double heapWorst = std::max(heapModel, heapWindow);
    std::printf("  %.0f h of history (bound %.1f MiB): heap %.1f MiB model alone, %.1f MiB window open   goal <= "
                "%.0f MiB   %.2f / %.2f   %s\n",
                hours, bound, heapModel, heapWindow, GOAL_MEMORY_MIB, heapModel / GOAL_MEMORY_MIB,
                heapWindow / GOAL_MEMORY_MIB, Verdict(heapWorst <= GOAL_MEMORY_MIB && bound <= GOAL_MEMORY_MIB));
    if (cpuRatio >= 0)
        std::printf("  CPU at the line's full rate, trends window open / closed (busier zoom): %.2f   goal <= %.0f   "
                    "%.2f   %s\n",
                    cpuRatio, GOAL_CPU_RATIO, cpuRatio / GOAL_CPU_RATIO, Verdict(cpuRatio <= GOAL_CPU_RATIO));
    else
        std::printf("  CPU at the line's full rate: not measured\n");
    return 0;
}
