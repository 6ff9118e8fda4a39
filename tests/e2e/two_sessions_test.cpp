// Two sessions in one process, each on its own port with its own simulator:
// every value report each simulator writes reaches its own session, in
// order, once, and none reaches the other; and a command on a quiet line
// is answered promptly while a busy line streams beside it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "e2e/E2eSupport.h"
#include "e2e/FrameRecord.h"
#include "session/Session.h"
#include "support/ConsoleProbe.h"
#include "support/ConsoleReports.h"
#include "support/TempPortDirectory.h"

using namespace e2e;
using velmoratest::ConsoleReports;
using velmoratest::TempPortDirectory;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One instrument and the session that watches it.
struct Bench {
    Bench(const TempPortDirectory& ports, int port, int seed, bool streaming)
        : recordPath(dir.Path() + "/record.jsonl"),
          sim(Options(seed, streaming, recordPath), port, ports.Path()),
          record(recordPath),
          session("velmora-test")
    {
        reports.Attach(ConsoleProbe::ConsoleOf(session));
    }

    static std::vector<std::string> Options(int seed, bool streaming, const std::string& record)
    {
        std::vector<std::string> options = {"--seed", std::to_string(seed), "--baud", "57600", "--record", record};
        if (streaming)
            options.insert(options.end(), {"--stream-at-start", "--rate", "0"});
        return options;
    }

    // The value reports the simulator wrote and those the session took.
    void Collect()
    {
        for (const RecordedFrame& frame : record.ReadNew())
            if (!frame.message.empty() && frame.message[0] == 'V')
                written.push_back(frame.message);
        for (Bytes& message : reports.TakeReports())
            if (!message.empty() && message[0] == 'V')
                taken.push_back(std::move(message));
    }

    TempDir dir;
    std::string recordPath;
    Simulator sim;
    RecordTail record;
    ConsoleReports reports;  // outlives the session's workers
    Session session;
    std::vector<Bytes> written;
    std::vector<Bytes> taken;
};

// Streams for `seconds`, stops the streams, and waits until each session
// has taken what its simulator wrote (or a patience runs out).
void StreamAndDrain(const std::vector<Bench*>& benches, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        for (Bench* bench : benches)
            bench->Collect();
    }
    for (Bench* bench : benches)
        bench->session.Send(Command::Cntns, "0");
    const auto deadline = Clock::now() + 20s;
    for (;;) {
        std::this_thread::sleep_for(200ms);
        bool done = true;
        for (Bench* bench : benches) {
            bench->Collect();
            done = done && bench->taken.size() >= bench->written.size() &&
                   Clock::now() - bench->reports.Snapshot().lastActivity > 1s;
        }
        if (done || Clock::now() >= deadline)
            break;
    }
    for (Bench* bench : benches)
        bench->session.Close();
}

TEST(TwoSessions, EachSessionTakesEveryReportOfItsOwnInstrumentAndNoneOfTheOther)
{
    TempPortDirectory ports;
    Bench a(ports, 21, 11, true);
    Bench b(ports, 22, 22, true);
    ASSERT_TRUE(a.sim.Listening() && b.sim.Listening());
    for (Bench* bench : {&a, &b}) {
        bench->session.Start();
        ASSERT_TRUE(bench->session.ConnectTo(bench == &a ? 21 : 22)) << bench->session.Connection().failure;
    }

    StreamAndDrain({&a, &b}, 3.0);

    for (Bench* bench : {&a, &b}) {
        const char* name = bench == &a ? "COM21" : "COM22";
        ASSERT_GT(bench->written.size(), 60u) << name << ": the stream did not run";
        // Every report written, once, in order (the line is clean).
        EXPECT_EQ(bench->taken, bench->written) << name;
    }
    // The two streams differ (other seeds), so a report of one in the other
    // would have shown above; and neither session saw the other's port.
    EXPECT_NE(a.written, b.written);
    EXPECT_EQ(ConsoleProbe::ConsoleOf(a.session).OpenedPortNumber(), 21);
    EXPECT_EQ(ConsoleProbe::ConsoleOf(b.session).OpenedPortNumber(), 22);
}

TEST(TwoSessions, AQuietLineBesideABusyOneIsReadAtItsOwnPace)
{
    // A read of the quiet line waits out its 130 ms deadline, the busy
    // line's reader reads 720 times a second: neither may hold up the other.
    TempPortDirectory ports;
    Bench quiet(ports, 23, 33, false);
    Bench busy(ports, 24, 44, true);
    ASSERT_TRUE(quiet.sim.Listening() && busy.sim.Listening());
    quiet.session.Start();
    busy.session.Start();
    ASSERT_TRUE(quiet.session.ConnectTo(23));
    ASSERT_TRUE(busy.session.ConnectTo(24));
    std::this_thread::sleep_for(1s);  // the busy line in full flow

    // Hello on the quiet line, answered within the half second that
    // velmora-cli send waits for answers by default.
    for (int attempt = 0; attempt < 3; ++attempt) {
        quiet.session.Send(Command::Hello);
        const auto deadline = Clock::now() + 500ms;
        bool answered = false;
        while (!answered && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            for (const Bytes& message : quiet.reports.TakeReports())
                answered = answered || (!message.empty() && message[0] == 'O');
        }
        EXPECT_TRUE(answered) << "attempt " << attempt;
    }

    StreamAndDrain({&busy}, 1.0);
    quiet.session.Close();
    ASSERT_GT(busy.written.size(), 60u);
    EXPECT_EQ(busy.taken, busy.written);
}

}  // namespace
