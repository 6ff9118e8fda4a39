// The instrument unplugged and plugged in again, many times over, while one
// console (its state, port, reader and sender) stays up: velmora-sim hangs
// up mid-stream (--hangup-after) and comes back on a new line
// (--return-after). Each time the console must report the dead line with
// the read-error line at a calm pace, refuse a Connect while it still holds
// the dead line, and recover by Disconnect and Connect; after all cycles it
// must hold no more descriptors, threads or memory than before them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "e2e/E2eSupport.h"
#include "e2e/ProcessResources.h"
#include "platform/Locks.h"
#include "support/ConsoleReports.h"
#include "support/WaitFor.h"

using namespace e2e;
using velmoratest::ConsoleReports;
using velmoratest::WaitFor;

namespace {

constexpr int kCycles = 20;
// Read-error lines a second while the line is dead: the reader pauses after
// a failed read, so about 10 come a second; a spinning reader makes
// thousands.
constexpr double kMaxErrorLinesPerSecond = 15.0;
// Growth of the memory in use over all cycles (VmRSS; the heap in use under
// a sanitizer). What the console keeps on purpose (the Com/Resp pane, some
// 15 KiB a cycle) is well inside it.
constexpr long kMemoryGrowthBoundKiB = 2 * 1024;

const std::string kReadError = "Error when reading from serial port.\r\n";

// How long a cycle's step may take on a loaded machine.
constexpr auto kPatience = 5000ms;

bool PortHeld(CClientDlg& dialog)
{
    ConsoleProbe state(dialog);
    CSingleLock lock(&state.m_csPort, true);
    return state.m_port.IsOpen();
}

struct CycleFigures {
    long long errorLines = 0;   // from the first one to the Disconnect
    double errorSeconds = 0;    // from the first one to the Disconnect
    long long errorsAfterDisconnect = 0;
};

// One unplug and return. Leaves the console disconnected, the simulator gone.
CycleFigures UnplugCycle(CClientDlg& dialog, ConsoleReports& reports, int seed)
{
    CycleFigures figures;
    Simulator sim({"--stream-at-start", "--rate", "50", "--seed", std::to_string(seed), "--hangup-after", "0.7",
                   "--return-after", "0.4"});
    EXPECT_TRUE(Contains(sim.Announcement(), "velmora-sim: COM9 -> ")) << sim.Announcement();
    ::setenv("VELMORA_PORTS", sim.PortDirectory().c_str(), 1);

    const auto values = [&] { return reports.Snapshot().valueReports; };
    const auto errors = [&] { return reports.Snapshot().readErrors; };

    dialog.OnConnect();
    EXPECT_EQ(reports.LastCommandLog(), "Com port opened\r\n");
    const long long valuesAtConnect = values();
    EXPECT_TRUE(WaitFor([&] { return values() >= valuesAtConnect + 3; }, kPatience)) << "no values before the hang-up";

    // The hang-up: the simulator says so, the console's reads fail.
    const long long errorsBefore = errors();
    EXPECT_EQ(sim.Child().ReadLine(5s).value_or(""), "velmora-sim: COM9 unplugged");
    EXPECT_TRUE(WaitFor([&] { return errors() > errorsBefore; }, kPatience)) << "no read-error line";
    const auto firstError = Clock::now();
    const long long errorsAtFirst = errors();

    // The instrument is back on a new line; the console still holds the dead one.
    const std::string again = sim.Child().ReadLine(5s).value_or("");
    EXPECT_TRUE(Contains(again, "velmora-sim: COM9 -> ")) << again;
    dialog.OnConnect();
    EXPECT_EQ(reports.LastCommandLog(), "Error creating file for port.\r\n" + SystemErrorText(EBUSY).Str());
    EXPECT_TRUE(PortHeld(dialog)) << "a refused Connect must keep the line it holds";

    figures.errorSeconds = std::chrono::duration<double>(Clock::now() - firstError).count();
    figures.errorLines = errors() - errorsAtFirst + 1;
    dialog.OnDisconnect();
    EXPECT_EQ(reports.LastCommandLog(), "Port closed\r\n");
    const long long errorsAtDisconnect = errors();

    dialog.OnConnect();
    EXPECT_EQ(reports.LastCommandLog(), "Com port opened\r\n");
    const long long valuesAtReconnect = values();
    EXPECT_TRUE(WaitFor([&] { return values() >= valuesAtReconnect + 3; }, kPatience)) << "values do not flow again";
    dialog.OnDisconnect();
    EXPECT_EQ(reports.LastCommandLog(), "Port closed\r\n");
    // A read already under way when Disconnect came may still report its failure.
    figures.errorsAfterDisconnect = errors() - errorsAtDisconnect;

    // The operator clears the Messages pane now and then.
    dialog.OnClear();
    dialog.OnTimer(REFRESH_TIMER_ID);

    sim.Child().Signal(SIGTERM);
    EXPECT_EQ(sim.Child().Wait(5s), 0);
    ::unsetenv("VELMORA_PORTS");
    return figures;
}

}  // namespace

TEST(UnplugTest, EveryHangUpIsReportedCalmlyAndDisconnectConnectRecoversWithoutLeaks)
{
    ConsoleReports reports;  // outlives the console's workers
    CClientDlg dialog;
    reports.Attach(dialog);
    dialog.StartWorkers();

    // One cycle first, so that what is made once (and kept) is there before counting.
    UnplugCycle(dialog, reports, 1);
    const int descriptorsBefore = OpenDescriptors();
    const int threadsBefore = Threads();
    const long memoryBefore = HeapInUseKiB();

    long long errorLines = 0;
    double errorSeconds = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const CycleFigures figures = UnplugCycle(dialog, reports, 2 + cycle);
        EXPECT_GE(figures.errorLines, 1);
        // The first line comes at once; the others at the reader's pace.
        EXPECT_LE(figures.errorLines - 1, kMaxErrorLinesPerSecond * figures.errorSeconds + 1)
            << figures.errorLines << " lines in " << figures.errorSeconds << " s";
        EXPECT_LE(figures.errorsAfterDisconnect, 1);
        errorLines += figures.errorLines - 1;
        errorSeconds += figures.errorSeconds;
        if (HasFatalFailure())
            break;
    }

    const int descriptorsAfter = OpenDescriptors();
    const int threadsAfter = Threads();
    const long memoryAfter = HeapInUseKiB();
    const double rate = errorSeconds > 0 ? static_cast<double>(errorLines) / errorSeconds : 0.0;
    std::printf("\nUnplug: %d cycles; read-error lines %.1f a second over %.1f s of dead line (bound %.0f)\n"
                "descriptors %d -> %d, threads %d -> %d, %s %ld -> %ld KiB (growth bound %ld KiB)\n",
                kCycles, rate, errorSeconds, kMaxErrorLinesPerSecond, descriptorsBefore, descriptorsAfter,
                threadsBefore, threadsAfter, "heap in use", memoryBefore, memoryAfter, kMemoryGrowthBoundKiB);
    std::fflush(stdout);
    EXPECT_LE(rate, kMaxErrorLinesPerSecond);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_EQ(threadsAfter, threadsBefore);
    EXPECT_LE(memoryAfter - memoryBefore, kMemoryGrowthBoundKiB);

    EXPECT_EQ(reports.Snapshot().textMismatches, 0) << "reader texts in the panes that differ from the stream";
}
