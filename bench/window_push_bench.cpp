// The console window (Qt, off-screen) under the text of a full line.
//  1. Memory: the equivalent of one hour of full-rate reports fed fast through
//     the reader's own pass (ValueReportFeed), the window pushed after every
//     300 ms worth of text and repainted now and then; resident memory at
//     each quarter hour and at its peak, against a bound that follows from
//     the 100,000-line cap of each pane.
//  2. Push: the cost of one refresh tick (CClientDlg::OnTimer(1), which
//     pushes the panes into the window under g_csDialog) after 30 new lines
//     and after a full-rate tick's worth of reads, with the panes holding
//     1,000 and 100,000 lines; the 100,000/1,000 ratio. The repaint that
//     follows is measured beside it.
//   window_push_bench [--minutes M] [--ticks N]
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ProcessUsage.h"
#include "ValueReportFeed.h"
#include "console/ClientDlg.h"
#include "view/ClientWindow.h"
#include "platform/Locks.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::LINE_BYTES_PER_SECOND;
using bench::READ_CHUNK;

constexpr double TICK_SECONDS = REFRESH_INTERVAL_MS / 1000.0;
// Reads of 8 bytes that one 300 ms tick of a full line brings: 216.
constexpr long FULL_TICK_CHUNKS = static_cast<long>(LINE_BYTES_PER_SECOND * TICK_SECONDS / READ_CHUNK);
// A light tick: 30 new "Read:" lines.
constexpr long LIGHT_TICK_CHUNKS = 30;
constexpr long SHORT_PANE = 1000;
constexpr long FULL_PANE = MAX_PANE_LINES;
constexpr double GOAL_PUSH_RATIO = 2.0;
// Template IDs of the Messages and Com/Resp panes.
constexpr int MESSAGES_PANE_ID = 1002;
constexpr int COM_RESP_PANE_ID = 1014;

// The resident memory the window may reach under this traffic. Each pane
// keeps at most 100,000 lines, twice: in the console (bytes, plus about 100
// bytes of bookkeeping per text put in front) and in the window's document
// (UTF-16, a few hundred bytes per block, and dropped text that the
// document's buffer keeps until it compacts, up to about as much again).
// Full-rate reports make lines of ~40 bytes on Messages ("Read:" lines, one
// "Values Reported:" line of ~270 in 17) and ~110 on Com/Resp: about 4 MB
// and 11 MB of text, so roughly 15 MB + 2 x 30 MB + 200 k blocks x ~400 bytes
// = ~150 MB, plus ~30 MB for Qt and the program. 400 MB is that with room
// for allocator slack. (The cap counts lines, not bytes: a pane of 100,000
// lines of the longest texts, 1000-byte comments, would need far more.)
constexpr double MEMORY_BOUND_MIB = 400.0;
// Once both panes are full, memory should stay level: allowed growth over the
// second half of the hour. (Right after the panes fill it still rises a
// little: each document's text buffer keeps the text it dropped until the
// buffer is nearly full, then compacts.)
constexpr double MEMORY_GROWTH_LIMIT = 0.05;

const char* Verdict(bool met)
{
    return met ? "PASS" : "MISS";
}

// Lets the window handle what the push left for it: layout and repaint.
void Repaint()
{
    QApplication::processEvents(QEventLoop::AllEvents);
}

void Refresh(CClientDlg& console)
{
    console.OnTimer(REFRESH_TIMER_ID);
}

struct PaneLines {
    long messages = 0;
    long comResp = 0;
};

PaneLines LinesOf(CClientDlg& console)
{
    CSingleLock dialogLock(&g_csDialog, true);
    return {static_cast<long>(console.m_strMessages.GetLineCount()),
            static_cast<long>(console.m_strComResp.GetLineCount())};
}

// Empties the panes and fills Messages and Com/Resp to `lines` lines each
// with what the line brings, then shows them.
void FillPanes(CClientDlg& console, bench::ValueReportFeed& feed, long lines)
{
    {
        CSingleLock dialogLock(&g_csDialog, true);
        console.m_strMessages.Empty();
        console.m_strComResp.Empty();
    }
    while (LinesOf(console).messages < lines)
        feed.Feed(std::max<long>(1, (lines - LinesOf(console).messages) / 2));
    for (;;) {
        CSingleLock dialogLock(&g_csDialog, true);
        if (console.m_strComResp.GetLineCount() >= lines)
            break;
        console.AddComResp(feed.NextValueText());
    }
    Refresh(console);
    Repaint();
}

