// A plain (not re-entrant) mutex that clang's analysis knows, for the small
// locks a part keeps of its own: the line-health counters, the trends, the
// recorder's queue, the publisher's queue, the follower slot. Each is a
// leaf: no other lock is taken while one is held, so they never take part
// in an order with the console's four locks. The one exception is the
// follower slot, which calls its follower with its mutex held: a follower
// takes only a leaf of its own there (docs/architecture.md). std::mutex itself carries no
// annotation in libstdc++, so a member GUARDED_BY it would go unchecked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/ThreadAnnotations.h"

class CAPABILITY("mutex") LeafMutex {
public:
    LeafMutex() = default;
    LeafMutex(const LeafMutex&) = delete;
    LeafMutex& operator=(const LeafMutex&) = delete;

    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }

    // For std::condition_variable and std::unique_lock, which need the
    // standard type; the analysis does not see through them, so code that
    // waits states what it holds with REQUIRES on its own function.
    std::mutex& Native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Holds a LeafMutex for its scope.
class SCOPED_CAPABILITY LeafLock {
public:
    explicit LeafLock(LeafMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~LeafLock() RELEASE() { m_mutex.Unlock(); }
    LeafLock(const LeafLock&) = delete;
    LeafLock& operator=(const LeafLock&) = delete;

private:
    LeafMutex& m_mutex;
};

// Waits on a condition with a LeafMutex the caller holds (through a
// LeafLock): the analysis sees the mutex held before and after, which it is.
template <typename Predicate>
void WaitHolding(std::condition_variable& condition, LeafMutex& mutex, Predicate ready) REQUIRES(mutex)
{
    std::unique_lock<std::mutex> native(mutex.Native(), std::adopt_lock);
    condition.wait(native, ready);
    native.release();
}

template <typename Clock, typename Duration, typename Predicate>
bool WaitHoldingUntil(std::condition_variable& condition, LeafMutex& mutex,
                      const std::chrono::time_point<Clock, Duration>& deadline, Predicate ready) REQUIRES(mutex)
{
    std::unique_lock<std::mutex> native(mutex.Native(), std::adopt_lock);
    const bool result = condition.wait_until(native, deadline, ready);
    native.release();
    return result;
}
