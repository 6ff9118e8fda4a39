// A program built without libmosquitto: publishing says so and does nothing.
#include "session/Session.h"

// Empty, but defined here because the deleter below needs a complete type to delete.
struct Session::PublishingPart {};

void Session::PublishingPartDeleter::operator()(PublishingPart* part) const
{
    delete part;
}

bool Session::CanPublish()
{
    return false;
}

bool Session::StartPublishing(const PublisherOptions&, std::string& error)
{
    error = "this program was built without publishing (no libmosquitto)";
    return false;
}

// Ignores both arguments and returns at once, as StartPublishing never succeeds in this build.
void Session::StopPublishing(std::chrono::milliseconds, bool) {}

PublishingStatus Session::Publishing() const
{
    return {};
}

void Session::ServicePublishing() {}

void Session::PublishAlarmNews(const AlarmNews&, const std::vector<std::string>&) {}

void Session::JoinPublishingStopper()
{
    // Joining a std::thread that was never started or is already joined throws, hence the test.
    if (m_publishingStopper.joinable())
        m_publishingStopper.join();
}
