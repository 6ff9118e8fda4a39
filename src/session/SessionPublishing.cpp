// Publishing to a broker, where the program has it: the session's part that
// runs a Publisher beside its console.
#include <mutex>

#include "publish/Publisher.h"
#include "publish/PublisherOptions.h"
#include "session/AlarmNewsJson.h"
#include "session/Session.h"

struct Session::PublishingPart {
    std::shared_ptr<Publisher> publisher;
    std::string target;
    // Commands the broker sent, for the front end's thread; a leaf.
    LeafMutex commandsMutex;
    std::deque<BrokerCommand> commands GUARDED_BY(commandsMutex);
    // The counters of the last publisher, kept after it stopped.
    Publisher::Counters last;
    // Connections to the broker seen so far: after a reconnect the list of
    // alarms goes again (a broker without persistence forgets what it retained).
    std::uint64_t connectsSeen = 0;
};

void Session::PublishingPartDeleter::operator()(PublishingPart* part) const
{
    delete part;
}

bool Session::CanPublish()
{
    return true;
}

bool Session::StartPublishing(const PublisherOptions& given, std::string& error)
{
    if (m_publishing && m_publishing->publisher) {
        error = "publishing runs already";
        return false;
    }
    // The previous publisher has said offline and let go.
    JoinPublishingStopper();
    if (!m_publishing)
        m_publishing.reset(new PublishingPart);
    PublishingPart& part = *m_publishing;

    {
        // Anything a stopped publisher handed over in its last moments.
        LeafLock lock(part.commandsMutex);
        part.commands.clear();
    }
    part.connectsSeen = 0;
    PublisherOptions options = given;
    options.health = &m_console.Health();
    options.readings = [this](std::array<std::string, 16>& read, std::array<std::string, 16>& stdev) {
        return m_console.ReadingTexts(read, stdev);
    };
    // On the publisher's thread: sent as the general command button sends
    // it, on the front end's thread, in Service().
    options.onCommand = [this, &part](const BrokerCommand& command) {
        {
            LeafLock lock(part.commandsMutex);
            part.commands.push_back(command);
        }
        Wake();
    };
    options.onLog = [this](const std::string& text) { Tell({SessionNews::Kind::PublishNews, text}); };

    auto publisher = std::make_shared<Publisher>();
    publisher->SetLineState(LineNow());
    if (!publisher->Start(options, error))
        return false;
    // Between two changes of the alarms: the units and the list as they
    // stand go first, every later change after them.
    m_alarms.WithNews([this, &publisher](const AlarmNews& news) {
        publisher->SetChannels(news.configuration != nullptr ? std::optional<AlarmConfiguration>(*news.configuration)
                                                             : std::nullopt);
        if (news.configuration != nullptr)
            publisher->PublishAlarmList(ActiveAlarmsJson(news.configuration, news.active));
        LeafLock lock(m_alarmPublisherMutex);
        m_alarmPublisher = publisher;
    });
    m_console.AttachLineObserver(publisher.get());
    part.publisher = std::move(publisher);
    part.target = options.broker.host + ":" + std::to_string(options.broker.port) + " as velmora/" +
                  options.instrument + "/";
    return true;
}

void Session::StopPublishing(std::chrono::milliseconds patience, bool inBackground)
{
    if (!m_publishing || !m_publishing->publisher)
        return;
    PublishingPart& part = *m_publishing;
    // Detached first: once this returns the reader hands it nothing more.
    m_console.AttachLineObserver(nullptr);
    {
        LeafLock lock(m_alarmPublisherMutex);
        m_alarmPublisher.reset();
    }
    {
        LeafLock lock(part.commandsMutex);
        part.commands.clear();
    }
    std::shared_ptr<Publisher> publisher = std::move(part.publisher);
    if (!inBackground) {
        publisher->Stop(patience);
        part.last = publisher->Take();
        return;
    }
    part.last = publisher->Take();
    JoinPublishingStopper();
    m_publishingStopper = std::thread([publisher, patience] { publisher->Stop(patience); });
}

PublishingStatus Session::Publishing() const
{
    PublishingStatus status;
    status.available = true;
    if (!m_publishing)
        return status;
    const PublishingPart& part = *m_publishing;
    const Publisher::Counters counters = part.publisher ? part.publisher->Take() : part.last;
    status.on = part.publisher != nullptr;
    status.connected = status.on && counters.connected;
    status.target = part.target;
    status.delivered = counters.delivered;
    status.waiting = counters.waiting;
    status.dropped = counters.dropped;
    status.withheld = counters.withheld;
    status.refused = counters.refused;
    status.heldBy = status.on ? counters.heldBy : std::string();
    status.problem = status.on && !status.connected ? counters.problem : std::string();
    return status;
}

void Session::ServicePublishing()
{
    if (!m_publishing || !m_publishing->publisher)
        return;
    PublishingPart& part = *m_publishing;
    std::deque<BrokerCommand> commands;
    {
        LeafLock lock(part.commandsMutex);
        commands.swap(part.commands);
    }
    for (const BrokerCommand& command : commands) {
        // The line may have closed since the publisher let the command through.
        if (m_console.IsLineOpen())
            SendAsGeneralCommand(m_console, command);
        else
            part.publisher->CommandNotSent(LineNow());
    }
    // Status says online only while the console has its line open: not
    // while a reconnect waits for the device.
    part.publisher->SetLineState(LineNow());
    const std::uint64_t connects = part.publisher->Take().connects;
    if (connects != part.connectsSeen) {
        if (part.connectsSeen > 0)
            m_bAlarmListDue = true;
        part.connectsSeen = connects;
    }
    if (m_bAlarmListDue.exchange(false))
        m_alarms.WithNews([this](const AlarmNews& news) {
            std::shared_ptr<Publisher> publisher;
            {
                LeafLock lock(m_alarmPublisherMutex);
                publisher = m_alarmPublisher;
            }
            if (publisher && news.configuration != nullptr)
                publisher->PublishAlarmList(ActiveAlarmsJson(news.configuration, news.active));
        });
}

void Session::PublishAlarmNews(const AlarmNews& news, const std::vector<std::string>& events)
{
    std::shared_ptr<Publisher> publisher;
    {
        LeafLock lock(m_alarmPublisherMutex);
        publisher = m_alarmPublisher;
    }
    if (!publisher)
        return;
    if (news.cause == AlarmNews::Cause::Configured)
        publisher->SetChannels(news.configuration != nullptr ? std::optional<AlarmConfiguration>(*news.configuration)
                                                             : std::nullopt);
    for (const std::string& event : events)
        publisher->PublishAlarmEvent(event);
    if (!news.listed) {
        m_bAlarmListDue = true;
        Wake();
        return;
    }
    // Without a configuration the retained list goes (Publisher: only one
    // that went out).
    publisher->PublishAlarmList(news.configuration != nullptr ? ActiveAlarmsJson(news.configuration, news.active)
                                                              : std::string());
}

LineState Session::LineNow()
{
    const ConnectionStatus connection = Connection();
    return {connection.state == ConnectionState::Connected, connection.port,
            connection.state == ConnectionState::WaitingForReturn};
}

void Session::JoinPublishingStopper()
{
    if (m_publishingStopper.joinable())
        m_publishingStopper.join();
}
