// velmora-sim's table of options: each option lands in its field, the
// defaults hold for what is not given, and every kind of bad word is told
// with the text the simulator prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimOptions.h"

namespace {

// Runs lists of words through ParseSimOptions as if they were a command line and checks the
// result, the error text and the filled options. Parse puts the program's name in front, builds
// the argument array and gives the three results back as one Outcome. The first two tests compare
// field by field, once for an empty line and once for a long one; the other two walk tables of
// good and bad lines. Each call starts from a fresh Outcome, so nothing set by one case reaches
// the next.
struct Outcome {
    bool ok = false;
    std::string error;
    SimOptions options;
};

Outcome Parse(std::vector<std::string> words)
{
    // The name goes in before any pointer is taken: an insert moves the strings, and pointers
    // taken earlier would no longer be good. The vector is Parse's own copy, so the caller's table
    // row stays unchanged.
    words.insert(words.begin(), "velmora-sim");
    std::vector<char*> argv;
    // By reference, since data() has to point into the strings in words. A copy would end with
    // each pass and leave its pointer dangling.
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null is what main's argv has too. It is not counted: for {"--port", "0"} argc is
    // 3 and argv holds 4 pointers.
    argv.push_back(nullptr);
    Outcome outcome;
    outcome.ok = ParseSimOptions(static_cast<int>(words.size()), argv.data(), outcome.options,
                                 outcome.error);
    return outcome;
}

TEST(SimOptions, DefaultsWithoutArguments)
{
    const Outcome outcome = Parse({});
    // ASSERT ends the test here with the parser's own message, as the fields tell nothing once the
    // parse has failed.
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const SimOptions& o = outcome.options;
    EXPECT_EQ(o.port, 9);
    EXPECT_EQ(o.seed, 1u);
    EXPECT_EQ(o.rateHz, 10.0);
    // A given "--baud 0" is refused (see BadWordsAndWhatIsSaid), so 0 can only mean that no baud
    // was given.
    EXPECT_EQ(o.baud, 0);
    EXPECT_EQ(o.flip, 0.0);
    EXPECT_EQ(o.flip2, 0.0);
    EXPECT_EQ(o.junk, 0.0);
    EXPECT_EQ(o.unknown, 0.0);
    EXPECT_FALSE(o.chunks);
    // Empty is not the same as 0 here: "--hangup-after 0" is accepted and gives 0.0, so a plain
    // zero could not stand for "not given".
    EXPECT_FALSE(o.hangupAfter.has_value());
    EXPECT_FALSE(o.returnAfter.has_value());
    EXPECT_EQ(o.recordPath, "");
    EXPECT_FALSE(o.count.has_value());
    EXPECT_FALSE(o.streamAtStart);
    EXPECT_FALSE(o.help);
}

TEST(SimOptions, EveryOptionReachesItsField)
{
    // Each value differs from its default, so an option that is read but not stored shows up. The
    // four fault rates also differ from each other, which catches one landing in another's field.
    // Both ways to give a value, the next word and "=", are mixed on one line.
    const Outcome outcome = Parse({"--port", "0", "--seed=16", "--rate", "0", "--baud", "57600",
                                   "--flip", "0.25", "--flip2=1", "--junk", "0.5", "--unknown", "1e-2",
                                   "--chunks", "--hangup-after", "2.5", "--return-after", "0",
                                   "--record", "frames.jsonl", "--count", "1000000000000",
                                   "--stream-at-start"});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const SimOptions& o = outcome.options;
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.seed, 16u);
    EXPECT_EQ(o.rateHz, 0.0);
    EXPECT_EQ(o.baud, 57600);
    EXPECT_EQ(o.flip, 0.25);
    EXPECT_EQ(o.flip2, 1.0);
    EXPECT_EQ(o.junk, 0.5);
    // Compared without a tolerance: the text 1e-2 must give the very double that the literal 0.01
    // gives.
    EXPECT_EQ(o.unknown, 0.01);
    EXPECT_TRUE(o.chunks);
    // An empty optional is unequal to any number, so this line also checks that a value is there.
    EXPECT_EQ(o.hangupAfter, 2.5);
    EXPECT_EQ(o.returnAfter, 0.0);
    EXPECT_EQ(o.recordPath, "frames.jsonl");
    // The largest count accepted; 1000000000001 is refused in the last test. It does not fit in 32
    // bits, so the field must be wider than that.
    EXPECT_EQ(o.count, 1000000000000L);
    EXPECT_TRUE(o.streamAtStart);
    EXPECT_FALSE(o.help);
}

