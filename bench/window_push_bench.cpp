// The console window (Qt, off-screen) with its panes at a million lines.
//  1. Memory: the three panes filled to 1,000,000 lines each with the texts
//     the line brings (Messages and Com/Resp as the reader's own pass posts
//     them, Comments with instrument comments), then M minutes of full-rate
//     reports fed fast through the reader's pass (ValueReportFeed), the
//     window pushed after every 300 ms worth of text and repainted every
//     tenth push; resident memory against the pane text held + 64 MiB.
//  2. Push: one refresh tick (CClientDlg::OnTimer(1), which pushes the panes
//     into the window under g_csDialog) after 30 new lines and after a
//     full-rate tick's worth of reads, the panes holding 1,000 and 1,000,000
//     lines; the 1,000,000 / 1,000 ratio of the medians. The repaint after
//     it beside.
//  3. Find: from the top of a full pane, the next match of a text that stands
//     only in its oldest line (the find bar's F3), without and with case.
//  3b. Count: with the find bar open on the full pane, the matches counted
//     afresh (the text typed), and a refresh tick of 30 new lines with the
//     count kept up to date (a needle of one match, and one of more than
//     10,000) against the same tick with the bar closed.
//  4. Scroll and draw: a full pane scrolled to seeded positions and drawn
//     (the scroll bar moved, then the viewport painted at once), each
//     position's best of three; the slowest position counts.
// Beside each figure the figure before the panes drew from the console's
// text: the window then kept a copy of every pane in a QPlainTextEdit, whose
// panes were capped at 100,000 lines. Memory and push were measured by this
// benchmark then (README); find and scroll are measured again here, on a
// QPlainTextEdit holding 100,000 lines of the same text.
//   window_push_bench [--minutes M] [--ticks N] [--positions P] [--memory-only]
// (--memory-only: the first figure alone, as scripts/bench-panes-memory.sh
// prints it beside the Win32 window's.)
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/ConsoleProbe.h"
#include "ProcessUsage.h"
#include "ValueReportFeed.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "view/ClientWindow.h"
#include "dialog/ControlIds.h"
#include "view/LatinText.h"
#include "view/PaneFindBar.h"
#include "view/PaneWidget.h"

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
// The panes' cap before they were drawn from the console's text.
constexpr long OLD_PANE = 100000;

// The goals.
constexpr double GOAL_MEMORY_OVER_TEXT_MIB = 64.0;
constexpr double GOAL_PUSH_RATIO = 1.2;
constexpr double GOAL_FIND_MS = 200.0;
constexpr double GOAL_SCROLL_MS = 16.0;

// Figures of this benchmark before the change (README, one full run):
// an hour of full-rate text with the panes at 100,000 lines.
constexpr double OLD_PEAK_RSS_MIB = 202.7;
constexpr double OLD_TEXT_MB = 14.8;
constexpr double OLD_PUSH_RATIO_LIGHT = 1.10;
constexpr double OLD_PUSH_RATIO_FULL = 1.18;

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

