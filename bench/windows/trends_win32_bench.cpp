// The Win32 Trends window (velmora-client.exe's, under Wine or on Windows)
// over a full day of a full line, the counterpart of window_trends_bench
// (Qt): the same day of sixteen channels (bench/DayFeed.h), the same zooms.
//  1. Repaint: a full repaint of the plot (the present layer, GDI's axes
//     and texts, SetDIBitsToDevice to the window) at zooms from one second
//     to 24 hours, strips and one plot, deviation bands on; CPU of the
//     process (GetProcessTimes, over the repaints of a zoom) and the wall
//     clock (median); goal 16 ms. Each against the same repaint with ten
//     minutes of history (the baseline).
//  2. Zoom: 24 hours to one second and back, two repaints; goal 100 ms.
//  3. CPU (with --cpu-seconds S > 0, default 24, and a simulator streaming
//     at 57600 baud behind COM --port, default 12): the console dialog
//     connected, run by a message loop that sleeps until there is work;
//     the process's CPU with the Trends window open (on the newest ten
//     minutes and on the newest minute) against closed, in turns; goal at
//     most twice.
//   trends_win32_bench [--hours H] [--repaints N] [--cpu-seconds S] [--port P]
#include "session/Session.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DayFeed.h"
#include "winview/ClientDialog.h"
#include "winview/TrendsWindowWin32.h"

namespace {

using bench::DayFeed;
using bench::REPORTS_PER_SECOND;

constexpr double GOAL_REPAINT_MS = 16.0;
constexpr double GOAL_ZOOM_MS = 100.0;
constexpr double GOAL_CPU_RATIO = 2.0;
constexpr double BASELINE_MINUTES = 10.0;
// The Qt benchmark's window.
constexpr int WINDOW_WIDTH = 1920;
constexpr int WINDOW_HEIGHT = 1080;

const char* Verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

double Seconds(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e7;
}

// CPU seconds of every thread of this process so far.
double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    return Seconds(kernel) + Seconds(user);
}

double WallMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs this thread's messages as a program's loop does, asleep until
// there is work, for `seconds`.
void RunMessages(HWND dialog, double seconds)
{
    const double end = WallMs() + seconds * 1000;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (dialog == nullptr || !IsWindow(dialog) || !IsDialogMessageW(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        const double left = end - WallMs();
        if (left <= 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left) + 1, QS_ALLINPUT);
    }
}

