// The option tables of velmora-cli's subcommands, through the subcommands
// themselves: every kind of bad word ends with exit status 2 and the text the
// program prints, before any port is touched; --help prints the usage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "recording/Rotation.h"
#include "tools/CapturedOutput.h"

namespace {

using velmoratest::DescriptorCapture;

// What one run of a subcommand left behind: its return value and the text it wrote to each
// descriptor. The status of -1 stands until the command has returned and matches none of the
// statuses expected here.
struct Printed {
    int status = -1;
    std::string out;
    std::string err;
};

// Calls the subcommand's function inside the test process, with stdout and stderr each pointed at
// a temporary file. Expectations belong after the return, since a failure message printed while
// the captures stand would land in the captured text. If the command throws, the destructors of
// the captures put the descriptors back.
Printed RunCaptured(int (*command)(const std::vector<std::string>&), const std::vector<std::string>& args)
{
    // The constructor flushes the stdio streams before it redirects, so text buffered earlier goes
    // to the real output and not into the capture.
    DescriptorCapture out(STDOUT_FILENO);
    DescriptorCapture err(STDERR_FILENO);
    Printed printed;
    printed.status = command(args);
    // Finish flushes first, so text still in a stdio buffer is counted too. It may run only once
    // per capture: it closes the saved descriptor and sets it to -1, which tells the destructor
    // that nothing is left to restore.
    printed.err = err.Finish();
    printed.out = out.Finish();
    return printed;
}

// The whole of stderr for a refused command line, both lines with their newlines. For decode and
// "unknown option --bogus" the first line is "velmora-cli decode: unknown option --bogus" and the
// second points to 'velmora-cli decode --help'. Callers compare for equality, so one extra line of
// output fails the test.
std::string Hint(const std::string& command, const std::string& message)
{
    return "velmora-cli " + command + ": " + message + "\nTry 'velmora-cli " + command + " --help'.\n";
}

// The one text of a word that is no port number, for every command.
std::string NoPort(const std::string& option, const std::string& word)
{
    // The word is quoted just as it was given, so ' 9' keeps its space. The table tries 32768 and
    // -32769, the nearest numbers outside the range.
    return option + " must be a port number (a whole number from -32768 to 32767), not '" + word + "'";
}

// Runs each row through the real subcommand and compares the status, all of stderr and an empty
// stdout. Limits are tried just outside their range: 0 and 9 for --chunk, which takes 1 to 8, and
// 2147483648 for a parameter, one more than a 32-bit int holds. An empty value has its own rule:
// --port= counts as a missing value, while --health=, whose value is optional, gets a message of
// its own.
TEST(CliArgs, BadWordsOfEverySubcommand)
{
    using Command = int (*)(const std::vector<std::string>&);
    // The name must be that of the command in the same row, because the expected text is built
    // from it while the function is called directly.
    struct Case {
        const char* name;
        Command command;
        std::vector<std::string> args;
        // Only the part between the command's name and the line break; Hint adds the rest.
        std::string message;
    };
    // A row for another check needs enough valid words to get past the earlier ones: record with
    // --dir alone stops at the missing port. The rows for publish, fleet and service name
    // functions that are used only where VELMORA_HAVE_PUBLISH is defined, so they stay inside that
    // condition.
    const Case cases[] = {
        // decode
        {"decode", RunDecode, {"--bogus"}, "unknown option --bogus"},
        {"decode", RunDecode, {"--json=1"}, "option --json takes no value"},
        {"decode", RunDecode, {"--chunk"}, "option --chunk needs a value"},
        {"decode", RunDecode, {"--chunk", "0"}, "--chunk must be a number from 1 to 8, not '0'"},
        {"decode", RunDecode, {"--chunk=9"}, "--chunk must be a number from 1 to 8, not '9'"},
        {"decode", RunDecode, {"--chunk", "x"}, "--chunk must be a number from 1 to 8, not 'x'"},
        {"decode", RunDecode, {"a", "b"}, "unexpected argument 'b' (only one capture file, please)"},
        {"decode", RunDecode, {"--chunk", "1", "--chunk=2"}, "option --chunk given twice"},
        {"decode", RunDecode, {"--chunk", "010"}, "--chunk must be a number from 1 to 8, not '010'"},
        // send
        {"send", RunSend, {}, "which command letter?"},
        {"send", RunSend, {"--port"}, "option --port needs a value"},
        {"send", RunSend, {"--port", "x", "H"}, NoPort("--port", "x")},
        {"send", RunSend, {"--port", "32768", "H"}, NoPort("--port", "32768")},
        {"send", RunSend, {"--port", "0x9", "H"}, NoPort("--port", "0x9")},
        {"send", RunSend, {"--port", " 9", "H"}, NoPort("--port", " 9")},
        {"send", RunSend, {"--port=", "H"}, "option --port needs a value"},
        {"send", RunSend, {"--port", "9", "--port", "9", "H"}, "option --port given twice"},
        {"send", RunSend, {"--wait", "0x10", "H"}, "--wait must be milliseconds, not '0x10'"},
        {"send", RunSend, {"--wait", "-1", "H"}, "--wait must be milliseconds, not '-1'"},
        {"send", RunSend, {"HH"}, "the command letter must be one character, not 'HH'"},
        {"send", RunSend, {"H", "1", "2", "3", "4"}, "unexpected argument '4' (at most three parameters)"},
        {"send", RunSend, {"H", " 5"}, "parameter ' 5' is not a number"},
        {"send", RunSend, {"H", "x"}, "parameter 'x' is not a number"},
        {"send", RunSend, {"H", "2147483648"}, "parameter '2147483648' is not a number"},
        {"send", RunSend, {"--csv", "H"}, "unknown option --csv"},
        // monitor
        {"monitor", RunMonitor, {"x"}, "unexpected argument 'x'"},
        {"monitor", RunMonitor, {"-1"}, "unexpected argument '-1'"},
        {"monitor", RunMonitor, {"--port", "x"}, NoPort("--port", "x")},
        {"monitor", RunMonitor, {"--seconds", "-1"}, "--seconds must be a number of seconds, not '-1'"},
        {"monitor", RunMonitor, {"--seconds", "inf"}, "--seconds must be a number of seconds, not 'inf'"},
        {"monitor", RunMonitor, {"--seconds", "0x10"}, "--seconds must be a number of seconds, not '0x10'"},
        {"monitor", RunMonitor, {"--seconds", "1", "--seconds", "2"}, "option --seconds given twice"},
        {"monitor", RunMonitor, {"--json", "--json"}, "option --json given twice"},
        {"monitor", RunMonitor, {"--health="},
         "option --health has an empty value (give --health alone, or a value after '=')"},
        {"monitor", RunMonitor, {"--health", "--health=5"}, "option --health given twice"},
        {"monitor", RunMonitor, {"--csv", "--json"}, "--csv and --json exclude each other"},
        {"monitor", RunMonitor, {"--capture"}, "option --capture needs a value"},
        // ports
        {"ports", RunPorts, {"x"}, "unexpected argument 'x'"},
        {"ports", RunPorts, {"--all=1"}, "option --all takes no value"},
        {"ports", RunPorts, {"--port", "9"}, "unknown option --port"},
        {"ports", RunPorts, {"--assign", "x", "/dev/null"}, NoPort("--assign", "x")},
        {"ports", RunPorts, {"--assign", "3"}, "--assign N DEVICE: which device?"},
        {"ports", RunPorts, {"--assign", "3", "/dev/null", "extra"}, "unexpected argument 'extra'"},
        {"ports", RunPorts, {"--assign", "3", "--assign", "4", "/dev/null"}, "option --assign given twice"},
        {"ports", RunPorts, {"--all", "--all"}, "option --all given twice"},
        // record
        {"record", RunRecord, {"--dir", "d"}, "which port? (--port N)"},
        {"record", RunRecord, {"--port", "-32769", "--dir", "d"}, NoPort("--port", "-32769")},
        {"record", RunRecord, {"--port", "9", "--dir="}, "option --dir needs a value"},
        {"record", RunRecord, {"--port", "9", "--dir", "d", "x"}, "unexpected argument 'x'"},
        {"record", RunRecord, {"--port", "9", "--dir", "d", "--dir", "e"}, "option --dir given twice"},
        // doctor
        {"doctor", RunDoctor, {"--port", "COM9"}, NoPort("--port", "COM9")},
        {"doctor", RunDoctor, {"x"}, "unexpected argument 'x'"},
#ifdef VELMORA_HAVE_PUBLISH
        // publish and fleet
        {"publish", RunPublish, {"--port", "9.0", "--broker", "mqtt://localhost"}, NoPort("--port", "9.0")},
        {"publish", RunPublish, {"--port", "9", "--broker", "mqtt://a", "--broker", "mqtt://b"},
         "option --broker given twice"},
        {"publish", RunPublish, {"--port", "9", "--broker", "mqtt://a", "--credentials="},
         "option --credentials needs a value"},
        {"publish", RunPublish, {"--port", "9", "--broker", "mqtt://a", "--queue", "0x10"},
         "--queue must be a number of messages 1..100000000, not '0x10'"},
        {"fleet", RunFleet, {"--broker", "mqtt://a", "--interval", "0x1"},
         "--interval must be at least 0.1 seconds, not '0x1'"},
        {"fleet", RunFleet, {"--broker", "mqtt://a", "--once", "--once"}, "option --once given twice"},
        // service: record's and publish's options with their own messages
        {"service", RunService, {"--record", "d"}, "which port? (--port N)"},
        {"service", RunService, {"--port", "9"}, "nothing to do: give --record DIR, --publish URL or both"},
        {"service", RunService, {"--port", "9", "--record="}, "option --record needs a value"},
        {"service", RunService, {"--port", "9", "--record", "d", "--rotate", "1k"},
         "--rotate must be hour, day or a size of at least 64k, not '1k': " + RotationTooSmallText()},
        {"service", RunService, {"--port", "9", "--publish", "mqtt://a", "--rotate", "hour"},
         "--rotate needs --record DIR"},
        {"service", RunService, {"--port", "9", "--publish", "mqtt://a"}, "which instrument name? (--instrument NAME)"},
        {"service", RunService, {"--port", "9", "--record", "d", "--instrument", "rig"},
         "--instrument needs --publish URL"},
        {"service", RunService, {"--port", "9", "--publish", "mqtt://a", "--instrument", "rig", "--queue", "0"},
         "--queue must be a number of messages 1..100000000, not '0'"},
        {"service", RunService, {"--port", "9", "--record", "d", "--status-every", "0"},
         "--status-every must be a number of seconds from 0.1, not '0'"},
        {"service", RunService, {"--port", "9", "--record", "d", "x"}, "unexpected argument 'x'"},
        {"service", RunService, {"--port", "9", "--record", "d", "--seconds", "1"}, "unknown option --seconds"},
#endif
    };
    for (const Case& c : cases) {
        // All rows share the expectations below, so the trace is what tells which command and
        // words failed.
        SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(c.args));
        const Printed printed = RunCaptured(c.command, c.args);
        EXPECT_EQ(printed.status, EXIT_BAD_ARGUMENTS);
        EXPECT_EQ(printed.err, Hint(c.name, c.message));
        // Error text must stay out of stdout, where a pipe would take it for the command's data.
        EXPECT_EQ(printed.out, "");
    }
}