double Millis(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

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

// Whole lines of each pane's text, as the line brings them, put in front
// again and again to fill a pane quickly.
struct Samples {
    std::string messages;
    std::string comResp;
    std::string comments;
};

long CountLines(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// The first `lines` lines of `text` (newest first).
std::string FirstLines(const std::string& text, long lines)
{
    std::size_t at = 0;
    for (long line = 0; line < lines && at < text.size(); ++line) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return text.substr(0, at);
}

// Samples of Messages and Com/Resp from the reader's pass, and of Comments
// made up like an instrument's, a few thousand lines each.
Samples MakeSamples(CClientDlg& console, bench::ValueReportFeed& feed)
{
    constexpr long SAMPLE_LINES = 4000;
    {
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe(console).m_strMessages.Empty();
        ConsoleProbe(console).m_strComResp.Empty();
    }
    for (;;) {
        {
            CSingleLock dialogLock(&g_csDialog, true);
            if (ConsoleProbe(console).m_strMessages.GetLineCount() >= SAMPLE_LINES
                && ConsoleProbe(console).m_strComResp.GetLineCount() >= SAMPLE_LINES)
                break;
        }
        feed.Feed(FULL_TICK_CHUNKS);
    }
    Samples samples;
    {
        CSingleLock dialogLock(&g_csDialog, true);
        // Texts are put in as whole lines: the top is a line's start.
        samples.messages = ConsoleProbe(console).m_strMessages.GetText().Str();
        samples.comResp = ConsoleProbe(console).m_strComResp.GetText().Str();
        ConsoleProbe(console).m_strMessages.Empty();
        ConsoleProbe(console).m_strComResp.Empty();
    }
    std::mt19937 random(17);
    std::uniform_int_distribution<int> channel(0, 15), fraction(0, 9999), temperature(150, 350);
    const char* const events[] = {"offset recalibrated", "gain trimmed", "reference settled",
                                  "filter restarted after overload", "self test passed"};
    for (long line = 0; line < SAMPLE_LINES; ++line) {
        char text[160];
        const int t = temperature(random);
        std::snprintf(text, sizeof text, "Channel %d: %s, gain 1.%04d, board at %d.%d C\r\n", channel(random),
                      events[line % 5], fraction(random), t / 10, t % 10);
        samples.comments += text;
    }
    return samples;
}

// Puts sample lines in front of `pane` until it holds `lines` lines exactly
// (the caller holds g_csDialog).
void FillTo(CPaneText& pane, const std::string& sample, long lines)
{
    const long sampleLines = CountLines(sample);
    const CString whole(sample);
    while (pane.GetLineCount() + sampleLines <= lines)
        pane.AddFront(whole);
    const long missing = lines - static_cast<long>(pane.GetLineCount());
    if (missing > 0)
        pane.AddFront(CString(FirstLines(sample, missing)));
}

void FillPanes(CClientDlg& console, const Samples& samples, long lines)
{
    {
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe(console).m_strMessages.Empty();
        ConsoleProbe(console).m_strComResp.Empty();
        ConsoleProbe(console).m_strComments.Empty();
        FillTo(ConsoleProbe(console).m_strMessages, samples.messages, lines);
        FillTo(ConsoleProbe(console).m_strComResp, samples.comResp, lines);
        FillTo(ConsoleProbe(console).m_strComments, samples.comments, lines);
    }
    Refresh(console);
    Repaint();
}

struct PaneLines {
    long messages = 0;
    long comResp = 0;
    long comments = 0;
};

PaneLines LinesOf(CClientDlg& console)
{
    CSingleLock dialogLock(&g_csDialog, true);
    return {static_cast<long>(ConsoleProbe(console).m_strMessages.GetLineCount()),
            static_cast<long>(ConsoleProbe(console).m_strComResp.GetLineCount()),
            static_cast<long>(ConsoleProbe(console).m_strComments.GetLineCount())};
}

double TextMiB(CClientDlg& console)
{
    CSingleLock dialogLock(&g_csDialog, true);
    const auto bytes = ConsoleProbe(console).m_strMessages.GetLength() + ConsoleProbe(console).m_strComResp.GetLength()
                       + ConsoleProbe(console).m_strComments.GetLength();
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void MeasureMemory(CClientDlg& console, const Samples& samples, bench::ValueReportFeed& feed, double minutes)
{
    const long ticks = std::max(4L, static_cast<long>(minutes * 60.0 / TICK_SECONDS));
    std::printf("== memory: the three panes at %ld lines each, then %.0f minutes of full-rate reports "
                "(%ld ticks of %ld reads), fed fast\n",
                FULL_PANE, minutes, ticks, FULL_TICK_CHUNKS);
    std::printf("  window up, panes empty: %.1f MiB resident\n", bench::CurrentRssMiB());
    FillPanes(console, samples, FULL_PANE);
    const auto report = [&](const char* when, long tick) {
        const PaneLines lines = LinesOf(console);
        std::printf("  %-6s %5.1f min of feed: %7.1f MiB resident, %6.1f MiB of pane text; lines Messages %7ld, "
                    "Com/Resp %7ld, Comments %7ld\n",
                    when, static_cast<double>(tick) * TICK_SECONDS / 60.0, bench::CurrentRssMiB(), TextMiB(console),
                    lines.messages, lines.comResp, lines.comments);
    };
    report("full:", 0);
    double worstOver = -1e9;  // resident memory less pane text, at its highest
    double worstRss = 0;
    double worstText = 0;
    const Clock::time_point start = Clock::now();
    for (long tick = 1; tick <= ticks; ++tick) {
        feed.Feed(FULL_TICK_CHUNKS);
        Refresh(console);
        if (tick % 10 == 0) {
            Repaint();  // the window shows every tenth push
            const double rss = bench::CurrentRssMiB();
            const double text = TextMiB(console);
            if (rss - text > worstOver) {
                worstOver = rss - text;
                worstRss = rss;
                worstText = text;
            }
        }
        if (tick % (ticks / 4) == 0)
            report("after", tick);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  %.1f MB of wire bytes fed in %.1f s (%.0fx real time); peak resident memory %.1f MiB "
                "(filling included)\n",
                static_cast<double>(feed.BytesFed()) / 1e6, seconds, minutes * 60.0 / seconds, bench::PeakRssMiB());
    std::printf("  RESULT window resident memory, panes full at 1,000,000 lines, fed at full rate: %.1f MiB for "
                "%.1f MiB of pane text (+%.1f MiB, %.2fx the text)   goal <= text + %.0f MiB   %s\n",
                worstRss, worstText, worstOver, worstRss / worstText, GOAL_MEMORY_OVER_TEXT_MIB,
                Verdict(worstOver <= GOAL_MEMORY_OVER_TEXT_MIB));
    std::printf("         (before: %.1f MiB for %.1f MB of text at 100,000 lines a pane, %.1fx the text)\n",
                OLD_PEAK_RSS_MIB, OLD_TEXT_MB, OLD_PEAK_RSS_MIB * 1.048576 / OLD_TEXT_MB);
}

struct Sample {
    std::vector<double> push;     // microseconds
    std::vector<double> repaint;  // microseconds
    PaneLines before;             // pane lines at the last measured tick
};

// `ticks` refresh ticks, each after `chunks` reads, the panes holding about
// `paneLines` lines (refilled before every tick when below the cap). Ticks
// right after the panes were shown whole are not counted: in use the window
// shows a pane whole only at the start and after Clear.
Sample MeasurePush(CClientDlg& console, const Samples& samples, bench::ValueReportFeed& feed, long paneLines,
                   long chunks, int ticks)
{
    constexpr int WARM_UP_TICKS = 3;
    Sample sample;
    const bool refill = paneLines < FULL_PANE;
    if (!refill)
        FillPanes(console, samples, paneLines);
    for (int tick = -WARM_UP_TICKS; tick < ticks; ++tick) {
        if (refill) {
            FillPanes(console, samples, paneLines);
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

void MeasurePushes(CClientDlg& console, const Samples& samples, bench::ValueReportFeed& feed, int ticks)
{
    struct Case {
        const char* name;
        long chunks;
        double before;
    };
    const Case cases[] = {{"30 new lines", LIGHT_TICK_CHUNKS, OLD_PUSH_RATIO_LIGHT},
                          {"full-rate tick", FULL_TICK_CHUNKS, OLD_PUSH_RATIO_FULL}};
    std::printf("== push: one refresh tick (OnTimer(1) -> the window's Push), %d ticks each\n", ticks);
    for (const Case& c : cases) {
        const Sample brief = MeasurePush(console, samples, feed, SHORT_PANE, c.chunks, ticks);
        const Sample full = MeasurePush(console, samples, feed, FULL_PANE, c.chunks, ticks);
        for (const Sample* s : {&brief, &full})
            std::printf("  %-14s (%3ld reads), panes of %7ld / %7ld / %7ld lines: push mean %7.1f us, median "
                        "%7.1f, p99 %8.1f, max %8.1f; repaint median %7.1f us\n",
                        c.name, c.chunks, s->before.messages, s->before.comResp, s->before.comments, Mean(s->push),
                        Median(s->push), Quantile(s->push, 0.99), Max(s->push), Median(s->repaint));
        // The median: a push is a tenth of a millisecond, so on a shared
        // machine one tick that loses the processor for a few milliseconds
        // rules the mean, which is printed beside it.
        const double ratio = Median(full.push) / Median(brief.push);
        std::printf("  RESULT push after a %s, 1,000,000 / 1,000 lines (median): %.2f   goal <= %.1f   %s\n", c.name,
                    ratio, GOAL_PUSH_RATIO, Verdict(ratio <= GOAL_PUSH_RATIO));
        std::printf("         (before: %.2f at 100,000 / 1,000 lines, mean; mean ratio now %.2f; repaint after it "
                    "%.2f / %.2f ms median)\n",
                    c.before, Mean(full.push) / Mean(brief.push), Median(full.repaint) / 1000.0,
                    Median(brief.repaint) / 1000.0);
    }
}

// The pane's widget in the window.
CPaneWidget* PaneOf(CClientWindow& window, int id)
{
    return qobject_cast<CPaneWidget*>(window.Control(id));
}

constexpr const char* OLDEST_LINE = "Operator note: probe swapped at start of run\r\n";
constexpr const char* OLDEST_NEEDLE = "PROBE SWAPPED";

// Fills Messages to a full pane whose oldest line alone holds the needle.
void FillWithOldestLine(CClientDlg& console, const Samples& samples)
{
    {
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe(console).m_strMessages.Set(CString(OLDEST_LINE));
        FillTo(ConsoleProbe(console).m_strMessages, samples.messages, FULL_PANE);
    }
    Refresh(console);
    Repaint();
}

void MeasureFind(CClientDlg& console, CClientWindow& window, const Samples& samples, QPlainTextEdit& old)
{
    std::printf("== find: from the top of a full pane, a text that stands only in its oldest line\n");
    FillWithOldestLine(console, samples);
    CPaneWidget* messages = PaneOf(window, IDC_MESSAGES);
    std::printf("  Messages: %ld lines, %.1f MiB\n", LinesOf(console).messages,
                static_cast<double>([&] {
                    CSingleLock dialogLock(&g_csDialog, true);
                    return ConsoleProbe(console).m_strMessages.GetLength();
                }()) / (1024.0 * 1024.0));
    messages->OpenFind();
    messages->FindBar()->SetText(OLDEST_NEEDLE);
    double worst = 0;
    for (const bool matchCase : {false, true}) {
        messages->FindBar()->SetMatchCase(matchCase);
        messages->FindBar()->SetText(matchCase ? QString(OLDEST_NEEDLE).toLower() : QString(OLDEST_NEEDLE));
        std::vector<double> times;
        bool found = true;
        for (int round = 0; round < 5; ++round) {
            messages->Select(0, 0, 0, 0);  // from the top, where the newest text stands
            const Clock::time_point start = Clock::now();
            found = messages->FindNext(true) && found;
            times.push_back(Millis(Clock::now() - start));
            Repaint();
        }
        found = found && messages->SelectionStart().row == LinesOf(console).messages - 1;
        std::printf("  %s: found in the oldest line %s; median %.1f ms, max %.1f ms over 5 finds\n",
                    matchCase ? "match case   " : "any case     ", found ? "yes" : "NO", Median(times), Max(times));
        worst = std::max(worst, found ? Median(times) : 1e9);
    }
    // Before: the pane's copy in a QPlainTextEdit (100,000 lines), found the way it would have been.
    QTextDocument* document = old.document();
    std::vector<double> oldTimes;
    for (int round = 0; round < 3; ++round) {
        QTextCursor top(document);
        const Clock::time_point start = Clock::now();
        const QTextCursor hit = document->find(QString(OLDEST_NEEDLE), top);
        oldTimes.push_back(Millis(Clock::now() - start));
        if (hit.isNull())
            std::printf("  (the old widget did not find it)\n");
    }
    std::printf("  RESULT find in the oldest line of a full pane (1,000,000 lines, median of 5): %.1f ms   goal <= %.0f "
                "ms   %s\n",
                worst, GOAL_FIND_MS, Verdict(worst <= GOAL_FIND_MS));
    std::printf("         (before: the panes had no find; QTextDocument::find over the old widget's 100,000 lines "
                "of the same text: %.1f ms)\n",
                Median(oldTimes));
    messages->FindBar()->SetText(QString());
    messages->FindBar()->hide();
    emit messages->FindBar()->Closed();
}

// The find bar's count on the full pane: afresh, and kept up to date per tick.
void MeasureCount(CClientDlg& console, CClientWindow& window, const Samples& samples, bench::ValueReportFeed& feed)
{
    std::printf("== count: the find bar's matches on a full pane\n");
    FillWithOldestLine(console, samples);
    CPaneWidget* messages = PaneOf(window, IDC_MESSAGES);
    Refresh(console);
    Repaint();
    messages->OpenFind();
    messages->FindBar()->SetMatchCase(false);
    std::vector<double> afresh;
    for (int round = 0; round < 5; ++round) {
        // The text typed: counted over the whole pane.
        const Clock::time_point start = Clock::now();
        messages->FindBar()->SetText(round % 2 == 0 ? QString(OLDEST_NEEDLE) : QString(OLDEST_NEEDLE).toLower());
        afresh.push_back(Millis(Clock::now() - start));
    }
    std::printf("  counted afresh over %ld lines (one match): median %.1f ms, max %.1f ms; the bar says \"%s\"\n",
                LinesOf(console).messages, Median(afresh), Max(afresh),
                messages->FindBar()->CountText().toStdString().c_str());

    constexpr int TICKS = 30;
    const auto pushes = [&](const QString& needle) {
        if (needle.isEmpty()) {
            messages->FindBar()->hide();
            emit messages->FindBar()->Closed();
        } else {
            messages->OpenFind();
            messages->FindBar()->SetText(needle);
        }
        std::vector<double> times;
        for (int tick = -3; tick < TICKS; ++tick) {
            feed.Feed(LIGHT_TICK_CHUNKS);
            const Clock::time_point start = Clock::now();
            Refresh(console);
            const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            Repaint();
            if (tick >= 0)
                times.push_back(micros);
        }
        return Median(times);
    };
    const double closed = pushes(QString());
    const double rare = pushes(QString(OLDEST_NEEDLE));
    const std::string rareCount = messages->FindBar()->CountText().toStdString();
    const double common = pushes(QStringLiteral("Read"));
    const std::string commonCount = messages->FindBar()->CountText().toStdString();
    std::printf("  push after 30 new lines, median of %d: bar closed %.1f us; counting \"%s\" %.1f us (%s); "
                "counting \"Read\" %.1f us (%s)\n",
                TICKS, closed, OLDEST_NEEDLE, rare, rareCount.c_str(), common, commonCount.c_str());
    std::printf("  RESULT push with the find bar counting / bar closed (median): %.2f one match, %.2f more than "
                "10,000\n",
                rare / closed, common / closed);
    messages->FindBar()->SetText(QString());
    messages->FindBar()->hide();
    emit messages->FindBar()->Closed();
}

// Scroll bar moved to each position, then the viewport painted at once.
// Each position is reached three times (from elsewhere) and its best time
// kept: what drawing it costs, not what the machine's other load took.
std::vector<double> ScrollAndDraw(QAbstractScrollArea& area, const std::vector<double>& shares)
{
    constexpr int TRIES = 3;
    std::vector<double> times;
    QScrollBar* vertical = area.verticalScrollBar();
    for (const double share : shares) {
        const int position = static_cast<int>(share * vertical->maximum());
        double best = 1e9;
        for (int attempt = 0; attempt < TRIES; ++attempt) {
            vertical->setValue(position == 0 ? 1 : 0);  // not drawn: the timed move below draws
            const Clock::time_point start = Clock::now();
            vertical->setValue(position);
            area.viewport()->repaint();
            best = std::min(best, Millis(Clock::now() - start));
            Repaint();
        }
        times.push_back(best);
    }
    return times;
}

void MeasureScroll(CClientDlg& console, CClientWindow& window, const Samples& samples, QPlainTextEdit& old,
                   int positions)
{
    std::printf("== scroll: a full pane scrolled to %d seeded positions and drawn\n", positions);
    FillPanes(console, samples, FULL_PANE);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::vector<double> shares{0.0, 1.0};
    while (static_cast<int>(shares.size()) < positions)
        shares.push_back(share(random));
    double worst = 0;
    const struct {
        const char* name;
        int id;
    } panes[] = {{"Messages", IDC_MESSAGES}, {"Com/Resp", IDC_COMRESP}, {"Comments (wraps)", IDC_COMMENTS}};
    for (const auto& pane : panes) {
        CPaneWidget* widget = PaneOf(window, pane.id);
        ScrollAndDraw(*widget, {0.5});  // fonts and caches warm
        const std::vector<double> times = ScrollAndDraw(*widget, shares);
        std::printf("  %-17s %7ld rows: median %.2f ms, p95 %.2f ms, max %.2f ms\n", pane.name,
                    static_cast<long>(widget->RowCount()), Median(times), Quantile(times, 0.95), Max(times));
        worst = std::max(worst, Max(times));
    }
    ScrollAndDraw(old, {0.5});
    const std::vector<double> oldTimes = ScrollAndDraw(old, shares);
    std::printf("  RESULT scroll to any position of a full pane and draw it (slowest position, best of 3): %.2f ms   "
                "goal <= %.0f ms   %s\n",
                worst, GOAL_SCROLL_MS, Verdict(worst <= GOAL_SCROLL_MS));
    std::printf("         (before: the old widget with 100,000 lines of the same text: median %.2f ms, max %.2f "
                "ms)\n",
                Median(oldTimes), Max(oldTimes));
}

}  // namespace

int main(int argc, char** argv)
{
    double minutes = 60.0;
    int ticks = 100;
    int positions = 200;
    // Given last, after the options with values.
    const bool memoryOnly = argc > 1 && std::strcmp(argv[argc - 1], "--memory-only") == 0;
    if (memoryOnly)
        --argc;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--ticks") == 0)
            ticks = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--positions") == 0)
            positions = std::atoi(argv[i + 1]);
    }
    if (minutes <= 0 || ticks <= 0 || positions < 2) {
        std::fprintf(stderr, "usage: window_push_bench [--minutes M] [--ticks N] [--positions P] [--memory-only]\n");
        return 2;
    }

    // No desktop needed: the window is drawn off screen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    Session session("velmora-client");
    CClientDlg& console = ConsoleProbe::ConsoleOf(session);
    CClientWindow window(session);
    window.show();
    Repaint();
    bench::ValueReportFeed feed(console);

    std::printf("Console window (Qt, off-screen) fed through the reader's pass; no line\n");
    const Samples samples = MakeSamples(console, feed);
    // Memory first, so that nothing else has touched the heap yet.
    MeasureMemory(console, samples, feed, minutes);
    if (memoryOnly) {
        console.StopWorkers();
        return 0;
    }
    MeasurePushes(console, samples, feed, ticks);

    // The old widget, as the window had it: a read-only QPlainTextEdit of
    // the pane's size holding the pane's lines (100,000 then, oldest last).
    QPlainTextEdit old;
    old.setReadOnly(true);
    old.setLineWrapMode(QPlainTextEdit::NoWrap);
    old.document()->setUndoRedoEnabled(false);
    old.resize(PaneOf(window, IDC_MESSAGES)->size());
    {
        std::string text;
        while (CountLines(text) + CountLines(samples.messages) < OLD_PANE - 1)
            text += samples.messages;
        text += FirstLines(samples.messages, OLD_PANE - 1 - CountLines(text));
        text += OLDEST_LINE;
        old.setPlainText(PaneTextOf(text));
    }
    old.show();
    Repaint();

    MeasureFind(console, window, samples, old);
    MeasureCount(console, window, samples, feed);
    MeasureScroll(console, window, samples, old, positions);
    console.StopWorkers();
    return 0;
}
