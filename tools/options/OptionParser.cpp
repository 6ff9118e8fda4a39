/*
 * Turns command-line words into options and positional words with the help of a table, and turns
 * option texts into numbers. ParseArgs makes one pass from left to right: an option is looked up,
 * checked, stored in the caller's ParsedArgs and then handed to its action, and the first failure
 * ends the pass with its message. The number readers check the shape of the text before the C
 * conversion, then look for overflow and limits, and write their output only on success.
 */
#include "OptionParser.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// The search runs on past a match, so of two entries with the same name the later one counts. The
// result points into specs and holds only while that table is unchanged.
const OptionSpec* FindOption(const std::vector<OptionSpec>& specs, const std::string& name)
{
    const OptionSpec* known = nullptr;
    for (const OptionSpec& candidate : specs)
        if (name == candidate.name)
            known = &candidate;
    return known;
}

std::string RefusedWord(const std::string& word)
{
    if (word.rfind("-", 0) == 0)
        return "unknown option " + word;
    return "unexpected argument '" + word + "'";
}

// An optional sign (with minusAllowed, '-' too), then decimal digits: what
// strtoll and strtoull take, less the blanks in front they skip and the
// minus strtoull takes (and wraps).
bool IsDecimalInteger(const std::string& text, bool minusAllowed)
{
    // Callers have already ruled out empty text. A lone "+" gives at = 1, equal to the size, and
    // is refused for want of digits.
    std::size_t at = text[0] == '+' || (minusAllowed && text[0] == '-') ? 1 : 0;
    if (at == text.size())
        return false;
    for (; at < text.size(); ++at)
        if (text[at] < '0' || text[at] > '9')
            return false;
    return true;
}

// [sign] digits [. digits] or [sign] . digits, then [e [sign] digits]: a
// decimal number as people write one. strtod alone would also take blanks in
// front, hexadecimal ("0x10", "0x1p4"), "inf" and "nan".
bool IsDecimalNumber(const std::string& text)
{
    std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // Moves at past a run of digits and returns its length, so a call goes on where the last one
    // stopped.
    const auto digits = [&text, &at] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - from;
    };
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    // Digits on both sides of the point are added up: "5." and ".5" count 1 and pass, "." counts 0
    // and fails.
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        if (digits() == 0)
            return false;
    }
    return at == text.size();
}

}  // namespace

// parsed is added to, not cleared, and after a failure it still holds what was read up to there,
// so use it only when the result is true.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& parsed, std::string& error, OtherWords others)
{
    bool optionsEnded = false;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (optionsEnded) {
            parsed.positional.push_back(args[i]);
            continue;
        }
        // Rewritten before the lookup, so "-h" and "--help" count as one option and giving both is
        // a repeat. After "--", or as the value of another option, "-h" stays as typed.
        std::string arg = args[i] == "-h" ? "--help" : args[i];
        if (arg.rfind("--", 0) != 0) {
            if (others == OtherWords::Refused) {
                error = RefusedWord(arg);
                return false;
            }
            parsed.positional.push_back(arg);
            continue;
        }
        // Under Refused, "--" goes on to the table lookup like an option name.
        if (arg == "--" && others == OtherWords::Positional) {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // The first '=' splits the word, later ones belong to the value: "--set=a=b" gives "--set"
        // and "a=b".
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        const OptionSpec* known = FindOption(specs, arg);
        if (!known) {
            error = "unknown option " + arg;
            return false;
        }
        // Which of two values would count is no guess to leave to the program.
        if (!given.insert(arg).second) {
            error = "option " + arg + " given twice";
            return false;
        }
        if (!known->takesValue) {
            // hasValue tells "--flag=" from "--flag"; value is "" in both.
            if (hasValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            parsed.flags.insert(arg);
        } else {
            // The next word is taken whatever it begins with, so "-1" can be a value; ++i keeps
            // the loop from reading it a second time.
            if (!hasValue && !known->valueOptional) {
                if (i + 1 >= args.size()) {
                    error = "option " + arg + " needs a value";
                    return false;
                }
                value = args[++i];
                hasValue = true;
            }
            // An empty value is a slip (an unset shell variable, "--port="),
            // never a way to ask for the default.
            if (hasValue && value.empty()) {
                error = known->valueOptional ? "option " + arg + " has an empty value (give " + arg +
                                                   " alone, or a value after '=')"
                                             : "option " + arg + " needs a value";
                return false;
            }
            parsed.values[arg] = value;
        }
        // Runs for flags too, after the option is stored. The name it gets is a view of arg, which
        // ends with this turn of the loop, so an action must not keep it.
        if (known->action && !known->action(arg, value, error))
            return false;
    }
    return true;
}

bool NoSurplusWords(const ParsedArgs& parsed, std::size_t allowed, std::string& error)
{
    if (parsed.positional.size() <= allowed)
        return true;
    // With allowed = 1 and the words a, b, c this names b, the first one too many.
    error = "unexpected argument '" + parsed.positional[allowed] + "'";
    return false;
}

bool ParseInteger(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty() || !IsDecimalInteger(text, true))
        return false;
    char* end = nullptr;
    // strtoll reports overflow through errno and leaves it alone on success, so an older error has
    // to be cleared first.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

bool ParseNumber(const std::string& text, double low, double high, double& value)
{
    if (text.empty() || !IsDecimalNumber(text))
        return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // "1e999" has a valid shape but overflows, which errno shows. strtod follows the locale's
    // decimal point: where that is a comma it stops at the '.' of "0.5", and the end check refuses
    // the text instead of returning 0.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(parsed) || parsed < low ||
        parsed > high)
        return false;
    value = parsed;
    return true;
}

bool ParseSeconds(const std::string& text, double low, double high, double& value)
{
    return ParseNumber(text, low, high, value);
}

bool ParseUnsigned(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || !IsDecimalInteger(text, false))
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    // 18446744073709551616, one more than 64 bits hold, ends here with errno set.
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

int ReportBadArguments(const std::string& program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), message.c_str(),
                 program.c_str());
    return EXIT_BAD_ARGUMENTS;
}

void AppendOptions(std::vector<OptionSpec>& table, const std::vector<OptionSpec>& more)
{
    // Added entries stand last, so FindOption prefers them to earlier ones of the same name. more
    // must not be table itself, as insert may not read from the vector it grows.
    table.insert(table.end(), more.begin(), more.end());
}
