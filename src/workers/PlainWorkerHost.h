// A worker host without a console: the texts the reader posts go to a
// callback (or nowhere), the readings into two arrays that start as the
// console's do. For the reader pass run offline (decode, fuzzing, tests).
#pragma once

#include <array>
#include <functional>

#include "workers/WorkerHost.h"

class PlainWorkerHost : public IWorkerHost {
public:
    PlainWorkerHost();

    // Every posted text, in order; "" texts included (a pane takes them as no change).
    std::function<void(Pane, const CString&)> m_onPost;
    bool m_bStopRequested = false;
    std::array<CString, CHANNEL_COUNT> m_strRead;
    std::array<CString, CHANNEL_COUNT> m_strStdev;
    ChannelStats m_channelStats;

    bool IsStopRequested() override { return m_bStopRequested; }
    void AddMessage(CString text) override { Post(Pane::Messages, text); }
    void AddComResp(CString text) override { Post(Pane::ComResp, text); }
    void AddComment(CString text) override { Post(Pane::Comments, text); }
    ChannelStats& ReaderStatistics() override { return m_channelStats; }
    void PublishReadings(const ChannelReadingTexts& readings) override;

private:
    void Post(Pane pane, const CString& text)
    {
        if (m_onPost)
            m_onPost(pane, text);
    }
};
