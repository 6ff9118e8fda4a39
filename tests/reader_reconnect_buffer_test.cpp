// A port opened again (Connect after Disconnect, or a reconnect after an
// unplug) starts with an empty receive buffer: the start of a frame left from
// the earlier connection must not be completed by bytes of the next one into
// a report the instrument never sent. The bytes so emptied are counted, so
// the line-health counters still account for every byte read.
#include <gtest/gtest.h>

#include <string>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "health/LineHealth.h"
#include "platform/Locks.h"
#include "protocol/ResponseReports.h"
#include "support/ByteLedger.h"
#include "support/ConsolePanes.h"
#include "support/ConsoleReports.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"
#include "support/WaitFor.h"

namespace {

using namespace velmoratest;

const Bytes kFirst = {'O', 'a', 'b', 'c'};
const Bytes kSecond = {'O', 'x', 'y'};

class ReconnectBuffer : public ::testing::Test {
protected:
    ReconnectBuffer()
    {
        if (instrument.IsValid())
            ports.Link(9, instrument.SlavePath());
    }

    TempPortDirectory ports;
    PtyInstrument instrument;
};

TEST_F(ReconnectBuffer, APartialFrameBeforeDisconnectIsNotCompletedByTheNextConnection)
{
    ASSERT_TRUE(instrument.IsValid());
    ConsoleReports reports(true);
    ByteLedger ledger;
    CClientDlg dialog;
    reports.Attach(dialog);
    dialog.AddLineObserver(ledger);
    dialog.StartWorkers();

    // The wire of two frames cut in the middle of the first one's codewords:
    // the head arrives on one connection, the tail (and a whole frame) on
    // the next. Put together they would make one frame of both.
    const Bytes first = EncodeFrame(kFirst);
    const std::size_t cut = first.size() / 2;
    const Bytes head(first.begin(), first.begin() + static_cast<long>(cut));
    Bytes tail(first.begin() + static_cast<long>(cut), first.end());
    const Bytes second = EncodeFrame(kSecond);
    tail.insert(tail.end(), second.begin(), second.end());

    dialog.OnConnect();
    ASSERT_TRUE(instrument.Send(head));
    ASSERT_TRUE(WaitFor([&] { return reports.Snapshot().bytesRead == static_cast<long long>(head.size()); }));
    dialog.OnDisconnect();

    // The simulator's line keeps a closed slave's unread bytes away from the
    // next opener; a pseudo-terminal keeps them, so the tail goes only after
    // the next Connect.
    dialog.OnConnect();
    ASSERT_EQ(MessagesOf(dialog).rfind("Com port opened\r\n", 0), 0u);
    ASSERT_TRUE(instrument.Send(tail));
    const std::string secondReport =
        FormatResponseReport("Response Success:", kSecond.data(), static_cast<int>(kSecond.size())).Str();
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(dialog).find(secondReport) != std::string::npos; }));
    dialog.StopWorkers();

    // The head was emptied at the second Connect; the tail is junk in front
    // of the next frame start; only the whole frame is reported.
    EXPECT_EQ(reports.TakeReports(), std::vector<Bytes>{kSecond});
    EXPECT_EQ(ledger.Dropped(DropReason::Reconnected), static_cast<long long>(head.size()));
    EXPECT_EQ(ledger.Held(), 0);

    const LineHealth::Snapshot health = ConsoleProbe(dialog).m_lineHealth.Totals();
    EXPECT_EQ(health.total.resetBytes, head.size());
    EXPECT_EQ(health.total.bytesRead, head.size() + tail.size());
    EXPECT_EQ(health.bufferedBytes, 0u) << HealthLine(health.total, health.bufferedBytes);
    EXPECT_NE(HealthLine(health.total, 0).find(" reset_bytes=" + std::to_string(head.size()) + " "),
              std::string::npos);
}

TEST_F(ReconnectBuffer, TheFirstConnectAndAnEmptyBufferDropNothing)
{
    ASSERT_TRUE(instrument.IsValid());
    ConsoleReports reports;
    ByteLedger ledger;  // read once the reader has stopped
    CClientDlg dialog;
    reports.Attach(dialog);
    dialog.AddLineObserver(ledger);
    dialog.StartWorkers();
    const Bytes whole = EncodeFrame(kFirst);
    for (int connection = 0; connection < 3; ++connection) {
        dialog.OnConnect();
        ASSERT_TRUE(instrument.Send(whole));
        ASSERT_TRUE(WaitFor([&] { return reports.Snapshot().framesTaken == connection + 1; }));
        dialog.OnDisconnect();
    }
    dialog.StopWorkers();
    EXPECT_EQ(ledger.Dropped(DropReason::Reconnected), 0);
    EXPECT_EQ(ConsoleProbe(dialog).m_lineHealth.Totals().total.resetBytes, 0u);
}

}  // namespace
