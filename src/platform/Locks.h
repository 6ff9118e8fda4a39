// Re-entrant locks and the scoped lock that takes them, plus the console's
// four global locks.
#pragma once

#include <pthread.h>

#include <atomic>

#include "platform/ThreadAnnotations.h"

// A lock that the thread holding it may take again (it must release it as
// often as it took it). Waits without time limit. Waiters get the lock in
// the order they asked for it: the reader re-takes the port lock within
// microseconds of releasing it, and an unfair lock would let a command or
// the sender miss its turn again and again.
// Constant-initialised, so a global one is usable before any constructor of
// another object runs.
// For clang's analysis it is an ordinary lock, as the analysis knows no
// re-entrant ones: a function that takes a lock it already holds is reported
// (only the re-entrance test does, and the analysis leaves that function
// out). Taking it again in a function called with it held is not checked.
class CAPABILITY("mutex") CCriticalSection {
public:
    constexpr CCriticalSection() = default;
    ~CCriticalSection()
    {
        pthread_cond_destroy(&m_turn);
        pthread_mutex_destroy(&m_guard);
    }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() ACQUIRE();
    void Unlock() RELEASE();

private:
    pthread_mutex_t m_guard = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_turn = PTHREAD_COND_INITIALIZER;
    unsigned long m_nNextTicket = 0;   // guarded by m_guard
    unsigned long m_nServing = 0;      // guarded by m_guard
    // The holder; only a thread itself ever stores its own id here, so a
    // thread that reads its own id knows it holds the lock.
    std::atomic<pthread_t> m_owner{0};
    int m_nDepth = 0;                  // touched by the holder only
};

// The second argument of CSingleLock's locking constructor. Only `true`
// compiles: clang's analysis decides at compile time whether a constructor
// takes the lock, so a lock that a run-time flag might leave untaken cannot
// be checked. CSingleLock(section) is the unlocked form.
struct InitiallyLocked {
    consteval InitiallyLocked(bool locked)
    {
        if (!locked)
            RefuseUnlockedStart();
    }

private:
    // Not constexpr: reaching it makes the constructor's call fail to compile.
    static void RefuseUnlockedStart() {}
};

// Scoped use of a CCriticalSection: constructed unlocked (or locked, with
// `true`), locked and unlocked explicitly, released on every exit path.
// Unlocking a lock this object does not hold does nothing.
// For the analysis a scoped lock that may let go and take the lock again
// within its scope; the bodies below are the primitive itself and are not
// checked.
class SCOPED_CAPABILITY CSingleLock {
public:
    explicit CSingleLock(CCriticalSection* section) EXCLUDES(section)
        : m_pSection(section)
    {
    }
    CSingleLock(CCriticalSection* section, InitiallyLocked) ACQUIRE(section)
        : m_pSection(section)
    {
        Lock();
    }
    ~CSingleLock() RELEASE() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS
    {
        if (!m_bLocked) {
            m_pSection->Lock();
            m_bLocked = true;
        }
    }
    void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS
    {
        if (m_bLocked) {
            m_bLocked = false;
            m_pSection->Unlock();
        }
    }
    bool IsLocked() const { return m_bLocked; }

private:
    CCriticalSection* m_pSection;
    bool m_bLocked = false;
};

// The receive buffer and its fill length (reader only).
extern constinit CCriticalSection g_csBuffer;
// The periodic sender's enabled flag and interval.
extern constinit CCriticalSection g_csSender;
// The console's texts and its two request flags.
extern constinit CCriticalSection g_csDialog;
