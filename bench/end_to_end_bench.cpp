// The console core against velmora-sim through a pseudo-terminal, as the
// window runs it (CClientDlg, its reader and sender threads, Connect), with
// no window. Four figures:
//  1. value reports per second taken off an unpaced line with none lost
//     (every sequence number seen, in order), as a multiple of the most a
//     57600 baud line can carry;
//  2. the console's CPU with the line paced at 57600 baud and full of reports,
//     beside the CPU of a bare reader of 8-byte chunks on the same line (the
//     floor: what the wake-ups alone cost on this machine), and beside the
//     same console run inside a session (src/session), as every front end
//     runs it: what the session adds;
//  3. its CPU connected to a silent line, and 4. disconnected.
// The simulator runs as a child process, so its CPU is not counted.
//   end_to_end_bench [--reports N] [--paced-seconds S] [--idle-seconds S]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/ConsoleProbe.h"
#include "BareLineReader.h"
#include "ProcessUsage.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "serial/ComPort.h"
#include "session/Session.h"
#include "support/Simulator.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// 57600 baud at 10 bits a byte carries 5,760 bytes a second; a value report
// of 16 channels is 134 bytes on the wire: at most ~43 reports a second.
constexpr double LINE_BYTES_PER_SECOND = 5760.0;
constexpr double REPORT_WIRE_BYTES = 134.0;
constexpr double LINE_REPORTS_PER_SECOND = LINE_BYTES_PER_SECOND / REPORT_WIRE_BYTES;

// Longer than the simulator's look for a change of listener (20 ms).
constexpr double LISTENER_SETTLE_SECONDS = 0.1;

constexpr double GOAL_THROUGHPUT_MULTIPLE = 100.0;
constexpr double GOAL_PACED_CPU_PERCENT = 2.0;
constexpr double GOAL_IDLE_CPU_PERCENT = 0.5;

// What the console posted, as its pane observer sees it (under g_csDialog).
struct ReportTally {
    std::uint64_t reports = 0;         // "Values  Seq-nr: n" texts on Com/Resp
    std::uint64_t valuesReported = 0;  // "Values Reported:" texts on Messages
    std::uint64_t reads = 0;           // "Read:" texts on Messages, one per chunk read
    int firstSeq = -1;
    int lastSeq = -1;
    std::uint64_t breaks = 0;   // places where the next number was not the last + 1
    std::uint64_t skipped = 0;  // numbers skipped there (modulo 256)
    bool streamOff = false;     // the comment "stream off" arrived
    Clock::time_point firstAt{};
    Clock::time_point lastAt{};

    void Seen(int seq)
    {
        const Clock::time_point now = Clock::now();
        if (lastSeq >= 0 && seq != ((lastSeq + 1) & 0xFF)) {
            ++breaks;
            skipped += static_cast<std::uint64_t>((seq - lastSeq - 1) & 0xFF);
        }
        if (firstSeq < 0) {
            firstSeq = seq;
            firstAt = now;
        }
        lastSeq = seq;
        lastAt = now;
        ++reports;
    }
};

constexpr const char kSeqHeading[] = "Values  Seq-nr: ";
constexpr const char kValuesReported[] = "Values Reported:";

void Observe(ReportTally& tally, Pane pane, const CString& text)
{
    const std::string& s = text.Str();
    switch (pane) {
    case Pane::ComResp:
        if (s.rfind(kSeqHeading, 0) == 0)
            tally.Seen(std::atoi(s.c_str() + sizeof kSeqHeading - 1));
        break;
    case Pane::Messages:
        if (s.rfind(kValuesReported, 0) == 0)
            ++tally.valuesReported;
        else if (s.rfind("Read:", 0) == 0)
            ++tally.reads;
        break;
    case Pane::Comments:
        if (s == "stream off\r\n")
            tally.streamOff = true;
        break;
    }
}

ReportTally Snapshot(const ReportTally& tally)
{
    CSingleLock dialogLock(&g_csDialog, true);
    return tally;
}

void ResetTally(ReportTally& tally)
{
    CSingleLock dialogLock(&g_csDialog, true);
    tally = ReportTally{};
}

bool Connect(CClientDlg& console, int port)
{
    {
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe(console).m_strPort.Format("%d", port);
    }
    console.OnConnect();
    if (console.IsLineOpen())
        return true;
    CSingleLock dialogLock(&g_csDialog, true);
    const CString messages = ConsoleProbe(console).m_strMessages.GetText();
    std::fprintf(stderr, "end_to_end_bench: Connect to COM%d failed:\n%.400s\n", port, messages.Data());
    return false;
}

