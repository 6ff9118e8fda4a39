/*
 * Puts the caller's default name or refusal reason, unchanged, into fixed wording.
 */
#include "present/PublishTexts.h"

std::string PublishInstrumentHint(const std::string& defaultName)
{
    return "default: " + defaultName + " (this computer's name and the COM number)";
}

std::string PublishNotStartedText(const std::string& reason)
{
    return "Not started: " + reason;
}
