// The option parser both tools read their command lines with: the two ways
// of giving a value, the words that are no option, options given twice or
// empty, the order in which problems are found, surplus words, and the
// (decimal) number readers behind the options.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "options/OptionParser.h"

namespace {

using Words = std::vector<std::string>;

struct Outcome {
    bool ok = false;
    std::string error;
    ParsedArgs parsed;
};

// A table like a subcommand's: two options with a value, one whose value
// may be left out, two without.
Outcome Parse(const Words& args, OtherWords others = OtherWords::Positional)
{
    const std::vector<OptionSpec> specs = {{"--port", true},
                                           {"--wait", true},
                                           {"--every", true, nullptr, true},
                                           {"--json", false},
                                           {"--help", false}};
    Outcome outcome;
    outcome.ok = ParseArgs(args, specs, outcome.parsed, outcome.error, others);
    return outcome;
}

TEST(OptionParser, ValuesFlagsAndPositionalWords)
{
    struct Case {
        Words args;
        std::map<std::string, std::string> values;
        std::set<std::string> flags;
        Words positional;
    };
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{"--port", "7"}, {{"--port", "7"}}, {}, {}},
        {{"--port=7"}, {{"--port", "7"}}, {}, {}},
        {{"--port=a=b"}, {{"--port", "a=b"}}, {}, {}},
        // The next word is the value, whatever it looks like.
        {{"--port", "--json"}, {{"--port", "--json"}}, {}, {}},
        {{"--port", "-h"}, {{"--port", "-h"}}, {}, {}},
        // Each option once, whichever way it is given: a word that only
        // looks like a repeat is a value or a word.
        {{"--port", "--port"}, {{"--port", "--port"}}, {}, {}},
        {{"--json", "--", "--json"}, {}, {"--json"}, {"--json"}},
        {{"--json", "H", "1"}, {}, {"--json"}, {"H", "1"}},
        {{"-h"}, {}, {"--help"}, {}},
        // A value that may be left out is only given after "=": the next
        // word stays a word of its own.
        {{"--every"}, {{"--every", ""}}, {}, {}},
        {{"--every=5"}, {{"--every", "5"}}, {}, {}},
        {{"--every", "5"}, {{"--every", ""}}, {}, {"5"}},
        {{"--every", "--json"}, {{"--every", ""}}, {"--json"}, {}},
        // Words that start with one dash are words: negative numbers, stdin.
        {{"-1", "-", "-x"}, {}, {}, {"-1", "-", "-x"}},
        // "--" ends the options; what follows is taken as it is.
        {{"--json", "--", "--port", "-h", "--"}, {}, {"--json"}, {"--port", "-h", "--"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.parsed.values, c.values);
        EXPECT_EQ(outcome.parsed.flags, c.flags);
        EXPECT_EQ(outcome.parsed.positional, c.positional);
    }
}

