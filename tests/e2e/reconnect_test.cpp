// Reconnect after an unplug, against velmora-sim's hang-up (--hangup-after)
// and return (--return-after): with reconnect on, the console closes the
// lost line, posts one line that it waits for the port, and opens the
// returned device as Connect does, within a second of its return; Disconnect
// ends the waiting; many cycles leave no descriptors, threads or memory
// behind. The same through velmora-cli monitor --reconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "e2e/CliSupport.h"
#include "e2e/E2eSupport.h"
#include "e2e/ProcessResources.h"
#include "platform/Locks.h"
#include "support/ConsolePanes.h"
#include "support/ConsoleReports.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

using namespace e2e;
using velmoratest::ConsoleReports;
using velmoratest::CountOccurrences;
using velmoratest::MessagesOf;
using velmoratest::ScopedEnv;
using velmoratest::WaitFor;

namespace {

const std::string kWaiting = "Waiting for COM9 to return\r\n";
const std::string kOpened = "Com port opened\r\n";
const std::string kReadError = "Error when reading from serial port.\r\n";
// The return must be taken up within this time.
constexpr auto kReturnBound = 1000ms;
constexpr auto kPatience = 5000ms;

bool PortHeld(CClientDlg& dialog)
{
    ConsoleProbe state(dialog);
    CSingleLock lock(&state.m_csPort, true);
    return state.m_port.IsOpen();
}

// Reconnect cycles of the leak check: short by default; RECONNECT_CYCLES
// sets another count (200 for the long run of the notes).
int CycleCount()
{
    const char* count = std::getenv("RECONNECT_CYCLES");
    const int cycles = count != nullptr ? std::atoi(count) : 0;
    return cycles > 0 ? cycles : 15;
}

}  // namespace

TEST(Reconnect, TheConsoleReceivesAgainWithinASecondOfTheReturn)
{
    Simulator sim({"--stream-at-start", "--rate", "50", "--hangup-after", "0.8", "--return-after", "0.6"});
    ASSERT_TRUE(sim.Listening()) << sim.Announcement();
    ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    ConsoleReports reports;
    CClientDlg dialog;
    reports.Attach(dialog);
    dialog.SetReconnect(true);
    dialog.StartWorkers();
    dialog.OnConnect();
    ASSERT_EQ(reports.LastCommandLog(), kOpened);
    const auto values = [&] { return reports.Snapshot().valueReports; };
    ASSERT_TRUE(WaitFor([&] { return values() >= 3; }, kPatience));

    ASSERT_EQ(sim.Child().ReadLine(5s).value_or(""), "velmora-sim: COM9 unplugged");
    ASSERT_TRUE(WaitFor([&] { return dialog.IsAwaitingReturn(); }, kPatience));
    EXPECT_FALSE(PortHeld(dialog)) << "the lost line is let go while waiting";
    const std::string waiting = MessagesOf(dialog);
    EXPECT_EQ(waiting.rfind(kWaiting, 0), 0u) << "the newest text is the waiting line";

    const std::string again = sim.Child().ReadLine(5s).value_or("");
    ASSERT_TRUE(Contains(again, "velmora-sim: COM9 -> ")) << again;
    const auto returned = Clock::now();
    const long long valuesAtReturn = values();
    ASSERT_TRUE(WaitFor([&] { return values() > valuesAtReturn; }, kPatience)) << "no values after the return";
    const auto receiving = Clock::now();
    const double seconds = std::chrono::duration<double>(receiving - returned).count();
    std::printf("\nReconnect: receiving again %.0f ms after the return (bound %lld ms)\n", seconds * 1000,
                static_cast<long long>(kReturnBound.count()));
    EXPECT_LT(receiving - returned, kReturnBound);
    EXPECT_FALSE(dialog.IsAwaitingReturn());

    // Connect's texts, in both panes; one waiting line; the read error of
    // the lost line once, not every 100 ms while waiting.
    const std::string messages = MessagesOf(dialog);
    EXPECT_EQ(CountOccurrences(messages, kWaiting), 1u);
    EXPECT_EQ(CountOccurrences(messages, kOpened), 2u);
    EXPECT_EQ(CountOccurrences(velmoratest::ComRespOf(dialog), kOpened), 2u);
    EXPECT_LE(CountOccurrences(messages, kReadError), 2u);
    EXPECT_EQ(reports.Snapshot().textMismatches, 0);

    dialog.OnDisconnect();
    EXPECT_EQ(reports.LastCommandLog(), "Port closed\r\n");
    dialog.StopWorkers();
}

TEST(Reconnect, DisconnectEndsTheWaitingAndOffKeepsTheDeadLine)
{
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "reconnect on" : "reconnect off");
        Simulator sim({"--stream-at-start", "--hangup-after", "0.4"});
        ASSERT_TRUE(sim.Listening()) << sim.Announcement();
        ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
        ConsoleReports reports;
        CClientDlg dialog;
        reports.Attach(dialog);
        dialog.SetReconnect(on);
        dialog.StartWorkers();
        dialog.OnConnect();
        ASSERT_EQ(sim.Child().ReadLine(5s).value_or(""), "velmora-sim: COM9 unplugged");
        ASSERT_TRUE(WaitFor([&] { return reports.Snapshot().readErrors >= 3 || dialog.IsAwaitingReturn(); },
                            kPatience));
        if (on) {
            EXPECT_TRUE(dialog.IsAwaitingReturn());
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(reports.Snapshot().readErrors, 1) << "no reads while waiting";
            const auto start = Clock::now();
            dialog.OnDisconnect();
            EXPECT_EQ(reports.LastCommandLog(), "Port was not open\r\n");
            EXPECT_FALSE(dialog.IsAwaitingReturn());
            dialog.StopWorkers();
            EXPECT_LT(Clock::now() - start, 2s) << "the waiting reader ends with the workers";
        } else {
            // As before: the dead line is held and its reads keep failing.
            EXPECT_FALSE(dialog.IsAwaitingReturn());
            EXPECT_TRUE(PortHeld(dialog));
            EXPECT_EQ(CountOccurrences(MessagesOf(dialog), kWaiting), 0u);
            dialog.OnDisconnect();
            EXPECT_EQ(reports.LastCommandLog(), "Port closed\r\n");
            dialog.StopWorkers();
        }
    }
}

