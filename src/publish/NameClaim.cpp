/*
 * Tracks the other publishers heard under our instrument name and settles by start time which of
 * them keeps it. Announcement writes our side as JSON, and Hear reads the same form from others,
 * adding, refreshing or removing an entry in m_others. Holder and DescribeOthers only read that
 * list and look at no times, so a publisher that fell silent goes on counting until the caller
 * runs Forget. The caller passes the time in as now, which has to come from the same steady clock
 * throughout.
 */
#include "publish/NameClaim.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/UtcTime.h"
#include "publish/PublisherSystem.h"

namespace {

using json = nlohmann::json;

constexpr std::size_t kPayloadLimit = 1024;

bool PrintableAscii(const std::string& text, std::size_t most)
{
    if (text.empty() || text.size() > most)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E;
    });
}

// The text of key when it is a string of printable ASCII, at most most bytes.
std::optional<std::string> Text(const json& object, const char* key, std::size_t most)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    std::string text = found->get<std::string>();
    if (!PrintableAscii(text, most))
        return std::nullopt;
    return text;
}

}  // namespace

std::string PublisherIdentity::Describe() const
{
    return "pid " + std::to_string(pid) + " on " + host + ", since " + since;
}

bool PublisherIdentity::Before(const PublisherIdentity& other) const
{
    // Both processes compare the same two texts, so each reaches the same answer about who was
    // first without asking the other.
    return since != other.since ? since < other.since : id < other.id;
}

PublisherIdentity MakePublisherIdentity()
{
    PublisherIdentity self;
    std::random_device random;
    // Two draws of eight hex digits each, and one byte for the ending NUL.
    char id[17];
    std::snprintf(id, sizeof id, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    self.id = id;
    self.host = HostName();
    if (self.host.empty())
        self.host = "localhost";
    // Hear drops an announcement whose host is not printable ASCII, so one odd byte left in here
    // would make us unheard by the others.
    for (char& c : self.host)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '_';
    self.pid = ProcessId();
    self.since = IsoUtcMillis(std::chrono::system_clock::now());
    return self;
}

NameClaim::NameClaim(PublisherIdentity self) : m_self(std::move(self)) {}

std::string NameClaim::Announcement(const char* state) const
{
    // Written with nlohmann-json: once a connection and every few seconds at
    // most, so its cost is nothing beside the line's.
    json announcement = json::object();
    announcement["id"] = m_self.id;
    announcement["host"] = m_self.host;
    announcement["pid"] = m_self.pid;
    announcement["since"] = m_self.since;
    announcement["state"] = state;
    // The replace handler matters because dump throws on invalid UTF-8 by default, and the
    // constructor takes any identity as it is given.
    return announcement.dump(-1, ' ', false, json::error_handler_t::replace);
}

NameClaim::Heard NameClaim::Hear(std::string_view payload, bool retained, Clock::time_point now)
{
    Heard heard;
    if (retained || payload.size() > kPayloadLimit)
        return heard;
    // With exceptions turned off, bad JSON gives a discarded value, which the object test below
    // turns away.
    const json object = json::parse(payload, nullptr, false);
    if (!object.is_object())
        return heard;
    const std::optional<std::string> id = Text(object, "id", 32);
    const std::optional<std::string> host = Text(object, "host", 255);
    const std::optional<std::string> since = Text(object, "since", 32);
    const std::optional<std::string> state = Text(object, "state", 16);
    const auto pid = object.find("pid");
    // One missing or ill-formed field drops the whole message, so m_others holds complete
    // identities only.
    if (!id || !host || !since || !state || pid == object.end() || !pid->is_number_integer())
        return heard;
    if (*id == m_self.id)
        return heard;
    heard.who = {*id, *host, pid->get<long long>(), *since};

    auto known = std::find_if(m_others.begin(), m_others.end(), [&](const Other& o) { return o.who.id == *id; });
    if (*state == "leaving") {
        if (known == m_others.end())
            return heard;
        m_others.erase(known);
        heard.news = News::Left;
        return heard;
    }
    // Only the time is renewed. The identity stays as first heard, and the news stays Nothing, so
    // an arrival is told once.
    if (known != m_others.end()) {
        known->heard = now;
        return heard;
    }
    // When the list is full a newcomer is passed over without news; it can still get in with a
    // later announcement, once an entry has gone.
    if (m_others.size() >= kMaxOthers)
        return heard;
    m_others.push_back({heard.who, now});
    heard.news = News::Arrived;
    return heard;
}

void NameClaim::Rejoined(Clock::time_point now)
{
    for (Other& other : m_others)
        other.heard = now;
}

std::vector<PublisherIdentity> NameClaim::Forget(Clock::time_point now)
{
    std::vector<PublisherIdentity> gone;
    for (auto other = m_others.begin(); other != m_others.end();) {
        // An entry last heard at 100 s stays at 114.9 s and goes at 115 s.
        if (now - other->heard >= kForget) {
            gone.push_back(other->who);
            other = m_others.erase(other);
        } else {
            ++other;
        }
    }
    return gone;
}

std::optional<PublisherIdentity> NameClaim::Holder() const
{
    std::optional<PublisherIdentity> first;
    // If we started at 12:05 and the others at 12:03 and 12:01, this ends with the one of 12:01.
    // If the only other started at 12:09 the result is empty, and the name is ours.
    for (const Other& other : m_others)
        if (other.who.Before(m_self) && (!first || other.who.Before(*first)))
            first = other.who;
    return first;
}

std::string NameClaim::DescribeOthers() const
{
    std::string text;
    for (const Other& other : m_others)
        text += (text.empty() ? "" : "; ") + other.who.Describe();
    return text;
}
