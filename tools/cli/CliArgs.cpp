/*
 * Turns a bad command line into an exit status and a port option into a number; the caller reports
 * a port that was refused.
 */
#include "CliArgs.h"

#include <cstdint>

#include "serial/PortNumber.h"

int BadArguments(const std::string& command, const std::string& message)
{
    return ReportBadArguments(command.empty() ? "velmora-cli" : "velmora-cli " + command, message);
}

bool ReadPortOption(const ParsedArgs& parsed, const std::string& option, int& number, std::string& error)
{
    const auto given = parsed.values.find(option);
    if (given == parsed.values.end())
        return true;
    // Read apart from number, which keeps the caller's value when the word is refused.
    std::int16_t read = 0;
    if (!ReadPortNumber(given->second, read)) {
        error = PortNumberError(option, given->second);
        return false;
    }
    number = read;
    return true;
}
