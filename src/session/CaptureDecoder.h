// The console's receive path over a capture, offline: each read handed to
// the reader pass on a console without threads or port, every text it
// posts handed on in order, and at the end the sixteen readings and the
// line-health counters it left. velmora-cli decode prints what it hands on;
// the Python module (velmora.decode) makes the same objects of them, so
// both show one capture the same way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "health/LineHealth.h"
#include "workers/LineEvents.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReceiveContext.h"

class CaptureDecoder {
public:
    // The most bytes the console reads at a time.
    static constexpr int MAX_READ = 8;

    // onPost takes every text the reader pass posts ("" texts included: a
    // pane takes them as no change). withHealth: count the line's health
    // (it costs a little on every event). follower, when given, follows
    // the typed stream as well (it must outlive the decoder).
    CaptureDecoder(std::function<void(Pane, const CString&)> onPost, bool withHealth,
                   LineObserver* follower = nullptr);
    CaptureDecoder(const CaptureDecoder&) = delete;
    CaptureDecoder& operator=(const CaptureDecoder&) = delete;

    // One read of count bytes (1 or more), as the reader would have made it.
    void Read(const std::uint8_t* bytes, int count);

    // The reading and deviation texts as the console shows them now.
    const std::array<CString, CHANNEL_COUNT>& ReadTexts() const { return m_host.m_strRead; }
    const std::array<CString, CHANNEL_COUNT>& StdevTexts() const { return m_host.m_strStdev; }
    // The line-health counters so far (all zero without withHealth).
    LineHealth::Snapshot Health() const { return m_health.Totals(); }

private:
    PlainWorkerHost m_host;
    ReceiveContext m_context;
    LineHealth m_health;
    LineObserverList m_followers;
    CString m_log;
};