TEST(SimOptions, RangeEndsAndHelp)
{
    struct Case {
        std::vector<std::string> args;
        // A lambda without captures converts to this plain pointer, so each row brings its own
        // check. One with captures would not compile here.
        bool (*holds)(const SimOptions&);
    };
    // Many rows sit right beside one that BadWordsAndWhatIsSaid refuses: port 32767 against 32768,
    // baud 1 against 0. The last seed that fits is 2^64 - 1. "--speed=0" comes before "--replay"
    // in one row, so whether a replay is there can only be judged after all words are read.
    const Case cases[] = {
        {{"--port", "32767"}, [](const SimOptions& o) { return o.port == 32767; }},
        // Every COM number the console names (the port directory has COM-5 as well as COM5).
        {{"--port", "-32768"}, [](const SimOptions& o) { return o.port == -32768; }},
        {{"--port=-1"}, [](const SimOptions& o) { return o.port == -1; }},
        {{"--port", "+007"}, [](const SimOptions& o) { return o.port == 7; }},
        {{"--rate", "1e6"}, [](const SimOptions& o) { return o.rateHz == 1e6; }},
        {{"--baud", "1"}, [](const SimOptions& o) { return o.baud == 1; }},
        {{"--baud", "100000000"}, [](const SimOptions& o) { return o.baud == 100000000; }},
        {{"--count", "1"}, [](const SimOptions& o) { return o.count == 1L; }},
        {{"--seed", "18446744073709551615"},
         [](const SimOptions& o) { return o.seed == 18446744073709551615ull; }},
        {{"--seed", "010"}, [](const SimOptions& o) { return o.seed == 10u; }},  // decimal, not octal
        {{"--hangup-after", "0"}, [](const SimOptions& o) { return o.hangupAfter == 0.0; }},
        {{"--replay", "x.bin", "--speed", "1"},
         [](const SimOptions& o) { return o.replayPath == "x.bin" && o.speed == 1.0; }},
        {{"--speed=0", "--replay=x.bin"}, [](const SimOptions& o) { return o.speed == 0.0; }},
        {{"--help"}, [](const SimOptions& o) { return o.help; }},
        {{"-h"}, [](const SimOptions& o) { return o.help; }},
        {{"--port", "5", "-h"}, [](const SimOptions& o) { return o.help && o.port == 5; }},
        // A value is the next word, even one that looks like an option.
        {{"--record", "--chunks"}, [](const SimOptions& o) { return o.recordPath == "--chunks" && !o.chunks; }},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.args);
        // The rows share the same check lines, so the line of a failure does not tell which row it
        // was; the trace adds the words.
        SCOPED_TRACE(testing::PrintToString(c.args));
        // This stops the whole test, not just the row: the rows after a failed parse are not run.
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_TRUE(c.holds(outcome.options));
    }
}

