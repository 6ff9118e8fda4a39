/*
 * Checks when the sender thread writes Hello to the port and how it reacts to its settings. Some
 * tests run the dialog's own workers and read the panes; the timing tests use OwnSender, which
 * starts one sender with chosen settings and records each post with its time. Settings are shared
 * with the running thread under g_csSender, the recorded posts under a mutex of their own. Results
 * are mostly read after the thread has been stopped, so they no longer change.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "support/ConsolePanes.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"
#include "support/WaitFor.h"
#include "workers/SenderThread.h"

namespace {

using namespace velmoratest;
using Clock = std::chrono::steady_clock;

const std::string kNotOpen = "Com port not open at write\r\n";

// Settings are changed as any control would have to: under g_csSender.
void Configure(SenderContext& context, unsigned char enabled, int interval)
{
    // One lock covers both assignments, so a reader holding g_csSender sees the flag and the
    // interval as a pair.
    CSingleLock lock(&g_csSender, true);
    context.m_bEnabled = enabled;
    context.m_nInterval = interval;
}

// A sender of its own on a dialog without the dialog's workers, so each
// test chooses the settings before the first cycle; it is stopped through
// the dialog's stop flag like the real one.
class OwnSender {
public:
    OwnSender(CClientDlg& dialog, unsigned char enabled, int interval) : m_dialog(dialog)
    {
        // The observer is set before the thread begins, so the first post is not missed. It fills
        // both vectors under m_mutex because the test polls them while the sender runs; entry i of
        // each belongs to the same post.
        dialog.SetPostObserver([this](Pane, const CString& text) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_times.push_back(Clock::now());
            m_texts.push_back(text.Str());
        });
        // The context must be complete, port lock included, before Begin hands it to the thread.
        context.Init(enabled, interval, &ConsoleProbe(dialog).m_port, &dialog);
        context.SetPortLock(&ConsoleProbe(dialog).m_csPort);
        m_start = Clock::now();
        m_thread = CWorkerThread::Begin(SenderThreadProc, &context);
    }
    // The thread uses the context and, through the observer, the vectors, so it must have ended
    // before any member is destroyed. After an explicit Stop this runs a second time and finds the
    // thread already ended.
    ~OwnSender() { Stop(); }

    void Stop()
    {
        m_dialog.StopWorkers();  // sets the flag; waits for no thread of its own
        m_thread->WaitForEnd();
    }
    // Gives one time for each post, in milliseconds since just before the thread began. The tests
    // take a post as a send, since with no port open a cycle logs one refused write.
    std::vector<double> SendTimesMs()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<double> ms;
        for (auto t : m_times)
            ms.push_back(std::chrono::duration<double, std::milli>(t - m_start).count());
        return ms;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts;
    }

    SenderContext context;

private:
    CClientDlg& m_dialog;
    std::unique_ptr<CWorkerThread> m_thread;
    Clock::time_point m_start;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_times;
    std::vector<std::string> m_texts;
};

TEST(SenderThread, TheConsoleStartsItDisabledAndItSendsNothing)
{
    CClientDlg dialog;
    dialog.StartWorkers();
    ASSERT_NE(ConsoleProbe(dialog).m_pSenderContext, nullptr);
    {
        // The lock is held for this block only. Kept during the sleep below, it could hold the
        // sender up, and the silence would prove nothing.
        CSingleLock lock(&g_csSender, true);
        EXPECT_EQ(ConsoleProbe(dialog).m_pSenderContext->m_bEnabled, 0);
        EXPECT_EQ(ConsoleProbe(dialog).m_pSenderContext->m_nInterval, 300);
        EXPECT_EQ(ConsoleProbe(dialog).m_pSenderContext->m_pPort, &ConsoleProbe(dialog).m_port);
        EXPECT_EQ(ConsoleProbe(dialog).m_pSenderContext->m_pDialog, &dialog);
    }
    // 700 ms spans two intervals of 300 ms, so an enabled sender would have written by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(MessagesOf(dialog), "");
    EXPECT_EQ(ComRespOf(dialog), "");
    const auto start = Clock::now();
    dialog.StopWorkers();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(ConsoleProbe(dialog).m_pSenderThread->HasEnded());
}

TEST(SenderThread, EnabledWithoutAPortEveryCycleLogsTheRefusedWrite)
{
    CClientDlg dialog;
    dialog.StartWorkers();
    Configure(*ConsoleProbe(dialog).m_pSenderContext, 1, 50);
    ASSERT_TRUE(WaitFor([&] { return CountOccurrences(MessagesOf(dialog), kNotOpen) >= 3; }));
    dialog.StopWorkers();
    // Taken after the stop, so the size and the count below describe the same text.
    const std::string messages = MessagesOf(dialog);
    // Nothing but whole refusal lines in Messages, nothing in Com/Resp.
    EXPECT_EQ(messages.size(), CountOccurrences(messages, kNotOpen) * kNotOpen.size());
    EXPECT_EQ(ComRespOf(dialog), "");
}

TEST(SenderThread, EnabledWithAPortTheInstrumentReceivesHello)
{
    TempPortDirectory ports;
    PtyInstrument instrument;
    ASSERT_TRUE(instrument.IsValid());
    ports.Link(9, instrument.SlavePath());
    CClientDlg dialog;
    dialog.StartWorkers();
    // Connecting before enabling keeps refused writes out of Messages, which must begin with the
    // Hello line.
    dialog.OnConnect();
    Configure(*ConsoleProbe(dialog).m_pSenderContext, 1, 100);
    // Eight bytes are two whole Hello frames, so the sender has repeated itself.
    EXPECT_EQ(instrument.Receive(8), (Bytes{129, 70, 37, 241, 129, 70, 37, 241}));
    dialog.StopWorkers();
    const std::string messages = MessagesOf(dialog);
    const std::string line = "129 70 37 241  has been written (4 bytes)\r\n";
    EXPECT_EQ(messages.rfind(line, 0), 0u);
    EXPECT_GE(CountOccurrences(messages, line), 2u);
    EXPECT_EQ(ComRespOf(dialog), "Com port opened\r\n");  // the sender never writes there
}

TEST(SenderThread, ZeroOrNegativeIntervalsRunCyclesWithoutPause)
{
    for (int interval : {0, -5}) {
        SCOPED_TRACE(interval);
        CClientDlg dialog;
        OwnSender sender(dialog, 1, interval);
        // At an interval of 300 ms, 50 cycles would take about 15 seconds; two seconds are enough
        // only without a pause.
        ASSERT_TRUE(WaitFor([&] { return sender.Texts().size() >= 50; }, std::chrono::milliseconds(2000)));
        sender.Stop();
        EXPECT_EQ(sender.Texts().front(), kNotOpen);
    }
}

TEST(SenderThread, ALongIntervalChangedDuringAStepStartsTheNextCycleAfterThatStep)
{
    CClientDlg dialog;
    // The sleep of 2500 ms runs in steps of 1000 ms. The change after 300 ms falls into the first
    // step, so sends are due at about 0, 1000 and 1500 ms.
    OwnSender sender(dialog, 1, 2500);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Configure(sender.context, 1, 500);
    ASSERT_TRUE(WaitFor([&] { return sender.SendTimesMs().size() >= 3; }, std::chrono::milliseconds(4000)));
    sender.Stop();
    const std::vector<double> at = sender.SendTimesMs();
    // Unchanged, the second send would come 2500 ms after the first; the
    // change cuts the cycle after its first 1000 ms step.
    EXPECT_GE(at[1] - at[0], 900.0);
    EXPECT_LT(at[1] - at[0], 2000.0);
    // Then the new interval holds.
    EXPECT_GE(at[2] - at[1], 400.0);
    EXPECT_LT(at[2] - at[1], 1400.0);
}

TEST(SenderThread, AnUnchangedLongIntervalSleepsItsWholeLength)
{
    CClientDlg dialog;
    OwnSender sender(dialog, 1, 1200);  // one 1000 ms step, then 200 ms
    ASSERT_TRUE(WaitFor([&] { return sender.SendTimesMs().size() >= 2; }, std::chrono::milliseconds(4000)));
    sender.Stop();
    const std::vector<double> at = sender.SendTimesMs();
    // More than 1150 ms shows that the 200 ms left after the whole step are slept too; the step
    // alone would give about 1000.
    EXPECT_GE(at[1] - at[0], 1150.0);
    EXPECT_LT(at[1] - at[0], 2400.0);
}

}  // namespace
