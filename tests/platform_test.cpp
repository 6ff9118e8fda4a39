#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <cstdio>

#include "platform/CString.h"
#include "platform/Locks.h"
#include "platform/UtcTime.h"
#include "platform/WorkerThread.h"

namespace {

TEST(CStringFormat, CLibraryMeanings)
{
    struct Case { CString text; const char* expected; int length; };
    CString d, c, ld, g, nan, negZero, wide;
    d.Format("%d ", 241);
    ld.Format("%ld", 65535L);
    g.Format("%4.4g", 7.905694150420948);
    nan.Format("%4.4g", 0.0 / 0.0 * -1.0);
    negZero.Format("%4.4g", 0.0 / -1.0);
    wide.Format("%4.4g", 5.0);
    EXPECT_EQ(d, "241 ");
    EXPECT_EQ(ld, "65535");
    EXPECT_EQ(g, "7.906");
    EXPECT_EQ(negZero, "  -0");
    EXPECT_EQ(wide, "   5");
    EXPECT_TRUE(nan == "-nan" || nan == " nan") << nan.Str();

    c.Format("%c", 0);
    EXPECT_EQ(c.GetLength(), 1);
    EXPECT_EQ(c[0], '\0');
    c.AppendFormat("%c%c", 0xE9, 'x');
    EXPECT_EQ(c.Str(), std::string("\0\xE9x", 3));
}

TEST(CStringFormat, LongOutputIsComplete)
{
    CString text("head:");
    std::string big(1000, 'z');
    text.AppendFormat("%s|%d", big.c_str(), 7);
    EXPECT_EQ(text.Str(), "head:" + big + "|7");
}

// Takes a lock its thread holds and lets go of one its scope no longer
// holds, on purpose: clang's analysis knows no re-entrant locks and would
// report both, so it does not look at this function.
void CheckReentranceAndRelease() NO_THREAD_SAFETY_ANALYSIS
{
    CCriticalSection section;
    std::atomic<bool> otherGotIt{false};
    {
        CSingleLock outer(&section);
        EXPECT_FALSE(outer.IsLocked());
        outer.Lock();
        CSingleLock inner(&section, true);  // same thread: does not wait
        inner.Unlock();
        inner.Unlock();                      // not held any more: nothing happens
        std::thread other([&] {
            CSingleLock lock(&section, true);
            otherGotIt = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherGotIt);  // still held by outer
        outer.Unlock();
        other.join();
        EXPECT_TRUE(otherGotIt);
        outer.Lock();
    }  // outer releases here
    std::thread again([&] { CSingleLock lock(&section, true); });
    again.join();
}

TEST(Locks, ReentrantForTheHolderAndReleasedByTheScope)
{
    CheckReentranceAndRelease();
}

TEST(Locks, WaitersAreServedInTheirOrder)
{
    // A holder that releases and at once re-takes the lock must not starve a
    // thread that was already waiting.
    CCriticalSection section;
    std::atomic<bool> stop{false};
    std::atomic<int> waiterTurns{0};
    std::thread greedy([&] {
        while (!stop) {
            CSingleLock lock(&section, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread waiter([&] {
        for (int i = 0; i < 20; ++i) {
            CSingleLock lock(&section, true);
            ++waiterTurns;
        }
    });
    waiter.join();
    stop = true;
    greedy.join();
    EXPECT_EQ(waiterTurns, 20);
}

UINT CountTo(void* param)
{
    auto* counter = static_cast<std::atomic<int>*>(param);
    for (int i = 0; i < 1000; ++i)
        ++*counter;
    return 7;
}

TEST(WorkerThread, CanBeWaitedForAfterItEnded)
{
    std::atomic<int> counter{0};
    auto worker = CWorkerThread::Begin(&CountTo, &counter);
    while (!worker->HasEnded())
        Sleep(1);
    worker->WaitForEnd();
    worker->WaitForEnd();  // again: returns at once
    EXPECT_EQ(counter, 1000);
    EXPECT_EQ(worker->ExitCode(), 7u);
}

}  // namespace

TEST(UtcTimeTest, TheIsoTextAgreesWithTheCalendarAcrossCenturiesAndLeapDaysAndBefore1970)
{
    using namespace std::chrono;
    const struct {
        long long ms;
        const char* text;
    } known[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},  // rounded down, as the calendar goes
        {86'399'999, "1970-01-01T23:59:59.999Z"},
        {951'782'400'000, "2000-02-29T00:00:00.000Z"},
        {1'797'426'855'123, "2026-12-16T13:14:15.123Z"},
        {-2'208'988'800'000, "1900-01-01T00:00:00.000Z"},
        {7'258'118'399'999, "2199-12-31T23:59:59.999Z"},  // system_clock counts nanoseconds: up to 2262
    };
    for (const auto& k : known)
        EXPECT_EQ(IsoUtcMillis(system_clock::time_point{milliseconds(k.ms)}), k.text) << k.ms;
    // Against gmtime's calendar from 1970 to 2100 (gmtime on Windows takes no earlier time).
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 2000; ++i) {  // xorshift
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const auto ms = static_cast<long long>(state % 4'102'444'800'000ull);
        const system_clock::time_point when{milliseconds(ms)};
        const UtcFields f = SplitUtc(when);
        char expected[80];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.utc.tm_year + 1900,
                      f.utc.tm_mon + 1, f.utc.tm_mday, f.utc.tm_hour, f.utc.tm_min, f.utc.tm_sec, f.millis);
        ASSERT_EQ(IsoUtcMillis(when), expected) << ms;
    }
}