// The Trends window at the Qt benchmark's size, its client area.
void SizeWindow(CTrendsWindowWin32& window)
{
    RECT frame = {0, 0, WINDOW_WIDTH, WINDOW_HEIGHT};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window.Window(), GWL_STYLE)), FALSE, 0);
    SetWindowPos(window.Window(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RunMessages(nullptr, 0.1);
}

struct Timing {
    double cpu = 0;   // the whole repaint, CPU of the process (mean over the repaints)
    double wall = 0;  // the whole repaint, wall clock (median)
};

Timing TimeRepaints(CTrendsWindowWin32& window, int repaints)
{
    std::vector<double> wall;
    const double cpuStart = ProcessCpuSeconds();
    for (int i = 0; i < repaints; ++i) {
        const double start = WallMs();
        window.Repaint();
        wall.push_back(WallMs() - start);
    }
    return {(ProcessCpuSeconds() - cpuStart) * 1000 / repaints, Median(wall)};
}

struct Zoom {
    const char* name;
    double span;
    double endsAgo;
};

// The zooms of window_trends_bench.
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

void SetZoom(CTrendsWindowWin32& window, const TrendsModel& model, const Zoom& zoom)
{
    const double end = model.Span().horizon - zoom.endsAgo + 1e-3;
    window.Presenter().SetRange(end - zoom.span, end);
}

// Repaints at every zoom, in strips and in one plot, bands on. Returns the
// slowest zoom's CPU.
double MeasureRepaints(CTrendsWindowWin32& window, const TrendsModel& model, int repaints, std::vector<double>& cpu)
{
    double worst = 0;
    std::printf("  %-30s %-22s %-22s\n", "", "strips", "one plot");
    std::printf("  %-30s %-22s %-22s\n", "zoom", "repaint cpu / wall", "repaint cpu / wall");
    std::size_t index = 0;
    for (const Zoom& zoom : kZooms) {
        Timing timing[2];
        for (int stacked = 1; stacked >= 0; --stacked) {
            window.Presenter().SetStacked(stacked == 1);
            SetZoom(window, model, zoom);
            timing[1 - stacked] = TimeRepaints(window, repaints);
        }
        std::printf("  %-30s %5.2f / %5.2f ms        %5.2f / %5.2f ms\n", zoom.name, timing[0].cpu, timing[0].wall,
                    timing[1].cpu, timing[1].wall);
        cpu[index++] = std::max(timing[0].cpu, timing[1].cpu);
        worst = std::max(worst, std::max(timing[0].cpu, timing[1].cpu));
    }
    window.Presenter().SetStacked(true);
    return worst;
}

// The console dialog connected to COM `port` at the line's full rate, after
// an hour of history, the Trends window closed and open in turns; the
// ratio of the busier open turns to the closed ones, or a negative number
// when the line did not open.
double MeasureCpu(double seconds, int port)
{
    const double turn = seconds / 6;
    std::printf("== line paced at 57600 baud, full of value reports, after an hour of them: CPU of this process\n"
                "   (the console dialog) with the Trends window (%dx%d) closed, open on 10 minutes, open on\n"
                "   1 minute; two turns of %.1f s each\n",
                WINDOW_WIDTH, WINDOW_HEIGHT, turn);
    Session session("velmora-client");
    DayFeed(session.Trends(), std::chrono::hours(1)).Feed(1.0);
    session.SetPortBoxText(std::to_string(port));
    CClientDialog dialog(session);
    dialog.ConnectWhenUp();
    HWND window = dialog.Create();
    if (window == nullptr) {
        std::printf("  the dialog could not be made: CPU not measured\n");
        return -1;
    }
    RunMessages(window, 2.0);  // the line settles
    const std::uint64_t before = session.Trends().Version();
    RunMessages(window, 0.5);
    if (!session.IsLineOpen() || session.Trends().Version() == before) {
        std::printf("  no value reports from COM%d: CPU not measured\n", port);
        return -1;
    }
    CTrendsWindowWin32& trends = dialog.ShowTrends();
    SizeWindow(trends);
    trends.Close();
    const std::uint64_t reportsBefore = session.Trends().Version();
    const auto cpuOver = [window](double turnSeconds) {
        const double start = ProcessCpuSeconds();
        RunMessages(window, turnSeconds);
        return ProcessCpuSeconds() - start;
    };
    double closed = 0;
    double openTen = 0;
    double openOne = 0;
    for (int i = 0; i < 2; ++i) {
        closed += cpuOver(turn);
        dialog.ShowTrends();
        trends.Presenter().SetRange(-600, 0);
        trends.Presenter().SetFollow(true);
        openTen += cpuOver(turn);
        trends.Presenter().ZoomBy(0.1, trends.View().to);
        openOne += cpuOver(turn);
        trends.Close();
    }
    const std::uint64_t reports = session.Trends().Version() - reportsBefore;
    const double span = turn * 2;
    std::printf("  value reports during the turns: %llu (%.1f a second)\n", static_cast<unsigned long long>(reports),
                static_cast<double>(reports) / (3 * span));
    std::printf("  CPU over %.0f s each: closed %.2f s (%.1f%% of a core), open on 10 minutes %.2f s (%.1f%%), open on "
                "1 minute %.2f s (%.1f%%)\n",
                span, closed, 100 * closed / span, openTen, 100 * openTen / span, openOne, 100 * openOne / span);
    std::printf("  open / closed: %.2f on 10 minutes, %.2f on 1 minute\n", openTen / closed, openOne / closed);
    session.Close();
    return closed > 0 ? std::max(openTen, openOne) / closed : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    double hours = 24.0;
    int repaints = 15;
    double cpuSeconds = 24.0;
    int port = 12;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--hours") == 0)
            hours = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repaints") == 0)
            repaints = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--cpu-seconds") == 0)
            cpuSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
    }
    if (argc % 2 == 0 || hours <= 0 || repaints <= 0 || cpuSeconds < 0) {
        std::fprintf(stderr, "usage: trends_win32_bench [--hours H] [--repaints N] [--cpu-seconds S] [--port P]\n");
        return 2;
    }
    InitCommonControls();
    std::printf("Trends window (Win32) over %.0f h of 16 channels at %.0f reports/s, fed fast\n", hours,
                REPORTS_PER_SECOND);
    std::printf("Repaints are timed as CPU of the process (GetProcessTimes over a zoom's repaints) and by the\n"
                "wall clock; the verdicts use the CPU figures.\n");

    std::vector<double> baseline(std::size(kZooms));
    {
        Session session("velmora-client");
        DayFeed(session.Trends()).Feed(BASELINE_MINUTES / 60);
        CTrendsWindowWin32 window(session);
        window.Show(nullptr);
        SizeWindow(window);
        window.Press(TrendsButton::Band);
        const PixelRect plot = window.PlotRect();
        RECT client;
        GetClientRect(window.Plot(), &client);
        std::printf("== repaint baseline: %.0f minutes of history, plot %ldx%ld, bands on, %d repaints a zoom\n",
                    BASELINE_MINUTES, client.right, client.bottom, repaints);
        (void)plot;
        MeasureRepaints(window, session.Trends(), repaints, baseline);
    }

    Session session("velmora-client");
    const double fillStart = WallMs();
    DayFeed(session.Trends()).Feed(hours);
    const double fillSeconds = (WallMs() - fillStart) / 1000;
    std::printf("== %.0f h fed in %.1f s (%.0fx real time), %.1f million readings; the model's account %.1f MiB\n",
                hours, fillSeconds, hours * 3600 / fillSeconds, hours * 3600 * REPORTS_PER_SECOND * 16 / 1e6,
                static_cast<double>(session.Trends().MemoryBytes()) / (1024.0 * 1024.0));
    CTrendsWindowWin32 window(session);
    window.Show(nullptr);
    SizeWindow(window);
    window.Press(TrendsButton::Band);
    RECT client;
    GetClientRect(window.Plot(), &client);
    std::printf("== repaint: %.0f h of history, plot %ldx%ld, bands on, %d repaints a zoom\n", hours, client.right,
                client.bottom, repaints);
    std::vector<double> cpu(std::size(kZooms));
    const double worst = MeasureRepaints(window, session.Trends(), repaints, cpu);
    double worstRatio = 0;
    for (std::size_t i = 0; i < cpu.size(); ++i)
        worstRatio = std::max(worstRatio, cpu[i] / std::max(baseline[i], 1e-3));
    std::printf("  slowest zoom %.2f ms; against %.0f minutes of history at the same zoom at most %.2fx\n", worst,
                BASELINE_MINUTES, worstRatio);

    // The jump: the whole day, one second at the newest end, the whole day again.
    std::vector<double> jumps;
    for (int round = 0; round < 5; ++round) {
        window.Presenter().ShowWholeHistory();
        window.Repaint();
        const double start = ProcessCpuSeconds();
        SetZoom(window, session.Trends(), {"", 1, 0});
        window.Repaint();
        window.Presenter().ShowWholeHistory();
        window.Repaint();
        jumps.push_back((ProcessCpuSeconds() - start) * 1000);
    }
    const double jump = Median(jumps);
    std::printf("== zoom: jump 24 h -> 1 s -> 24 h, two repaints: CPU %.1f ms, median of 5\n", jump);
    window.Close();

    const double cpuRatio = cpuSeconds > 0 ? MeasureCpu(cpuSeconds, port) : -1;

    std::printf("== goals: figure, goal, figure / goal\n");
    std::printf("  repaint at any zoom, %.0f h of 16 channels: slowest %.2f ms (CPU)   goal <= %.0f ms   %.2f   %s\n",
                hours, worst, GOAL_REPAINT_MS, worst / GOAL_REPAINT_MS, Verdict(worst <= GOAL_REPAINT_MS));
    std::printf("  zoom 24 h -> 1 s -> 24 h: %.1f ms (CPU)   goal <= %.0f ms   %.2f   %s\n", jump, GOAL_ZOOM_MS,
                jump / GOAL_ZOOM_MS, Verdict(jump <= GOAL_ZOOM_MS));
    if (cpuRatio >= 0)
        std::printf("  CPU at the line's full rate, trends window open / closed (busier zoom): %.2f   goal <= %.0f   "
                    "%.2f   %s\n",
                    cpuRatio, GOAL_CPU_RATIO, cpuRatio / GOAL_CPU_RATIO, Verdict(cpuRatio <= GOAL_CPU_RATIO));
    else
        std::printf("  CPU at the line's full rate: not measured\n");
    return 0;
}
