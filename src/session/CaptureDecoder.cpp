/*
 * Feeds captured bytes to the reader pass, with a context wired to a host that forwards posts and
 * to a list of stream observers.
 */
#include "session/CaptureDecoder.h"

#include <utility>

#include "workers/ReaderThread.h"

CaptureDecoder::CaptureDecoder(std::function<void(Pane, const CString&)> onPost, bool withHealth,
                               LineObserver* follower)
{
    m_host.m_onPost = std::move(onPost);
    m_context.m_pDialog = &m_host;
    if (withHealth)
        m_followers.Add(m_health);
    if (follower != nullptr)
        m_followers.Add(*follower);
    // No follower, no typed stream: the reader pass then skips its events.
    if (!m_followers.IsEmpty())
        m_context.m_pObserver = &m_followers;
}

void CaptureDecoder::Read(const std::uint8_t* bytes, int count)
{
    // The log is not handed on; emptying it before each read keeps text from piling up over a long
    // capture.
    m_log.Empty();
    ProcessReadResult(m_context, bytes, count, m_log);
}
