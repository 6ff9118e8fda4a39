// velmora-cli: the console's core on the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"

namespace {

const char* const kHelp =
    "Usage: velmora-cli COMMAND [options]\n"
    "The Velmora console's core without its window.\n"
    "\n"
    "Commands:\n"
    "  decode [FILE | -] [--chunk N] [--json | --csv]\n"
    "        explain a raw capture of the line offline\n"
    "  send [--port N] [--wait MS] [--json] LETTER [P1 [P2 [P3]]]\n"
    "        send one command and print what comes back\n"
    "  monitor [--port N] [--seconds S] [--json | --csv] [--capture FILE]\n"
    "        print what the console would show, as it arrives\n"
    "  record --port N --dir DIR [--rotate hour|day|SIZE] [--seconds S]\n"
    "        record the line to a folder: values, raw capture, read times, metadata\n"
    "  ports [--all]\n"
    "        which device each COM number reaches; serial devices not mapped yet\n"
    "  doctor [--port N]\n"
    "        why a port does not open, and the command that mends it\n"
#ifdef VELMORA_HAVE_PUBLISH
    "  publish --port N --broker mqtt://HOST[:PORT] [--instrument NAME] [--allow-commands]\n"
    "        publish the line's values, readings, health and texts to an MQTT broker\n"
    "  fleet --broker mqtt://HOST[:PORT] [--once]\n"
    "        a table of every instrument publishing to the broker, redrawn in place\n"
#endif
    "\n"
    "  velmora-cli COMMAND --help   more on one command\n"
    "  velmora-cli --version        the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the port does not open, 2 for bad\n"
    "arguments.\n";

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return BadArguments("", "which command? (decode, send, monitor or ports)");
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::puts("velmora-cli " VELMORA_VERSION);
        return 0;
    }
    if (command == "decode")
        return RunDecode(args);
    if (command == "send")
        return RunSend(args);
    if (command == "monitor")
        return RunMonitor(args);
    if (command == "ports")
        return RunPorts(args);
    if (command == "doctor")
        return RunDoctor(args);
    if (command == "record")
        return RunRecord(args);
#ifdef VELMORA_HAVE_PUBLISH
    if (command == "publish")
        return RunPublish(args);
    if (command == "fleet")
        return RunFleet(args);
#endif
    return BadArguments("", "unknown command '" + command + "'");
}