struct Sample {
    std::vector<double> push;     // microseconds
    std::vector<double> repaint;  // microseconds
    PaneLines before;             // pane lines at the last measured tick
};

// The value below which `share` of the values lie.
double Quantile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

double Median(const std::vector<double>& values)
{
    return Quantile(values, 0.5);
}

double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// `ticks` refresh ticks, each after `chunks` reads, the panes holding about
// `paneLines` lines (refilled before every tick when below the cap). Ticks
// right after the panes were shown whole are not counted: in use the window
// shows a pane whole only at the start and after Clear.
Sample MeasurePush(CClientDlg& console, bench::ValueReportFeed& feed, long paneLines, long chunks, int ticks)
{
    constexpr int WARM_UP_TICKS = 3;
    Sample sample;
    const bool refill = paneLines < FULL_PANE;
    if (!refill)
        FillPanes(console, feed, paneLines);
    for (int tick = -WARM_UP_TICKS; tick < ticks; ++tick) {
        if (refill) {
            // Refilled and shown whole, then one tick not counted, so that
            // the counted one meets the widget as it is in use.
            FillPanes(console, feed, paneLines);
            feed.Feed(chunks);
            Refresh(console);
            Repaint();
        }
        feed.Feed(chunks);
        sample.before = LinesOf(console);
        const Clock::time_point start = Clock::now();
        Refresh(console);
        const Clock::time_point pushed = Clock::now();
        Repaint();
        const Clock::time_point painted = Clock::now();
        if (tick < 0)
            continue;
        sample.push.push_back(std::chrono::duration<double, std::micro>(pushed - start).count());
        sample.repaint.push_back(std::chrono::duration<double, std::micro>(painted - pushed).count());
    }
    return sample;
}

QPlainTextEdit* PaneWidget(CClientWindow& window, int id)
{
    return qobject_cast<QPlainTextEdit*>(window.Control(id));
}

struct PaneBytes {
    long long messages = 0;
    long long comResp = 0;
};

PaneBytes BytesOf(CClientDlg& console)
{
    CSingleLock dialogLock(&g_csDialog, true);
    return {console.m_strMessages.GetLength(), console.m_strComResp.GetLength()};
}