TEST(OptionParser, MistakesAndTheirTexts)
{
    struct Case {
        Words args;
        OtherWords others;
        std::string error;
    };
    const Case cases[] = {
        {{"--bogus"}, OtherWords::Positional, "unknown option --bogus"},
        {{"--bogus=1"}, OtherWords::Positional, "unknown option --bogus"},
        {{"--Port", "1"}, OtherWords::Positional, "unknown option --Port"},
        {{"--json=1"}, OtherWords::Positional, "option --json takes no value"},
        {{"--json="}, OtherWords::Positional, "option --json takes no value"},
        {{"-h=1"}, OtherWords::Refused, "unknown option -h=1"},
        {{"--port"}, OtherWords::Positional, "option --port needs a value"},
        {{"--json", "--wait"}, OtherWords::Positional, "option --wait needs a value"},
        // An empty value is no value: not the default, not an empty word.
        {{"--port="}, OtherWords::Positional, "option --port needs a value"},
        {{"--port", ""}, OtherWords::Positional, "option --port needs a value"},
        {{"--every="}, OtherWords::Positional,
         "option --every has an empty value (give --every alone, or a value after '=')"},
        // An option given twice, in any spelling: which value would count is
        // no guess to make. Told where the second one stands.
        {{"--port", "1", "--port", "2"}, OtherWords::Positional, "option --port given twice"},
        {{"--port=1", "--port", "1"}, OtherWords::Positional, "option --port given twice"},
        {{"--every", "--every=5"}, OtherWords::Positional, "option --every given twice"},
        {{"--json", "H", "--json"}, OtherWords::Refused, "unexpected argument 'H'"},
        {{"--json", "--json"}, OtherWords::Refused, "option --json given twice"},
        {{"-h", "--help"}, OtherWords::Positional, "option --help given twice"},
        {{"--port", "1", "--bogus", "--port", "2"}, OtherWords::Positional, "unknown option --bogus"},
        {{"--port", "1", "--port"}, OtherWords::Positional, "option --port given twice"},
        // The first mistake in order is the one told.
        {{"--bogus", "--port"}, OtherWords::Positional, "unknown option --bogus"},
        {{"--json=1", "--bogus"}, OtherWords::Positional, "option --json takes no value"},
        // A table that takes no words refuses them where they stand.
        {{"extra"}, OtherWords::Refused, "unexpected argument 'extra'"},
        {{"extra", "--bogus"}, OtherWords::Refused, "unexpected argument 'extra'"},
        {{"--bogus", "extra"}, OtherWords::Refused, "unknown option --bogus"},
        {{"-x"}, OtherWords::Refused, "unknown option -x"},
        {{"-"}, OtherWords::Refused, "unknown option -"},
        {{"-1"}, OtherWords::Refused, "unknown option -1"},
        {{"--"}, OtherWords::Refused, "unknown option --"},
        {{"--=x"}, OtherWords::Refused, "unknown option --"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.args, c.others);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST(OptionParser, ActionsRunInOrderAndTheFirstFailureStops)
{
    std::vector<std::string> seen;
    auto record = [&seen](std::string_view name, const std::string& value, std::string& error) {
        seen.push_back(std::string(name) + "=" + value);
        if (value == "bad") {
            error = "bad value for " + std::string(name);
            return false;
        }
        return true;
    };
    const std::vector<OptionSpec> specs = {
        {"--a", true, record}, {"--b", false, record}, {"--c", true}, {"--d", true, record}};

    ParsedArgs parsed;
    std::string error;
    EXPECT_TRUE(ParseArgs({"--b", "--a=1", "--c", "2", "--d", "3"}, specs, parsed, error));
    EXPECT_EQ(seen, (std::vector<std::string>{"--b=", "--a=1", "--d=3"}));
    EXPECT_EQ(parsed.values.at("--c"), "2");

    seen.clear();
    ParsedArgs stopped;
    EXPECT_FALSE(ParseArgs({"--a", "bad", "--bogus", "--b"}, specs, stopped, error));
    EXPECT_EQ(error, "bad value for --a");
    EXPECT_EQ(seen, (std::vector<std::string>{"--a=bad"}));

    // "-h" is "--help", action included.
    bool help = false;
    const std::vector<OptionSpec> withHelp = {
        {"--help", false, [&help](std::string_view, const std::string&, std::string&) {
             help = true;
             return true;
         }}};
    ParsedArgs helped;
    EXPECT_TRUE(ParseArgs({"-h"}, withHelp, helped, error, OtherWords::Refused));
    EXPECT_TRUE(help);
}

TEST(OptionParser, SurplusWordsAreNamed)
{
    struct Case {
        Words args;
        std::size_t allowed;
        std::string error;  // "" when the words are within the count
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{"a"}, 1, ""},
        {{"a", "--json"}, 1, ""},
        {{"a"}, 0, "unexpected argument 'a'"},
        {{"a", "b", "c"}, 1, "unexpected argument 'b'"},
        // A word is a word here, whatever it looks like.
        {{"-1"}, 0, "unexpected argument '-1'"},
        {{"--", "--json"}, 0, "unexpected argument '--json'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome outcome = Parse(c.args);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        std::string error;
        EXPECT_EQ(NoSurplusWords(outcome.parsed, c.allowed, error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(OptionParser, IntegersWithinTheirRange)
{
    struct Case {
        std::string text;
        long long low, high;
        bool ok;
        long long value;
    };
    const Case cases[] = {
        {"0", 0, 10, true, 0},
        {"10", 0, 10, true, 10},
        {"11", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},
        {"-32768", -32768, 32767, true, -32768},
        {"+5", 0, 10, true, 5},
        {"007", 0, 10, true, 7},  // decimal, not octal
        {"", 0, 10, false, 0},
        {"x", 0, 10, false, 0},
        {"5x", 0, 10, false, 0},
        {"5 ", 0, 10, false, 0},
        {"1.0", 0, 10, false, 0},
        {"0x5", 0, 10, false, 0},
        {"0x", 0, 10, false, 0},
        {" 5", 0, 10, false, 0},  // strtoll would skip the blank
        {"\t5", 0, 10, false, 0},
        {"-", -10, 10, false, 0},
        {"+", 0, 10, false, 0},
        {"+-5", -10, 10, false, 0},
        {"-010", -10, 10, true, -10},
        {"9223372036854775807", 0, 9223372036854775807LL, true, 9223372036854775807LL},
        {"9223372036854775808", 0, 9223372036854775807LL, false, 0},
    };
    for (const Case& c : cases) {
        long long value = -99;
        EXPECT_EQ(ParseInteger(c.text, c.low, c.high, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : -99) << '"' << c.text << '"';
    }
}

TEST(OptionParser, DecimalNumbersWithinTheirRange)
{
    struct Case {
        std::string text;
        double low, high;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0.5", 0, 1, true, 0.5},
        {"1", 0, 1, true, 1.0},
        {"1e-1", 0, 1, true, 0.1},
        {".25", 0, 1, true, 0.25},
        {"1.0000001", 0, 1, false, 0},
        {"-0.1", 0, 1, false, 0},
        {"inf", 0, 1e9, false, 0},
        {"nan", 0, 1e9, false, 0},
        {"1e999", 0, 1e9, false, 0},
        {"", 0, 1, false, 0},
        {"0.5s", 0, 1, false, 0},
        {"0,5", 0, 1, false, 0},
        {"1.", 0, 1, true, 1.0},
        {"+.5", 0, 1, true, 0.5},
        {"5E-1", 0, 1, true, 0.5},
        {"010", 0, 100, true, 10.0},
        // Decimal only: strtod would take all of these.
        {"0x10", 0, 100, false, 0},
        {"0x1p4", 0, 100, false, 0},
        {"0X.8", 0, 1, false, 0},
        {" 1", 0, 1, false, 0},
        {"infinity", 0, 1e9, false, 0},
        // Not numbers at all.
        {".", 0, 1, false, 0},
        {"-", 0, 1, false, 0},
        {"e5", 0, 1e9, false, 0},
        {"1e", 0, 1e9, false, 0},
        {"1e+", 0, 1e9, false, 0},
        {"1.2.3", 0, 9, false, 0},
    };
    for (const Case& c : cases) {
        double value = -99;
        EXPECT_EQ(ParseNumber(c.text, c.low, c.high, value), c.ok) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(value, c.ok ? c.value : -99) << '"' << c.text << '"';
        double seconds = -99;
        EXPECT_EQ(ParseSeconds(c.text, c.low, c.high, seconds), c.ok) << '"' << c.text << '"';
    }
}

TEST(OptionParser, UnsignedDecimalOnly)
{
    struct Case {
        std::string text;
        bool ok;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"+42", true, 42},
        {"052", true, 52},  // a leading zero is no octal
        {"09", true, 9},
        {"0x2A", false, 0},  // nor is 0x hexadecimal
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 0},
        {"-3", false, 0},  // strtoull would wrap it
        {"-0", false, 0},
        {"", false, 0},
        {"42 ", false, 0},
        {" 42", false, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t value = 99;
        EXPECT_EQ(ParseUnsigned(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 99) << '"' << c.text << '"';
    }
}

}  // namespace
