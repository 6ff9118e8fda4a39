/*
 * Decides whether one command message may run, and words the answer when it may not. Judge checks
 * in turn the retain flag, the syntax, a repeated id and the line, and only a command that passes
 * all four has its id remembered. m_ids answers the lookup and m_idOrder holds the same ids by
 * age, so both must change together.
 */
#include "publish/CommandGate.h"

std::string LineDownText(const LineState& line)
{
    return "COM" + std::to_string(line.port) + " is not open" +
           (line.awaitingReturn ? " (waiting for it to return)" : "");
}

std::string CommandNotSentText(const LineState& line)
{
    return "Command not sent: " + LineDownText(line);
}

CommandGate::Verdict CommandGate::Judge(std::string_view payload, bool retained, const LineState& line)
{
    Verdict verdict;
    if (retained) {
        verdict.answer = "Command refused: a retained command is never run (a command is an action, not a "
                         "state); publish it without the retain flag";
        return verdict;
    }
    BrokerCommand command;
    std::string error;
    if (!ParseBrokerCommand(payload, command, error)) {
        verdict.answer = "Command refused: " + error;
        return verdict;
    }
    if (!command.id.empty() && m_ids.count(command.id) != 0) {
        verdict.answer = "Command not run again: id \"" + command.id + "\" ran already";
        return verdict;
    }
    if (!line.open) {
        // Not remembered: the same command may be sent again once the line is back.
        verdict.answer = CommandNotSentText(line);
        return verdict;
    }
    if (!command.id.empty()) {
        // Full at 256: the 257th id pushes out the oldest, which would run again if it came back.
        if (m_idOrder.size() == kRememberedIds) {
            m_ids.erase(m_idOrder.front());
            m_idOrder.pop_front();
        }
        m_idOrder.push_back(command.id);
        m_ids.insert(command.id);
    }
    verdict.run = true;
    verdict.command = std::move(command);
    return verdict;
}
