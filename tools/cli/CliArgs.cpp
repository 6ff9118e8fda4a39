#include "CliArgs.h"

int BadArguments(const std::string& command, const std::string& message)
{
    return ReportBadArguments(command.empty() ? "velmora-cli" : "velmora-cli " + command, message);
}