void Disconnect(CClientDlg& console)
{
    console.OnDisconnect();
}

void SleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Value report lines in the simulator's record of frames written.
std::uint64_t RecordedValueReports(const std::string& path)
{
    std::ifstream record(path);
    std::string line;
    std::uint64_t count = 0;
    while (std::getline(record, line))
        if (line.find("\"type\": \"V\"") != std::string::npos)
            ++count;
    return count;
}

const char* Verdict(bool met)
{
    return met ? "PASS" : "MISS";
}

struct Options {
    long reports = 20000;
    double pacedSeconds = 10.0;
    double idleSeconds = 5.0;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reports") == 0)
            options.reports = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--paced-seconds") == 0)
            options.pacedSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0)
            options.idleSeconds = std::atof(argv[i + 1]);
        else
            return false;
    }
    return argc % 2 == 1 && options.reports > 1 && options.pacedSeconds > 0 && options.idleSeconds > 0;
}

class Bench {
public:
    Bench(const Options& options) : m_options(options)
    {
        m_strPorts = m_dir.Path() + "/ports";
        // The console looks COM<n> up in this directory at every Connect.
        ::setenv("VELMORA_PORTS", m_strPorts.c_str(), 1);
        m_console.SetPostObserver([this](Pane pane, const CString& text) { Observe(m_tally, pane, text); });
        m_console.StartWorkers();
    }

    bool Throughput();
    bool PacedCpu();
    bool IdleCpu();

private:
    // All simulators publish in the one directory the console looks in.
    velmoratest::Simulator StartSim(int port, std::vector<std::string> options)
    {
        return velmoratest::Simulator(std::move(options), port, m_strPorts);
    }

    Options m_options;
    velmoratest::TempDir m_dir{"velmora-bench"};
    std::string m_strPorts;
    ReportTally m_tally;  // guarded by g_csDialog
    CClientDlg m_console;
};