TEST(SimOptions, BadWordsAndWhatIsSaid)
{
    struct Case {
        std::vector<std::string> args;
        // Compared whole, so a change of wording in the parser needs the same change here.
        std::string error;
    };
    // Each row leaves one thing to complain of, or shows which of two is told first.
    // "--return-after x" comes with a valid "--hangup-after 1", so the missing hang-up cannot be
    // the complaint. "--stream-at-start=" is refused although nothing follows the "=", while
    // "--port=" counts as a missing value. "-h" and "--help" are one option, and the error uses
    // the long name.
    const Case cases[] = {
        // Values out of range or not numbers.
        {{"--port", "x"}, "--port must be a port number (a whole number from -32768 to 32767), not 'x'"},
        {{"--port", "-32769"}, "--port must be a port number (a whole number from -32768 to 32767), not '-32769'"},
        {{"--port", "32768"}, "--port must be a port number (a whole number from -32768 to 32767), not '32768'"},
        {{"--port", "0x10"}, "--port must be a port number (a whole number from -32768 to 32767), not '0x10'"},
        {{"--port", " 9"}, "--port must be a port number (a whole number from -32768 to 32767), not ' 9'"},
        {{"--flip", "2"}, "bad value '2' for --flip"},
        {{"--flip2", "-0.1"}, "bad value '-0.1' for --flip2"},
        {{"--junk", "1.5"}, "bad value '1.5' for --junk"},
        {{"--unknown", "nan"}, "bad value 'nan' for --unknown"},
        {{"--rate", "-1"}, "bad value '-1' for --rate"},
        {{"--rate", "inf"}, "bad value 'inf' for --rate"},
        {{"--baud", "0"}, "bad value '0' for --baud"},
        {{"--baud", "9600.5"}, "bad value '9600.5' for --baud"},
        {{"--count", "0"}, "bad value '0' for --count"},
        {{"--count", "1000000000001"}, "bad value '1000000000001' for --count"},
        {{"--hangup-after", "-1"}, "bad value '-1' for --hangup-after"},
        {{"--hangup-after", "1", "--return-after", "x"}, "bad value 'x' for --return-after"},
        {{"--seed", "-3"}, "bad value '-3' for --seed"},
        {{"--seed", "99999999999999999999"}, "bad value '99999999999999999999' for --seed"},
        {{"--seed", "0xZ"}, "bad value '0xZ' for --seed"},
        // Numbers are decimal: no hexadecimal, whatever C would take.
        {{"--seed", "0x10"}, "bad value '0x10' for --seed"},
        {{"--rate", "0x10"}, "bad value '0x10' for --rate"},
        {{"--hangup-after", "0x1p2"}, "bad value '0x1p2' for --hangup-after"},
        {{"--baud", " 9600"}, "bad value ' 9600' for --baud"},
        // Missing values, and values where none belong.
        {{"--port"}, "option --port needs a value"},
        {{"--record"}, "option --record needs a value"},
        {{"--port="}, "option --port needs a value"},
        {{"--record="}, "option --record needs a value"},
        {{"--record", ""}, "option --record needs a value"},
        {{"--replay="}, "option --replay needs a value"},
        {{"--chunks=yes"}, "option --chunks takes no value"},
        {{"--stream-at-start="}, "option --stream-at-start takes no value"},
        {{"--help=1"}, "option --help takes no value"},
        // Words that are no option of the simulator.
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"-"}, "unknown option -"},
        {{"--"}, "unknown option --"},
        {{"extra"}, "unexpected argument 'extra'"},
        // The first bad word counts, even before --help.
        {{"--rate", "x", "--bogus"}, "bad value 'x' for --rate"},
        {{"--help", "--rate", "x"}, "bad value 'x' for --rate"},
        {{"--help", "--port", "x"}, "--port must be a port number (a whole number from -32768 to 32767), not 'x'"},
        {{"extra", "--bogus"}, "unexpected argument 'extra'"},
        // Each option once: which of two values counts is no guess to make.
        {{"--port", "1", "--port", "2"}, "option --port given twice"},
        {{"--chunks", "--chunks"}, "option --chunks given twice"},
        {{"-h", "--help"}, "option --help given twice"},
        // A return needs a hang-up to return from.
        {{"--return-after", "1"}, "--return-after needs --hangup-after"},
        // A speed is a replay's: without one it is refused, the default included.
        {{"--speed", "2"}, "--speed needs --replay"},
        {{"--speed", "1"}, "--speed needs --replay"},
        {{"--speed=0"}, "--speed needs --replay"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // EXPECT lets the loop go on, so one run shows all rows that fail. The result and the text
        // are checked apart: a parser that writes an error but still returns true fails here.
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
    }
}

}  // namespace
