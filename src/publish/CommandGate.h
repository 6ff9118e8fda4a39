// Whether a message on velmora/<instrument>/command may reach the
// instrument, and what is answered when not. A command is an action, not a
// state: a retained one (handed over by the broker at every subscription,
// so at every start and every reconnect) is never run. A command with an
// id runs once however often it comes (a sender's client may send it again
// after a lost acknowledgement; QoS 1 is "at least once"). A command that
// cannot be sent because the line is down is answered with the reason.
// Plain logic, no network: the publisher asks it on its own thread.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <string_view>

#include "publish/PublishFormat.h"

// What the console's line is doing, as the front end last said.
struct LineState {
    bool open = true;
    int port = 0;                // the COM number it is (or would be) on
    bool awaitingReturn = false;  // reconnect is waiting for the device
};
// "COM9 is not open (waiting for it to return)".
std::string LineDownText(const LineState& line);
// "Command not sent: " and the above: the answer on responses.
std::string CommandNotSentText(const LineState& line);

class CommandGate {
public:
    // Ids remembered: the newest this many.
    static constexpr std::size_t kRememberedIds = 256;

    struct Verdict {
        bool run = false;
        BrokerCommand command;  // when run
        std::string answer;     // for responses when not run ("" for none)
    };
    Verdict Judge(std::string_view payload, bool retained, const LineState& line);

private:
    std::deque<std::string> m_idOrder;
    std::set<std::string> m_ids;
};
