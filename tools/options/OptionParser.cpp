#include "CliArgs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& parsed, std::string& error)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.rfind("--", 0) != 0) {
            if (!optionsEnded && arg == "-h") {
                parsed.flags.insert("--help");
                continue;
            }
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        const OptionSpec* known = nullptr;
        for (const OptionSpec& candidate : specs)
            if (arg == candidate.name)
                known = &candidate;
        if (!known) {
            error = "unknown option " + arg;
            return false;
        }
        if (!known->takesValue) {
            if (hasValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            parsed.flags.insert(arg);
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = args[++i];
        }
        parsed.values[arg] = value;
    }
    return true;
}

bool ParseInteger(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

bool ParseSeconds(const std::string& text, double low, double high, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(parsed) || parsed < low ||
        parsed > high)
        return false;
    value = parsed;
    return true;
}

int BadArguments(const std::string& command, const std::string& message)
{
    const std::string name = command.empty() ? "velmora-cli" : "velmora-cli " + command;
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(), message.c_str(), name.c_str());
    return EXIT_BAD_ARGUMENTS;
}