TEST(Reconnect, ManyUnplugCyclesLeaveNoDescriptorsThreadsOrMemoryBehind)
{
    // Each cycle: a simulator comes up under COM9 in one port directory, the
    // console (waiting since the last one went) opens it and receives, the
    // simulator goes (the line hangs up), the console waits again.
    TempDir directory;
    ScopedEnv ports("VELMORA_PORTS", directory.Path());
    // Counts value reports and keeps nothing, so the heap measured is the
    // console's own.
    struct ValueCounter : LineObserver {
        std::atomic<long long> count{0};
        void OnValueReport(const ValueReportSeen&) override { ++count; }
    } counter;
    CClientDlg dialog;
    dialog.AddLineObserver(counter);
    dialog.SetReconnect(true);
    dialog.StartWorkers();

    const auto values = [&] { return counter.count.load(); };
    double slowest = 0;
    std::size_t waitingLines = 0;
    const auto cycle = [&](int seed) {
        const long long before = values();
        Simulator sim({"--stream-at-start", "--rate", "100", "--seed", std::to_string(seed)}, 9, directory.Path());
        EXPECT_TRUE(sim.Listening()) << sim.Announcement();
        const auto returned = Clock::now();
        if (!dialog.IsAwaitingReturn())
            dialog.OnConnect();
        EXPECT_TRUE(WaitFor([&] { return values() > before; }, kPatience)) << "no values on cycle " << seed;
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - returned).count());
        sim.Stop();
        EXPECT_TRUE(WaitFor([&] { return dialog.IsAwaitingReturn(); }, kPatience)) << "no wait on cycle " << seed;
        // The panes keep what the line brought on purpose; cleared, as an
        // operator does now and then, they do not hide a leak.
        waitingLines += CountOccurrences(MessagesOf(dialog), kWaiting);
        dialog.OnClear();
        dialog.OnTimer(REFRESH_TIMER_ID);
    };

    // One cycle first, so what is made once (and kept) is there before counting.
    cycle(1);
    const int descriptorsBefore = OpenDescriptors();
    const int threadsBefore = Threads();
    const long memoryBefore = HeapInUseKiB();
    // The trends keep every reading of the last hour on purpose, and the
    // Com/Resp pane (which Clear leaves) every value report's text with its
    // line index: what they gain is not a leak.
    const auto keptKiB = [&] {
        CSingleLock lock(&g_csDialog, true);
        std::int64_t bytes = static_cast<std::int64_t>(ConsoleProbe(dialog).m_trends.MemoryBytes());
        for (const CPaneText* pane : {&ConsoleProbe(dialog).m_strComResp, &ConsoleProbe(dialog).m_strMessages, &ConsoleProbe(dialog).m_strComments})
            bytes += pane->GetLength() + 4 * pane->GetLineCount();
        return static_cast<long>(bytes / 1024);
    };
    const long keptBefore = keptKiB();
    const int cycles = CycleCount();
    const auto start = Clock::now();
    for (int i = 0; i < cycles && !HasFailure(); ++i)
        cycle(2 + i);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int descriptorsAfter = OpenDescriptors();
    const int threadsAfter = Threads();
    const long memoryAfter = HeapInUseKiB();
    const long keptGrowth = keptKiB() - keptBefore;
    std::printf("\nReconnect cycles: %d in %.1f s, slowest return to values %.0f ms; descriptors %d -> %d, "
                "threads %d -> %d, %s %ld -> %ld KiB, of which the trends' readings and the pane text %+ld KiB\n",
                cycles, seconds, slowest * 1000, descriptorsBefore, descriptorsAfter, threadsBefore, threadsAfter,
                "heap in use", memoryBefore, memoryAfter, keptGrowth);
    std::fflush(stdout);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_EQ(threadsAfter, threadsBefore);
    EXPECT_LE(memoryAfter - memoryBefore - keptGrowth, 2 * 1024);
    EXPECT_EQ(waitingLines, static_cast<std::size_t>(cycles + 1)) << "one waiting line a cycle";

    dialog.OnDisconnect();
    dialog.StopWorkers();
}

TEST(Reconnect, MonitorReconnectGoesOnPrintingAfterTheReturn)
{
    Simulator sim({"--stream-at-start", "--rate", "20", "--hangup-after", "0.6", "--return-after", "0.5"});
    ASSERT_TRUE(sim.Listening()) << sim.Announcement();
    const RunResult run = Cli({"monitor", "--reconnect", "--seconds", "2.5"}, sim.PortsEnvironment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    std::size_t waiting = lines.size();
    std::size_t reopened = lines.size();
    std::size_t valuesAfter = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "[messages] Waiting for COM9 to return")
            waiting = i;
        else if (waiting < lines.size() && lines[i] == "[messages] Com port opened")
            reopened = std::min(reopened, i);
        else if (reopened < lines.size() && i > reopened && Contains(lines[i], "[comresp] Values  Seq-nr:"))
            ++valuesAfter;
    }
    ASSERT_LT(waiting, lines.size()) << run.out;
    ASSERT_LT(reopened, lines.size()) << run.out;
    EXPECT_GE(valuesAfter, 3u) << run.out;
}
