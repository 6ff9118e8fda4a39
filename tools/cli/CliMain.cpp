// velmora-cli: the console's core on the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"

namespace {

// Every command this build has, in the order the usage lists them: the
// usage and the dispatch are both made from this table, so neither can
// leave one out.
struct Command {
    // Compared with the first argument as a whole and by case, so neither "Send" nor an
    // abbreviation finds "send".
    const char* name;
    // Receives the arguments with the command's own name already removed; what it returns becomes
    // the exit status of the program.
    int (*run)(const std::vector<std::string>& args);
    // Printed exactly as it stands, so each entry brings its own indent and must end in a newline,
    // or the next command would run on in the same line.
    const char* usage;  // its lines in the usage
};

// The entries under VELMORA_HAVE_PUBLISH follow the same condition as their declarations in
// CliCommands.h; without it those names end as unknown commands.
const Command kCommands[] = {
    {"decode", RunDecode,
     "  decode [FILE | -] [--chunk N] [--json | --csv]\n"
     "        explain a raw capture of the line offline\n"},
    {"send", RunSend,
     "  send [--port N] [--wait MS] [--json] LETTER [P1 [P2 [P3]]]\n"
     "        send one command and print what comes back\n"},
    {"monitor", RunMonitor,
     "  monitor [--port N] [--seconds S] [--json | --csv] [--capture FILE]\n"
     "        print what the console would show, as it arrives\n"},
    {"record", RunRecord,
     "  record --port N --dir DIR [--rotate hour|day|SIZE] [--seconds S]\n"
     "        record the line to a folder: values, raw capture, read times, metadata\n"},
#ifdef _WIN32
    {"ports", RunPorts,
     "  ports [--details]\n"
     "        the COM ports Windows knows, opening none\n"},
#else
    {"ports", RunPorts,
     "  ports [--all]\n"
     "        which device each COM number reaches; serial devices not mapped yet\n"},
#endif
    {"doctor", RunDoctor,
     "  doctor [--port N]\n"
     "        why a port does not open, and the command that mends it\n"},
#ifdef VELMORA_HAVE_PUBLISH
    {"publish", RunPublish,
     "  publish --port N --broker mqtt://HOST[:PORT] [--instrument NAME] [--allow-commands]\n"
     "        publish the line's values, readings, health and texts to an MQTT broker\n"},
    {"fleet", RunFleet,
     "  fleet --broker mqtt://HOST[:PORT] [--once]\n"
     "        a table of every instrument publishing to the broker, redrawn in place\n"},
#ifdef _WIN32
    {"service", RunService,
     "  service --port N [--record DIR] [--publish mqtt://HOST[:PORT] --instrument NAME]\n"
     "        record, publish and watch the line at once until Ctrl-C\n"},
#else
    {"service", RunService,
     "  service --port N [--record DIR] [--publish mqtt://HOST[:PORT] --instrument NAME]\n"
     "        record, publish and watch the line at once until a signal (for systemd)\n"},
#endif
#endif
};

std::string Usage()
{
    std::string usage =
        "Usage: velmora-cli COMMAND [options]\n"
        "The Velmora console's core without its window.\n"
        "\n"
        "Commands:\n";
    for (const Command& command : kCommands)
        usage += command.usage;
    usage +=
        "\n"
        "  velmora-cli COMMAND --help   more on one command\n"
        "  velmora-cli --version        the version\n"
        "\n"
        "Exit status: 0 on success, 1 when the port does not open, 2 for bad\n"
        "arguments.\n";
    return usage;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's own name is skipped, so a call without any words gives an empty list here.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        // No command is a bad argument; the usage, on stderr, names them all.
        std::fputs(("velmora-cli: which command?\n\n" + Usage()).c_str(), stderr);
        return EXIT_BAD_ARGUMENTS;
    }
    // A copy, not a reference: the erase below moves the next word into args[0], and the name is
    // still needed for the lookup and the error text.
    const std::string command = args[0];
    args.erase(args.begin());
    // Only the first word is looked at here. In "send --help" the first word is "send", so the
    // --help stays in args and is left to that command.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (command == "--version") {
        // The two literals are joined at compile time, so VELMORA_VERSION has to be defined as a
        // quoted string.
        std::puts("velmora-cli " VELMORA_VERSION);
        return 0;
    }
    for (const Command& known : kCommands)
        if (command == known.name)
            return known.run(args);
    // The command name is empty because no subcommand was reached that the message could belong
    // to.
    return BadArguments("", "unknown command '" + command + "'");
}
