// Who else publishes under the same instrument name. Two publishers under
// one name would mix two instruments' values in one series, and each would
// set the other's status; so each says who it is on
// velmora/<instrument>/publisher (QoS 1, never retained): at every
// connection, in answer to a publisher it had not heard of, and every 5 s
// while it knows of another. One not heard for 15 s, or that said it
// leaves, is gone. Of two, the one that started first keeps the name; the
// other is held: it publishes nothing under the name until the first is
// gone. Both say so. Plain logic, no network: the publisher feeds it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PublisherIdentity {
    std::string id;     // random, per publisher run (also in its client id)
    std::string host;   // the host name
    long long pid = 0;  // the process
    std::string since;  // its start, UTC, ISO 8601 with milliseconds: sorts as time does

    // "pid 1234 on labpc, since 2026-12-16T12:18:19.116Z"
    std::string Describe() const;
    // Started first (ties, which need the same millisecond, go by id).
    bool Before(const PublisherIdentity& other) const;
};

// This process's identity, with a fresh random id.
PublisherIdentity MakePublisherIdentity();

class NameClaim {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kRepeat{5};
    static constexpr std::chrono::seconds kForget{15};
    // At most this many others are followed: a flood of made-up ones costs
    // bounded memory.
    static constexpr std::size_t kMaxOthers = 16;

    explicit NameClaim(PublisherIdentity self);

    const PublisherIdentity& Self() const { return m_self; }

    // The announcement: {"id", "host", "pid", "since", "state"}, state one of
    // "publishing", "held" or "leaving".
    std::string Announcement(const char* state) const;

    enum class News {
        Nothing,  // ourselves, a known one again, or a payload that is no announcement
        Arrived,  // one we had not heard of
        Left,     // one said it leaves
    };
    struct Heard {
        News news = News::Nothing;
        PublisherIdentity who;
    };
    // A message on the publisher topic. Retained ones are passed over:
    // publishers never retain theirs, so it was left by someone else.
    Heard Hear(std::string_view payload, bool retained, Clock::time_point now);
    // A connection to the broker again: the others get kForget from now to
    // be heard, as nobody could be heard while it was away.
    void Rejoined(Clock::time_point now);
    // The others not heard for kForget: gone now.
    std::vector<PublisherIdentity> Forget(Clock::time_point now);

    // Others are there (each side repeats its announcement while they are).
    bool Contested() const { return !m_others.empty(); }
    // The one that keeps the name, when it is another.
    std::optional<PublisherIdentity> Holder() const;
    bool Held() const { return Holder().has_value(); }
    // The others, described, for the user ("" when there are none).
    std::string DescribeOthers() const;

    bool RepeatDue(Clock::time_point now) const { return Contested() && now >= m_nextRepeat; }
    void Announced(Clock::time_point now) { m_nextRepeat = now + kRepeat; }

private:
    struct Other {
        PublisherIdentity who;
        Clock::time_point heard;
    };

    PublisherIdentity m_self;
    std::vector<Other> m_others;
    Clock::time_point m_nextRepeat{};
};
