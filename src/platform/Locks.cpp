#include "platform/Locks.h"

constinit CCriticalSection g_csBuffer;
constinit CCriticalSection g_csSender;
constinit CCriticalSection g_csDialog;

// The two primitives work the ticket mutex the analysis does not see; their
// annotations in the header say what they do to the section.
void CCriticalSection::Lock() NO_THREAD_SAFETY_ANALYSIS
{
    const pthread_t self = pthread_self();
    if (pthread_equal(m_owner.load(std::memory_order_relaxed), self)) {
        ++m_nDepth;
        return;
    }
    pthread_mutex_lock(&m_guard);
    const unsigned long ticket = m_nNextTicket++;
    while (m_nServing != ticket)
        pthread_cond_wait(&m_turn, &m_guard);
    m_owner.store(self, std::memory_order_relaxed);
    m_nDepth = 1;
    pthread_mutex_unlock(&m_guard);
}

void CCriticalSection::Unlock() NO_THREAD_SAFETY_ANALYSIS
{
    if (--m_nDepth > 0)
        return;
    pthread_mutex_lock(&m_guard);
    m_owner.store(0, std::memory_order_relaxed);
    ++m_nServing;
    pthread_cond_broadcast(&m_turn);
    pthread_mutex_unlock(&m_guard);
}
