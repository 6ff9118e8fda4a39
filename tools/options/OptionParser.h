// Command-line reading shared by velmora-cli and velmora-sim: a table of the
// options a program (or one of its subcommands) takes, read in one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int EXIT_BAD_ARGUMENTS = 2;

// Applied to an option where it stands on the command line, so the first bad
// word in order is the one reported. value is "" for an option without one.
// False with a message for the user in error stops the reading there.
using OptionAction =
    std::function<bool(std::string_view name, const std::string& value, std::string& error)>;

struct OptionSpec {
    const char* name;  // "--port"
    bool takesValue;
    OptionAction action = nullptr;  // none: the option is only kept in ParsedArgs
    // With takesValue: the value may be left out ("--health" alone, kept with
    // value ""); it is then given only as "--name=value" (not empty), so the
    // next word is never taken for it.
    bool valueOptional = false;
};

// What the words that are no option mean.
enum class OtherWords {
    // Positional arguments: "--" ends the options, "-1" and "-" are words.
    Positional,
    // Refused: "-x" (and "--") is an unknown option, any other word unexpected.
    Refused,
};

struct ParsedArgs {
    std::map<std::string, std::string> values;  // options with a value
    std::set<std::string> flags;                // options without one
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

// Adds a shared group of options (the recording's, the broker's) to a
// command's own table.
void AppendOptions(std::vector<OptionSpec>& table, const std::vector<OptionSpec>& more);

// "--name value" and "--name=value"; "-h" means "--help". False with a
// message in error for an unknown option, an option given twice (whichever
// value counted, one of them would be lost without a word), a value given to
// an option without one, a missing or empty value (an option whose value may
// be left out is given alone or with a value that is not empty), a word
// refused, or an option's action that fails.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& parsed, std::string& error, OtherWords others = OtherWords::Positional);

// Words beyond the first `allowed` positional ones: false with
// "unexpected argument '<the first of them>'". Checked after --help, which
// wins over surplus words.
bool NoSurplusWords(const ParsedArgs& parsed, std::size_t allowed, std::string& error);

// The numbers of the command lines are decimal, as an operator writes them:
// no blanks around them, no hexadecimal "0x" and no octal leading zero
// ("010" is ten).

// A whole decimal integer (optional sign) within low..high.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value);
// A finite decimal number (fractions and exponents allowed: "0.5", ".5",
// "1e-3") within low..high; not "inf", "nan" or hexadecimal.
bool ParseNumber(const std::string& text, double low, double high, double& value);
// The same, read as a number of seconds.
bool ParseSeconds(const std::string& text, double low, double high, double& value);
// A whole decimal number from 0 that fits 64 bits (no minus: C's strtoull
// would wrap one).
bool ParseUnsigned(const std::string& text, std::uint64_t& value);

// "<program>: <message>" and the hint to "<program> --help" on stderr;
// returns EXIT_BAD_ARGUMENTS. program may be a command with its subcommand.
int ReportBadArguments(const std::string& program, const std::string& message);
