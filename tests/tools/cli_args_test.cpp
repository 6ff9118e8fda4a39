// The option tables of velmora-cli's subcommands, through the subcommands
// themselves: every kind of bad word ends with exit status 2 and the text the
// program prints, before any port is touched; --help prints the usage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "tools/CapturedOutput.h"

namespace {

using velmoratest::DescriptorCapture;

struct Printed {
    int status = -1;
    std::string out;
    std::string err;
};

Printed RunCaptured(int (*command)(const std::vector<std::string>&), const std::vector<std::string>& args)
{
    DescriptorCapture out(STDOUT_FILENO);
    DescriptorCapture err(STDERR_FILENO);
    Printed printed;
    printed.status = command(args);
    printed.err = err.Finish();
    printed.out = out.Finish();
    return printed;
}

std::string Hint(const std::string& command, const std::string& message)
{
    return "velmora-cli " + command + ": " + message + "\nTry 'velmora-cli " + command + " --help'.\n";
}

TEST(CliArgs, BadWordsOfEverySubcommand)
{
    using Command = int (*)(const std::vector<std::string>&);
    struct Case {
        const char* name;
        Command command;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        // decode
        {"decode", RunDecode, {"--bogus"}, "unknown option --bogus"},
        {"decode", RunDecode, {"--json=1"}, "option --json takes no value"},
        {"decode", RunDecode, {"--chunk"}, "option --chunk needs a value"},
        {"decode", RunDecode, {"--chunk", "0"}, "--chunk must be a number from 1 to 8, not '0'"},
        {"decode", RunDecode, {"--chunk=9"}, "--chunk must be a number from 1 to 8, not '9'"},
        {"decode", RunDecode, {"--chunk", "x"}, "--chunk must be a number from 1 to 8, not 'x'"},
        {"decode", RunDecode, {"a", "b"}, "only one capture file, please"},
        // send
        {"send", RunSend, {}, "which command letter?"},
        {"send", RunSend, {"--port"}, "option --port needs a value"},
        {"send", RunSend, {"--port", "x", "H"}, "--port must be a port number, not 'x'"},
        {"send", RunSend, {"--port", "32768", "H"}, "--port must be a port number, not '32768'"},
        {"send", RunSend, {"--wait", "-1", "H"}, "--wait must be milliseconds, not '-1'"},
        {"send", RunSend, {"HH"}, "the command letter must be one character, not 'HH'"},
        {"send", RunSend, {"H", "1", "2", "3", "4"}, "at most three parameters"},
        {"send", RunSend, {"H", "x"}, "parameter 'x' is not a number"},
        {"send", RunSend, {"H", "2147483648"}, "parameter '2147483648' is not a number"},
        {"send", RunSend, {"--csv", "H"}, "unknown option --csv"},
        // monitor
        {"monitor", RunMonitor, {"x"}, "unexpected argument 'x'"},
        {"monitor", RunMonitor, {"--port", "x"}, "--port must be a port number, not 'x'"},
        {"monitor", RunMonitor, {"--seconds", "-1"}, "--seconds must be a number of seconds, not '-1'"},
        {"monitor", RunMonitor, {"--seconds", "inf"}, "--seconds must be a number of seconds, not 'inf'"},
        {"monitor", RunMonitor, {"--csv", "--json"}, "--csv and --json exclude each other"},
        {"monitor", RunMonitor, {"--capture"}, "option --capture needs a value"},
        // ports
        {"ports", RunPorts, {"x"}, "unexpected argument 'x'"},
        {"ports", RunPorts, {"--all=1"}, "option --all takes no value"},
        {"ports", RunPorts, {"--port", "9"}, "unknown option --port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(c.args));
        const Printed printed = RunCaptured(c.command, c.args);
        EXPECT_EQ(printed.status, EXIT_BAD_ARGUMENTS);
        EXPECT_EQ(printed.err, Hint(c.name, c.message));
        EXPECT_EQ(printed.out, "");
    }
}

TEST(CliArgs, ACaptureThatCannotBeCreatedIsABadArgument)
{
    const Printed printed = RunCaptured(RunMonitor, {"--capture", "/dev/null/capture.bin"});
    EXPECT_EQ(printed.status, EXIT_BAD_ARGUMENTS);
    EXPECT_EQ(printed.err, "velmora-cli monitor: cannot create /dev/null/capture.bin: Not a directory\n");
}

TEST(CliArgs, HelpWinsOverBadValuesButNotOverUnknownOptions)
{
    struct Case {
        const char* name;
        int (*command)(const std::vector<std::string>&);
        std::vector<std::string> badValue;  // a known option with a value it refuses
    };
    const Case cases[] = {
        {"decode", RunDecode, {"--chunk", "0"}},
        {"send", RunSend, {"--port", "x"}},
        {"monitor", RunMonitor, {"--seconds", "x"}},
        {"ports", RunPorts, {"surplus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string usage = std::string("Usage: velmora-cli ") + c.name + " ";
        std::vector<std::string> helpFirst{"--help"};
        helpFirst.insert(helpFirst.end(), c.badValue.begin(), c.badValue.end());
        std::vector<std::string> helpLast = c.badValue;
        helpLast.push_back("-h");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, helpFirst, helpLast}) {
            const Printed help = RunCaptured(c.command, args);
            EXPECT_EQ(help.status, 0) << testing::PrintToString(args);
            EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
            EXPECT_EQ(help.err, "");
        }
        const Printed unknown = RunCaptured(c.command, {"--help", "--bogus"});
        EXPECT_EQ(unknown.status, EXIT_BAD_ARGUMENTS);
        EXPECT_EQ(unknown.err, Hint(c.name, "unknown option --bogus"));
    }
}

TEST(CliArgs, ReportBadArgumentsNamesTheProgramTwice)
{
    DescriptorCapture err(STDERR_FILENO);
    const int status = ReportBadArguments("velmora-sim", "unknown option --x");
    EXPECT_EQ(err.Finish(), "velmora-sim: unknown option --x\nTry 'velmora-sim --help'.\n");
    EXPECT_EQ(status, 2);
    DescriptorCapture bare(STDERR_FILENO);
    BadArguments("", "which command?");
    EXPECT_EQ(bare.Finish(), "velmora-cli: which command?\nTry 'velmora-cli --help'.\n");
}

}  // namespace