bool Bench::Throughput()
{
    const std::string record = m_dir.Path() + "/record.jsonl";
    const long count = m_options.reports;
    const double simCpuBefore = bench::EndedChildrenCpuSeconds();
    std::printf("== unpaced line: %ld value reports of 16 channels, as fast as the console takes them\n",
                count);
    velmoratest::Simulator sim = StartSim(9, {"--stream-at-start", "--rate", "0", "--count",
                                         std::to_string(count), "--record", record});
    if (!sim.Listening()) {
        std::fprintf(stderr, "end_to_end_bench: velmora-sim did not start\n");
        return false;
    }
    ResetTally(m_tally);
    const bench::CpuMeter cpu;
    if (!Connect(m_console, 9))
        return false;

    // The simulator says "stream off" after the last report.
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
    while (!Snapshot(m_tally).streamOff && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double cpuSeconds = cpu.CpuSeconds();
    const ReportTally seen = Snapshot(m_tally);
    const double wall = cpu.WallSeconds();
    Disconnect(m_console);
    sim.Stop();
    const double simCpuSeconds = bench::EndedChildrenCpuSeconds() - simCpuBefore;

    const std::uint64_t recorded = RecordedValueReports(record);
    const double span = std::chrono::duration<double>(seen.lastAt - seen.firstAt).count();
    const double perSecond = span > 0 ? static_cast<double>(seen.reports - 1) / span : 0.0;
    const double multiple = perSecond / LINE_REPORTS_PER_SECOND;
    const bool complete = seen.streamOff && seen.reports == static_cast<std::uint64_t>(count) &&
                          recorded == seen.reports && seen.valuesReported == seen.reports &&
                          seen.firstSeq == 0 && seen.breaks == 0;

    std::printf("  reports seen %llu of %ld (simulator recorded %llu written; \"Values Reported\" %llu), "
                "sequence breaks %llu (%llu numbers skipped), first number %d\n",
                static_cast<unsigned long long>(seen.reports), count,
                static_cast<unsigned long long>(recorded),
                static_cast<unsigned long long>(seen.valuesReported),
                static_cast<unsigned long long>(seen.breaks),
                static_cast<unsigned long long>(seen.skipped), seen.firstSeq);
    std::printf("  %.2f s from the first report to the last: %.0f reports/s = %.0f wire KB/s\n", span,
                perSecond, perSecond * REPORT_WIRE_BYTES / 1000.0);
    if (seen.reports > 0)
        std::printf("  console CPU %.1f us per report (%.2f s in %.2f s); simulator CPU %.2f s "
                    "(its own encoding, record and pacing of the line)\n",
                    1e6 * cpuSeconds / static_cast<double>(seen.reports), cpuSeconds, wall, simCpuSeconds);
    std::printf("  RESULT reports/s with none lost: %.0fx the line limit of %.1f/s   goal >= %.0fx   %s%s\n",
                multiple, LINE_REPORTS_PER_SECOND, GOAL_THROUGHPUT_MULTIPLE,
                Verdict(complete && multiple >= GOAL_THROUGHPUT_MULTIPLE),
                complete ? "" : "  (reports lost or out of order)");
    return true;
}

bool Bench::PacedCpu()
{
    const double seconds = m_options.pacedSeconds;
    std::printf("== line paced at 57600 baud, full of value reports: CPU of the console over %.0f s, "
                "in turns with a bare 8-byte reader\n",
                seconds);
    velmoratest::Simulator sim = StartSim(10, {"--stream-at-start", "--rate", "0", "--baud", "57600"});
    if (!sim.Listening()) {
        std::fprintf(stderr, "end_to_end_bench: velmora-sim did not start\n");
        return false;
    }

    // In turns, so that the machine's other load falls on both alike: the
    // floor (the same line read by nothing but poll and read), then the
    // console for as long.
    constexpr int TURNS = 3;
    const double turn = seconds / TURNS;
    double floorCpu = 0;
    double floorWall = 0;
    long bareReads = 0;
    long bareBytes = 0;
    double consoleWall = 0;
    bench::CpuTime used;
    long wakeups = 0;
    std::uint64_t reports = 0;
    std::uint64_t reads = 0;
    std::uint64_t breaks = 0;
    // The session runs its own console; its workers wait, port closed, while
    // the others take their turns (their idle cost is in every turn alike).
    Session session("end_to_end_bench");
    session.SetPostObserver([this](Pane pane, const CString& text) { Observe(m_tally, pane, text); });
    session.Start();
    double sessionWall = 0;
    double sessionUsed = 0;
    std::uint64_t sessionReports = 0;
    for (int i = 0; i < TURNS; ++i) {
        const bench::CpuMeter bareCpu;
        const bench::BareReadResult bare = bench::ReadLineBare(ResolvePortDevice(10), turn);
        floorCpu += bareCpu.CpuSeconds();
        floorWall += bareCpu.WallSeconds();
        if (!bare.opened) {
            std::fprintf(stderr, "end_to_end_bench: cannot open COM10\n");
            return false;
        }
        bareReads += bare.reads;
        bareBytes += bare.bytes;
        // The simulator looks for a change of listener every 20 ms; it must
        // see the line closed, or it would throw away what it holds for the
        // old listener after the console has opened the line.
        SleepSeconds(LISTENER_SETTLE_SECONDS);

        ResetTally(m_tally);
        if (!Connect(m_console, 10))
            return false;
        SleepSeconds(0.3);  // the stream runs again

        const ReportTally before = Snapshot(m_tally);
        const bench::ContextSwitches switchesBefore = bench::ProcessContextSwitches();
        const bench::CpuMeter cpu;
        SleepSeconds(turn);
        const bench::CpuTime turnUsed = cpu.Used();
        consoleWall += cpu.WallSeconds();
        const bench::ContextSwitches switchesAfter = bench::ProcessContextSwitches();
        const ReportTally after = Snapshot(m_tally);
        Disconnect(m_console);
        SleepSeconds(LISTENER_SETTLE_SECONDS);

        // The same console inside a session, serviced as a front end does.
        ResetTally(m_tally);
        if (!session.ConnectTo(10)) {
            std::fprintf(stderr, "end_to_end_bench: the session's Connect to COM10 failed\n");
            return false;
        }
        SleepSeconds(0.3);
        const ReportTally sessionBefore = Snapshot(m_tally);
        const bench::CpuMeter sessionCpu;
        const Clock::time_point sessionEnd =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(turn));
        while (Clock::now() < sessionEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            session.Service();
        }
        const bench::CpuTime sessionTurnUsed = sessionCpu.Used();
        sessionWall += sessionCpu.WallSeconds();
        const ReportTally sessionAfter = Snapshot(m_tally);
        session.Disconnect();
        SleepSeconds(LISTENER_SETTLE_SECONDS);
        sessionUsed += sessionTurnUsed.Total();
        sessionReports += sessionAfter.reports - sessionBefore.reports;
        breaks += sessionAfter.breaks + (sessionAfter.reports == 0 ? 1 : 0);

        used.user += turnUsed.user;
        used.system += turnUsed.system;
        wakeups += switchesAfter.voluntary - switchesBefore.voluntary;
        reports += after.reports - before.reports;
        reads += after.reads - before.reads;
        // The stream went on while the bare reader had the line: no report
        // may be missing from the console's first one on.
        breaks += after.breaks + (after.reports == 0 ? 1 : 0);
    }
    sim.Stop();

    const double wall = consoleWall;
    const double percent = 100.0 * used.Total() / wall;
    const double floorPercent = 100.0 * floorCpu / floorWall;
    const double perSecond = static_cast<double>(reports) / wall;
    const double readsPerSecond = static_cast<double>(reads) / wall;
    const double wakeupsPerSecond = static_cast<double>(wakeups) / wall;
    const bool complete = breaks == 0;
    std::printf("  bare reader: %.0f reads/s, %.0f bytes/s: CPU %.2f%% of one core (the wake-ups alone)\n",
                static_cast<double>(bareReads) / floorWall, static_cast<double>(bareBytes) / floorWall,
                floorPercent);
    std::printf("  console: %.1f reports/s arrived (line limit %.1f/s), sequence breaks %llu\n", perSecond,
                LINE_REPORTS_PER_SECOND, static_cast<unsigned long long>(breaks));
    std::printf("  console: %.0f reads/s, %.0f thread wake-ups/s; CPU user %.2f%%, system %.2f%%: "
                "%.1f us per wake-up; %.2fx the bare reader\n",
                readsPerSecond, wakeupsPerSecond, 100.0 * used.user / wall, 100.0 * used.system / wall,
                wakeupsPerSecond > 0 ? 1e6 * used.Total() / wall / wakeupsPerSecond : 0.0,
                floorPercent > 0 ? percent / floorPercent : 0.0);
    const double sessionPercent = sessionWall > 0 ? 100.0 * sessionUsed / sessionWall : 0.0;
    std::printf("  the console in a session: %.1f reports/s arrived; CPU %.2f%% of one core: %.2fx the bare console, "
                "%.2fx the bare reader\n",
                sessionWall > 0 ? static_cast<double>(sessionReports) / sessionWall : 0.0, sessionPercent,
                percent > 0 ? sessionPercent / percent : 0.0,
                floorPercent > 0 ? sessionPercent / floorPercent : 0.0);
    std::printf("  RESULT console CPU at full line rate: %.2f%% of one core   goal < %.1f%%   %s%s\n",
                percent, GOAL_PACED_CPU_PERCENT,
                Verdict(complete && percent < GOAL_PACED_CPU_PERCENT),
                complete ? "" : "  (reports lost)");
    return true;
}

