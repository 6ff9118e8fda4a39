// The Win32 console window's panes at a million lines (run under Wine by
// scripts/bench-panes-memory.sh, beside window_push_bench's Qt figure): the
// three panes filled to 1,000,000 lines each with the texts the line brings
// (Messages and Com/Resp from the reader's own pass, Comments made up like
// an instrument's), then M minutes of full-rate reports fed fast through
// the reader's pass, the window pushed after every 300 ms worth of text and
// painted every tenth push, as window_push_bench does for the Qt window.
// Figures: the process's working set (what Linux calls resident; Wine
// reports no private bytes) against the pane text held, goal <= text +
// 64 MiB; the push (one refresh tick) after a full-rate tick's reads at
// 1,000,000 / 1,000 lines a pane; and, as the baseline in the same run, what
// one multi-line EDIT control (the panes before they drew from the text)
// costs holding one full pane.
//   pane_memory_win32_bench [--minutes M] [--no-edit]
#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ValueReportFeed.h"
#include "dialog/ControlIds.h"
#include "platform/Locks.h"
#include "winview/ClientDialog.h"
#include "winview/PaneControl.h"
#include "winview/WideText.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double MIB = 1024.0 * 1024.0;
constexpr double GOAL_OVER_TEXT_MIB = 64.0;
// One refresh interval in seconds, which serves as both the length of text fed before a push and
// the divisor that turns minutes into ticks.
constexpr double TICK_SECONDS = REFRESH_INTERVAL_MS / 1000.0;
// Whole read chunks that the line delivers in one tick. The cast drops the fraction, so a tick
// feeds at most the line's rate and not above it.
constexpr long FULL_TICK_CHUNKS =
    static_cast<long>(bench::LINE_BYTES_PER_SECOND * TICK_SECONDS / bench::READ_CHUNK);
// The fill level follows the console's own limit, while the RESULT lines spell 1,000,000 out as
// text; change them together.
constexpr long FULL_PANE = MAX_PANE_LINES;

// The working set now, in MiB.
double WorkingSetMiB()
{
    // The structure starts zeroed, and cb must hold its size before the call, as the system reads
    // it to know which layout it is given.
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.WorkingSetSize) / MIB;
}

// Takes a copy, so sorting leaves the caller's samples in the order they were measured. An even
// count gives the upper of the two middle values: of 50 samples, the 26th smallest. No samples
// give 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Empties this thread's message queue and returns instead of waiting for more, so the bench keeps
// control between ticks.
void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Paint(HWND window)
{
    // RDW_UPDATENOW has the painting done before the call returns, and RDW_ALLCHILDREN takes the
    // pane controls in with the window. The pump after it handles whatever was still queued.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
}