void MeasureMemory(CClientDlg& console, CClientWindow& window, bench::ValueReportFeed& feed, double minutes)
{
    const long ticks = std::max(4L, static_cast<long>(minutes * 60.0 / TICK_SECONDS));
    std::printf("== memory: %.0f minutes of full-rate reports (%ld ticks of %ld reads), fed fast\n", minutes,
                ticks, FULL_TICK_CHUNKS);
    std::printf("  window up, panes empty: %.1f MiB resident\n", bench::CurrentRssMiB());

    auto report = [&](const char* when, long tick) {
        const PaneLines lines = LinesOf(console);
        std::printf("  %-6s %5.1f min of text: %7.1f MiB resident; panes Messages %6ld, Com/Resp %6ld lines "
                    "(widget blocks %d, %d)\n",
                    when, static_cast<double>(tick) * TICK_SECONDS / 60.0, bench::CurrentRssMiB(),
                    lines.messages, lines.comResp,
                    PaneWidget(window, MESSAGES_PANE_ID)->document()->blockCount(),
                    PaneWidget(window, COM_RESP_PANE_ID)->document()->blockCount());
    };
    long fullTick = 0;     // when both panes first held 100,000 lines
    double halfRss = 0;    // resident memory half way
    bool fullAtHalf = false;
    const Clock::time_point start = Clock::now();
    for (long tick = 1; tick <= ticks; ++tick) {
        feed.Feed(FULL_TICK_CHUNKS);
        Refresh(console);
        if (tick % 10 == 0)
            Repaint();  // the window shows every tenth tick: layout caches fill as on screen
        if (fullTick == 0) {
            const PaneLines lines = LinesOf(console);
            if (lines.messages >= FULL_PANE && lines.comResp >= FULL_PANE) {
                fullTick = tick;
                report("full:", tick);
            }
        }
        if (tick == ticks / 2) {
            halfRss = bench::CurrentRssMiB();
            fullAtHalf = fullTick > 0;
        }
        if (tick % (ticks / 4) == 0)
            report("after", tick);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = bench::PeakRssMiB();
    const double now = bench::CurrentRssMiB();
    const PaneBytes bytes = BytesOf(console);
    std::printf("  %.1f MB of wire bytes fed in %.1f s (%.0fx real time); the panes hold %.1f MB "
                "(Messages) and %.1f MB (Com/Resp) of text\n",
                static_cast<double>(feed.BytesFed()) / 1e6, seconds, minutes * 60.0 / seconds,
                static_cast<double>(bytes.messages) / 1e6, static_cast<double>(bytes.comResp) / 1e6);
    std::printf("  RESULT peak resident memory: %.1f MiB   goal < %.0f MiB   %s\n", peak, MEMORY_BOUND_MIB,
                Verdict(peak < MEMORY_BOUND_MIB));
    // Level once the panes are full and the documents' text buffers have
    // reached their working size: judged over the second half of the run.
    if (fullAtHalf) {
        const double growth = (now - halfRss) / halfRss;
        std::printf("  RESULT resident memory now %.1f MiB, %+.1f%% over the second half (panes full)   "
                    "goal <= +%.0f%%   %s\n",
                    now, 100.0 * growth, 100.0 * MEMORY_GROWTH_LIMIT, Verdict(growth <= MEMORY_GROWTH_LIMIT));
    } else {
        std::printf("  resident memory now %.1f MiB (the panes were not full for half the run: growth not "
                    "judged; run with --minutes 60)\n",
                    now);
    }
}

void MeasurePushes(CClientDlg& console, bench::ValueReportFeed& feed, int ticks)
{
    struct Case {
        const char* name;
        long chunks;
    };
    const Case cases[] = {{"30 new lines", LIGHT_TICK_CHUNKS}, {"full-rate tick", FULL_TICK_CHUNKS}};
    std::printf("== push: one refresh tick (OnTimer(1) -> the window's Push), %d ticks each\n", ticks);
    for (const Case& c : cases) {
        const Sample brief = MeasurePush(console, feed, SHORT_PANE, c.chunks, ticks);
        const Sample full = MeasurePush(console, feed, FULL_PANE, c.chunks, ticks);
        for (const Sample* s : {&brief, &full})
            std::printf("  %-14s (%3ld reads), panes of %6ld / %6ld lines: push mean %7.1f us, median %7.1f,"
                        " p99 %8.1f, max %8.1f; repaint median %7.1f us\n",
                        c.name, c.chunks, s->before.messages, s->before.comResp, Mean(s->push),
                        Median(s->push), Quantile(s->push, 0.99), Max(s->push), Median(s->repaint));
        // The mean: what a push costs over time, the occasional slow one included.
        const double ratio = Mean(full.push) / Mean(brief.push);
        std::printf("  RESULT push after a %s, 100,000 / 1,000 lines (mean): %.2f   goal <= %.0f   %s\n", c.name,
                    ratio, GOAL_PUSH_RATIO, Verdict(ratio <= GOAL_PUSH_RATIO));
        std::printf("         (median ratio %.2f; a push with 100,000 lines takes %.2f ms on average, "
                    "%.1f%% of the 300 ms tick, %.1f ms at worst)\n",
                    Median(full.push) / Median(brief.push), Mean(full.push) / 1000.0,
                    100.0 * Mean(full.push) / 1000.0 / (TICK_SECONDS * 1000.0), Max(full.push) / 1000.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double minutes = 60.0;
    int ticks = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--ticks") == 0)
            ticks = std::atoi(argv[i + 1]);
    }
    if (minutes <= 0 || ticks <= 0) {
        std::fprintf(stderr, "usage: window_push_bench [--minutes M] [--ticks N]\n");
        return 2;
    }

    // No desktop needed: the window is drawn off screen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    CClientDlg console;
    CClientWindow window(console);
    window.show();
    Repaint();
    bench::ValueReportFeed feed(console);

    std::printf("Console window (Qt, off-screen) fed through the reader's pass; no line\n");
    // Memory first, so that the peak is the hour's alone.
    MeasureMemory(console, window, feed, minutes);
    MeasurePushes(console, feed, ticks);
    console.StopWorkers();
    return 0;
}