bool Bench::IdleCpu()
{
    std::printf("== idle: console CPU over %.0f s connected to a silent line, then %.0f s disconnected\n",
                m_options.idleSeconds, m_options.idleSeconds);
    velmoratest::Simulator sim = StartSim(11, {});
    if (!sim.Listening()) {
        std::fprintf(stderr, "end_to_end_bench: velmora-sim did not start\n");
        return false;
    }
    if (!Connect(m_console, 11))
        return false;
    SleepSeconds(0.5);
    const bench::CpuMeter connected;
    SleepSeconds(m_options.idleSeconds);
    const double connectedPercent = connected.Percent();

    Disconnect(m_console);
    sim.Stop();
    SleepSeconds(0.5);
    const bench::CpuMeter disconnected;
    SleepSeconds(m_options.idleSeconds);
    const double disconnectedPercent = disconnected.Percent();

    std::printf("  RESULT console CPU connected, silent line: %.3f%% of one core   goal < %.1f%%   %s\n",
                connectedPercent, GOAL_IDLE_CPU_PERCENT,
                Verdict(connectedPercent < GOAL_IDLE_CPU_PERCENT));
    std::printf("  RESULT console CPU disconnected:           %.3f%% of one core   goal < %.1f%%   %s\n",
                disconnectedPercent, GOAL_IDLE_CPU_PERCENT,
                Verdict(disconnectedPercent < GOAL_IDLE_CPU_PERCENT));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: end_to_end_bench [--reports N] [--paced-seconds S] [--idle-seconds S]\n");
        return 2;
    }
    std::printf("End to end: velmora-sim -> pseudo-terminal -> console core (reader, panes), no window\n");
    Bench bench(options);
    const bool ran = bench.Throughput() && bench.PacedCpu() && bench.IdleCpu();
    return ran ? 0 : 1;
}
