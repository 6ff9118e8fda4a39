// Argument reading shared by the subcommands of velmora-cli.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

inline constexpr int EXIT_BAD_ARGUMENTS = 2;

struct OptionSpec {
    const char* name;  // "--port"
    bool takesValue;
};

struct ParsedArgs {
    std::map<std::string, std::string> values;  // options with a value
    std::set<std::string> flags;                // options without one
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

// "--name value" and "--name=value"; "--" ends the options; "-h" means
// "--help"; everything else (also "-1" or "-") is positional. False with a
// message in error for an unknown option or a missing value.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& parsed, std::string& error);

// A whole decimal integer (optional sign) within low..high.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value);
// A decimal number (fractions allowed) within low..high.
bool ParseSeconds(const std::string& text, double low, double high, double& value);

// "velmora-cli <command>: <message>" and the hint to --help on stderr;
// returns EXIT_BAD_ARGUMENTS.
int BadArguments(const std::string& command, const std::string& message);