// /dev/null is no directory, so creating a file beneath it fails with ENOTDIR whatever the user's
// rights. The words themselves are well formed, so the message has no line pointing to --help and
// Hint is not used.
TEST(CliArgs, ACaptureThatCannotBeCreatedIsABadArgument)
{
    const Printed printed = RunCaptured(RunMonitor, {"--capture", "/dev/null/capture.bin"});
    EXPECT_EQ(printed.status, EXIT_BAD_ARGUMENTS);
    EXPECT_EQ(printed.err, "velmora-cli monitor: cannot create /dev/null/capture.bin: Not a directory\n");
}

// Gives each command help alone, help before a bad value and help after it, then help with an
// unknown option. For decode these are "-h", "--help --chunk 0", "--chunk 0 -h" and "--help
// --bogus"; the first three print the usage with status 0, the last is refused. So neither the
// first bad value nor the first help word may settle the outcome before the remaining words have
// been looked at.
TEST(CliArgs, HelpWinsOverBadValuesButNotOverUnknownOptions)
{
    struct Case {
        const char* name;
        int (*command)(const std::vector<std::string>&);
        std::vector<std::string> badValue;  // a known option with a value it refuses
    };
    // The row for ports has a surplus word in place of an option's value, so help is shown to win
    // over an unexpected argument as well.
    const Case cases[] = {
        {"decode", RunDecode, {"--chunk", "0"}},
        {"send", RunSend, {"--port", "x"}},
        {"monitor", RunMonitor, {"--seconds", "x"}},
        {"ports", RunPorts, {"surplus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The space at the end makes the whole command name count: a longer name that merely
        // begins the same way would not match.
        const std::string usage = std::string("Usage: velmora-cli ") + c.name + " ";
        std::vector<std::string> helpFirst{"--help"};
        helpFirst.insert(helpFirst.end(), c.badValue.begin(), c.badValue.end());
        std::vector<std::string> helpLast = c.badValue;
        helpLast.push_back("-h");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, helpFirst, helpLast}) {
            const Printed help = RunCaptured(c.command, args);
            EXPECT_EQ(help.status, 0) << testing::PrintToString(args);
            // With a start position of 0, rfind can match only at the very beginning, so 0 means
            // the output starts with the usage line; otherwise it returns npos.
            EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
            EXPECT_EQ(help.err, "");
        }
        const Printed unknown = RunCaptured(c.command, {"--help", "--bogus"});
        EXPECT_EQ(unknown.status, EXIT_BAD_ARGUMENTS);
        EXPECT_EQ(unknown.err, Hint(c.name, "unknown option --bogus"));
    }
}

// Checks the two reporting functions directly, without a subcommand. The program's name has to
// appear both before the message and in the line that points to --help.
TEST(CliArgs, ReportBadArgumentsNamesTheProgramTwice)
{
    // Finish gives stderr back before the second capture is made, so that one saves the real
    // stderr and not the first temporary file.
    DescriptorCapture err(STDERR_FILENO);
    const int status = ReportBadArguments("velmora-sim", "unknown option --x");
    EXPECT_EQ(err.Finish(), "velmora-sim: unknown option --x\nTry 'velmora-sim --help'.\n");
    // The plain 2 pins the number a calling script sees; the other tests compare with the constant
    // and would follow it if it changed.
    EXPECT_EQ(status, 2);
    DescriptorCapture bare(STDERR_FILENO);
    // With an empty command name there must be no stray space before the colon or before --help.
    BadArguments("", "which command?");
    EXPECT_EQ(bare.Finish(), "velmora-cli: which command?\nTry 'velmora-cli --help'.\n");
}

}  // namespace
