// The publisher's system back end (PublisherSystem.h: an eventfd and poll on
// Linux, a loopback UDP pair and WSAPoll on Windows, where it also runs
// under Wine): a raise from another thread, or one made before the wait,
// ends a wait that would otherwise last a minute; raises that came before
// one wait are drained by it, so the next wait waits its time instead of
// spinning; the host has a name (on Windows only once Winsock is started);
// a refused connect is said in words, not as an unknown error.
#include <gtest/gtest.h>

#ifdef VELMORA_HAVE_PUBLISH

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "publish/PublisherSystem.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Far beyond any scheduling delay: a wait that lasts this long was not woken.
constexpr auto kMinute = std::chrono::milliseconds(60s);

WakeUp& Opened(WakeUp& wake)
{
    std::string error;
    EXPECT_TRUE(wake.Open(error)) << error;
    return wake;
}

}  // namespace

TEST(PublisherSystemTest, ARaiseFromAnotherThreadEndsTheWait)
{
    WakeUp wake;
    ASSERT_TRUE(Opened(wake).IsOpen());
    std::thread raiser([&] {
        std::this_thread::sleep_for(100ms);
        wake.Raise();
    });
    const Clock::time_point start = Clock::now();
    const SocketReady ready = WaitForSocket(-1, false, &wake, kMinute);
    const auto waited = Clock::now() - start;
    raiser.join();
    EXPECT_LT(waited, 30s) << "not woken";
    EXPECT_FALSE(ready.readable);
    EXPECT_FALSE(ready.writable);
}

TEST(PublisherSystemTest, RaisesBeforeTheWaitCountAndAreDrainedByIt)
{
    WakeUp wake;
    ASSERT_TRUE(Opened(wake).IsOpen());
    for (int i = 0; i < 200; ++i)
        wake.Raise();
    Clock::time_point start = Clock::now();
    WaitForSocket(-1, false, &wake, kMinute);
    EXPECT_LT(Clock::now() - start, 30s) << "a raise made before the wait was lost";

    // Drained: nothing is left to end the next wait early.
    start = Clock::now();
    WaitForSocket(-1, false, &wake, 300ms);
    EXPECT_GE(Clock::now() - start, 250ms) << "raises already taken woke a later wait";
}

TEST(PublisherSystemTest, AClosedWakeUpIsNotWaitedOnAndCanBeOpenedAgain)
{
    WakeUp wake;
    Opened(wake).Close();
    EXPECT_FALSE(wake.IsOpen());
    wake.Raise();  // nothing to raise: no effect, no crash
    const Clock::time_point start = Clock::now();
    WaitForSocket(-1, false, &wake, 200ms);
    EXPECT_GE(Clock::now() - start, 150ms) << "without a socket or a wake-up the wait sleeps its time";
    ASSERT_TRUE(Opened(wake).IsOpen());
    wake.Raise();
    const Clock::time_point again = Clock::now();
    WaitForSocket(-1, false, &wake, kMinute);
    EXPECT_LT(Clock::now() - again, 30s);
}

TEST(PublisherSystemTest, TheHostHasAName)
{
    const std::string host = HostName();
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host.find('\0'), std::string::npos);
}

TEST(PublisherSystemTest, ARefusedConnectIsSaidInTheSystemsWords)
{
#ifdef _WIN32
    // What libmosquitto leaves in errno on Windows.
    const int refused = WSAECONNREFUSED;
#else
    const int refused = ECONNREFUSED;
#endif
    const std::string said = ConnectErrorText(refused);
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(said.find("Unknown error"), std::string::npos) << said;
    EXPECT_NE(said.back(), '\n');
}

#else

TEST(PublisherSystemTest, NotBuilt)
{
    GTEST_SKIP() << "built without libmosquitto";
}

#endif
