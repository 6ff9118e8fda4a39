#include "session/CaptureDecoder.h"

#include <utility>

#include "workers/ReaderThread.h"

CaptureDecoder::CaptureDecoder(std::function<void(Pane, const CString&)> onPost, bool withHealth)
{
    m_host.m_onPost = std::move(onPost);
    m_context.m_pDialog = &m_host;
    if (withHealth)
        m_context.m_pObserver = &m_health;
}

void CaptureDecoder::Read(const std::uint8_t* bytes, int count)
{
    m_log.Empty();
    ProcessReadResult(m_context, bytes, count, m_log);
}