// Counts line ends, so a last line without one is left out: "a\r\nb" counts as 1.
long CountLines(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// Cuts just after the wanted line end, so the result keeps complete lines: two lines of "a\nb\nc"
// stop at offset 4 and give "a\nb\n". A text with fewer lines comes back whole.
std::string FirstLines(const std::string& text, long lines)
{
    std::size_t at = 0;
    for (long line = 0; line < lines && at < text.size(); ++line) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return text.substr(0, at);
}

// One block of text for each pane, which FillTo repeats until the pane is as long as wanted.
struct Samples {
    std::string messages, comResp, comments;
};

// Feeds full ticks until both reader-filled panes hold enough lines, then copies them whole, so
// those two samples may run past SAMPLE_LINES. Comments get exactly that many generated lines.
Samples MakeSamples(CClientDlg& console, bench::ValueReportFeed& feed)
{
    constexpr long SAMPLE_LINES = 4000;
    for (;;) {
        CSingleLock dialogLock(&g_csDialog, true);
        if (ConsoleProbe(console).m_strMessages.GetLineCount() >= SAMPLE_LINES
            && ConsoleProbe(console).m_strComResp.GetLineCount() >= SAMPLE_LINES)
            break;
        // Released before feeding, so the reader's pass does not run while this loop holds the
        // dialog lock; the next round takes it again to look at the counts.
        dialogLock.Unlock();
        feed.Feed(FULL_TICK_CHUNKS);
    }
    Samples samples;
    {
        CSingleLock dialogLock(&g_csDialog, true);
        samples.messages = ConsoleProbe(console).m_strMessages.GetText().Str();
        samples.comResp = ConsoleProbe(console).m_strComResp.GetText().Str();
    }
    // A fixed seed, so repeated runs of the same build fill Comments with the same text and their
    // figures can be compared.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> channel(0, 15), fraction(0, 9999), temperature(150, 350);
    const char* const events[] = {"offset recalibrated", "gain trimmed", "reference settled",
                                  "filter restarted after overload", "self test passed"};
    for (long line = 0; line < SAMPLE_LINES; ++line) {
        char text[160];
        // Tenths of a degree kept as an integer: 215 is printed as 21.5.
        const int t = temperature(random);
        std::snprintf(text, sizeof text, "Channel %d: %s, gain 1.%04d, board at %d.%d C\r\n", channel(random),
                      events[line % 5], fraction(random), t / 10, t % 10);
        samples.comments += text;
    }
    return samples;
}

// Adds whole copies while they fit, then the first lines of one more to reach the target. With the
// 4,000-line Comments sample and an empty pane, 1,000 lines take one partial copy and 1,000,000
// take 250 whole ones. The sample must contain a line end, or the loop would make no progress.
// Callers hold g_csDialog.
void FillTo(CPaneText& pane, const std::string& sample, long lines)
{
    const long sampleLines = CountLines(sample);
    const CString whole(sample.c_str());
    while (pane.GetLineCount() + sampleLines <= lines)
        pane.AddFront(whole);
    const long missing = lines - static_cast<long>(pane.GetLineCount());
    if (missing > 0)
        pane.AddFront(CString(FirstLines(sample, missing).c_str()));
}

double TextMiB(CClientDlg& console)
{
    // One lock over the three lengths, so the sum describes a single moment.
    CSingleLock dialogLock(&g_csDialog, true);
    ConsoleProbe probe(console);
    return static_cast<double>(probe.m_strMessages.GetLength() + probe.m_strComResp.GetLength()
                               + probe.m_strComments.GetLength())
           / MIB;
}

double Millis(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv)
{
    double minutes = 10.0;
    bool edit = true;
    for (int i = 1; i < argc; ++i) {
        // The value is consumed with the option. An unknown word, or --minutes with nothing after
        // it, falls through to the last branch, whose -1 leads to the usage text.
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--no-edit") == 0)
            edit = false;
        else
            minutes = -1;
    }
    if (minutes < 0) {
        std::fprintf(stderr, "usage: pane_memory_win32_bench [--minutes M] [--no-edit]\n");
        return 2;
    }

    // Declared before the dialog that is built on it, so it is destroyed after the dialog.
    Session session("velmora-client");
    CClientDlg& console = ConsoleProbe::ConsoleOf(session);
    CClientDialog dialog(session);
    const HWND window = dialog.Create();
    if (window == nullptr) {
        std::fprintf(stderr, "the window could not be made\n");
        return 1;
    }
    // Left running, the timer would have Pump deliver pushes outside the timed stretches. Killing
    // it does not withdraw a tick already queued; the Paint below drains that.
    KillTimer(window, REFRESH_TIMER_ID);  // pushed here, tick by tick
    Paint(window);
    bench::ValueReportFeed feed(console);
    // SendMessageW to a window of this same thread returns once the message is handled, so a clock
    // read on both sides covers the whole push.
    const auto tick = [&] { SendMessageW(window, WM_TIMER, REFRESH_TIMER_ID, 0); };

    std::printf("Console window (Win32, under Wine) fed through the reader's pass; no line\n");
    // These texts stay in memory until the end of the run, so they are part of all the working set
    // readings below.
    const Samples samples = MakeSamples(console, feed);
    // The push at short panes first: the baseline of the push at full ones.
    const auto fillAll = [&](long lines) {
        // The panes are emptied first, or the lines left by MakeSamples would count towards the
        // target.
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe probe(console);
        probe.m_strMessages.Empty();
        probe.m_strComResp.Empty();
        probe.m_strComments.Empty();
        FillTo(probe.m_strMessages, samples.messages, lines);
        FillTo(probe.m_strComResp, samples.comResp, lines);
        FillTo(probe.m_strComments, samples.comments, lines);
    };
    const auto timedPushes = [&](int count) {
        std::vector<double> times;
        for (int at = 1; at <= count; ++at) {
            // Feeding comes before the clock starts and painting after it stops, so the samples
            // hold the push alone.
            feed.Feed(FULL_TICK_CHUNKS);
            const Clock::time_point before = Clock::now();
            tick();
            times.push_back(Millis(Clock::now() - before));
            if (at % 10 == 0)
                Paint(window);
        }
        return times;
    };
    fillAll(1000);
    tick();
    Paint(window);
    // 1,000 lines is where the panes start; the fed ticks add to them while the 50 pushes are
    // timed.
    const double shortPush = Median(timedPushes(50));
    {
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe probe(console);
        probe.m_strMessages.Empty();
        probe.m_strComResp.Empty();
        probe.m_strComments.Empty();
    }
    // Lets the controls catch up with the emptied panes before the reading that stands for an
    // empty window.
    tick();
    Paint(window);

    const double up = WorkingSetMiB();
    std::printf("== memory: the three panes at %ld lines each, then %.0f minutes of full-rate reports, fed fast\n",
                FULL_PANE, minutes);
    std::printf("  window up, panes empty: working set %.1f MiB\n", up);
    {
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe probe(console);
        probe.m_strMessages.Empty();
        probe.m_strComResp.Empty();
        probe.m_strComments.Empty();
        FillTo(probe.m_strMessages, samples.messages, FULL_PANE);
        FillTo(probe.m_strComResp, samples.comResp, FULL_PANE);
        FillTo(probe.m_strComments, samples.comments, FULL_PANE);
    }
    // Read after the fill but before the controls are told of it, so that shown - filled is the
    // growth from the push and the painting, without the text.
    const double filled = WorkingSetMiB();
    const Clock::time_point pushStart = Clock::now();
    tick();
    const double firstPush = Millis(Clock::now() - pushStart);
    Paint(window);
    const double shown = WorkingSetMiB();
    std::printf("  full, before the push: working set %.1f MiB, %.1f MiB of pane text\n", filled, TextMiB(console));
    std::printf("  pushed (%.2f ms) and painted: working set %.1f MiB (the three pane controls: %+.1f MiB)\n",
                firstPush, shown, shown - filled);

    // Scrolled through, painted at every stop.
    CPaneControl* messages = CPaneControl::Of(GetDlgItem(window, IDC_MESSAGES));
    // 21 stops from the first row to the end, 50,000 rows apart at a million lines, so later
    // readings include what painting deep in the pane costs.
    for (int stop = 0; stop <= 20; ++stop) {
        messages->ScrollToRow(static_cast<std::int64_t>(stop) * (FULL_PANE / 20));
        Paint(messages->Window());
    }
    messages->ScrollToRow(0);

    // At 300 ms a tick, 10 minutes make 2,000 ticks; very short runs still get four.
    const long ticks = std::max(4L, static_cast<long>(minutes * 60.0 / TICK_SECONDS));
    // The low start lets the first reading replace it. The three values are stored together, so
    // the set and text printed belong to the same moment as the excess, even if a larger working
    // set occurred at another time.
    double worstOver = -1e9, worstSet = 0, worstText = 0;
    std::vector<double> pushes;
    const Clock::time_point start = Clock::now();
    for (long at = 1; at <= ticks; ++at) {
        feed.Feed(FULL_TICK_CHUNKS);
        const Clock::time_point before = Clock::now();
        tick();
        pushes.push_back(Millis(Clock::now() - before));
        if (at % 10 == 0) {
            Paint(window);
            // Read after painting, with the text measured right beside it, because the amount of
            // text changes as reports come in.
            const double now = WorkingSetMiB();
            const double text = TextMiB(console);
            if (now - text > worstOver) {
                worstOver = now - text;
                worstSet = now;
                worstText = text;
            }
        }
    }
    // Covers feeding, pushing and painting together, so it tells how long the run took and not
    // what a push costs.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  %ld ticks fed in %.1f s\n", ticks, seconds);
    std::printf("  RESULT Win32 window working set, panes full at 1,000,000 lines, fed at full rate: %.1f MiB for "
                "%.1f MiB of pane text (+%.1f MiB, %.2fx the text)   goal <= text + %.0f MiB   %s\n",
                worstSet, worstText, worstOver, worstSet / worstText, GOAL_OVER_TEXT_MIB,
                worstOver <= GOAL_OVER_TEXT_MIB ? "PASS" : "MISS");
    // The ratio shows whether a push depends on the pane's length: 0.50 ms short and 0.55 ms full
    // give 1.10, which passes.
    const double fullPush = Median(pushes);
    std::printf("  RESULT Win32 window push after a full-rate tick, 1,000,000 / 1,000 lines (median): %.2f "
                "(%.2f / %.2f ms)   goal <= 1.2   %s\n",
                fullPush / shortPush, fullPush, shortPush, fullPush / shortPush <= 1.2 ? "PASS" : "MISS");

    // The panes' share of a push: the three controls caught up with their
    // panes (as the push does it), then the rest of the tick.
    {
        // The two arrays are matched by index, so their order must stay the same. The probes are
        // temporaries, but their members refer to the console's own panes, so the pointers outlast
        // them.
        const int panes[] = {IDC_MESSAGES, IDC_COMRESP, IDC_COMMENTS};
        const CPaneText* texts[] = {&ConsoleProbe(console).m_strMessages, &ConsoleProbe(console).m_strComResp,
                                    &ConsoleProbe(console).m_strComments};
        std::vector<double> paneTimes, restTimes;
        for (int at = 1; at <= 50; ++at) {
            feed.Feed(FULL_TICK_CHUNKS);
            const Clock::time_point before = Clock::now();
            {
                CSingleLock dialogLock(&g_csDialog, true);
                for (int pane = 0; pane < 3; ++pane)
                    CPaneControl::Of(GetDlgItem(window, panes[pane]))->ShowPane(*texts[pane], g_csDialog);
            }
            // Nothing is fed between here and the tick, so the tick finds the controls already up
            // to date and its time is the remainder of the push.
            const Clock::time_point shown = Clock::now();
            tick();
            restTimes.push_back(Millis(Clock::now() - shown));
            paneTimes.push_back(Millis(shown - before));
            if (at % 10 == 0)
                Paint(window);
        }
        std::printf("  of a push at full panes (median): the three panes %.3f ms, the rest of the tick %.2f ms\n",
                    Median(paneTimes), Median(restTimes));
    }

    if (edit) {
        // The baseline: the Messages pane as the window held it before, in a
        // multi-line read-only EDIT control of the pane's size.
        RECT rect;
        // Screen coordinates, of which just the differences are used, to give the EDIT control the
        // pane's size.
        GetWindowRect(messages->Window(), &rect);
        HWND old = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"",
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL
                                       | ES_AUTOHSCROLL | ES_READONLY,
                                   0, 0, rect.right - rect.left, rect.bottom - rect.top, window, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        // Zero asks for the largest limit the control supports in place of its default.
        SendMessageW(old, EM_SETLIMITTEXT, 0, 0);
        std::wstring text;
        {
            CSingleLock dialogLock(&g_csDialog, true);
            const CString whole = ConsoleProbe(console).m_strMessages.GetText();
            text = PaneTextOf(std::string_view(whole.Data(), static_cast<std::size_t>(whole.GetLength())));
        }
        const double paneText = static_cast<double>(text.size()) / MIB;  // about a byte a character
        const double before = WorkingSetMiB();
        // Times the handing over of the text; the explicit repaint comes after the clock is read.
        const Clock::time_point set = Clock::now();
        SetWindowTextW(old, text.c_str());
        const double setMs = Millis(Clock::now() - set);
        text.clear();
        text.shrink_to_fit();
        Paint(old);
        const double after = WorkingSetMiB();
        std::printf("  baseline: one EDIT control holding the Messages pane (%.1f MiB of text), as the panes were "
                    "before: %+.1f MiB working set (%.2fx the text), set in %.0f ms; the three pane controls "
                    "at 1,000,000 lines each: %+.1f MiB\n",
                    paneText, after - before, (after - before) / paneText, setMs, shown - filled);
        DestroyWindow(old);
    }
    console.StopWorkers();
    // The exit code is 0 even when a goal is missed; PASS and MISS appear in the printed text
    // alone.
    return 0;
}
