/*
 * Seeds the reading and deviation texts, then lets PublishChannelReadingsTo update them with each
 * report's readings.
 */
#include "workers/PlainWorkerHost.h"

PlainWorkerHost::PlainWorkerHost()
{
    m_strRead.fill("32768");
    m_strStdev.fill("0");
}

void PlainWorkerHost::PublishReadings(const ChannelReadingTexts& readings)
{
    PublishChannelReadingsTo(m_channelStats, m_strRead, m_strStdev, readings);
}
