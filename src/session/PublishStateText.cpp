#include "session/PublishStateText.h"

std::string PublishStateText(const PublishingStatus& status, bool lineOpen)
{
    if (!status.on)
        return "Not publishing.";
    // Not connected: why, once an attempt has failed, instead of a wait
    // that looks as if it will end by itself.
    const std::string broker = status.connected        ? "connected"
                               : status.problem.empty() ? "connecting to the broker"
                                                        : "not connected: " + status.problem + "; trying again";
    std::string text = "Publishing to " + status.target + " - " + broker + ", line " +
                       (lineOpen ? "online" : "offline") + ".\n" + std::to_string(status.delivered) +
                       " delivered, " + std::to_string(status.waiting) + " waiting, " +
                       std::to_string(status.dropped) + " dropped from a full queue.";
    if (!status.heldBy.empty())
        text += "\nHeld: another publisher has the name (" + status.heldBy + "); nothing is published under it.";
    return text;
}
