// velmora-cli ports: which device every COM number reaches, and the serial
// devices that no COM number reaches yet with the line that maps one.
// Lists only; opens no device.
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "serial/PortSurvey.h"

namespace {

const char* const kPortsHelp =
    "Usage: velmora-cli ports [--all]\n"
    "       velmora-cli ports --assign N DEVICE\n"
    "Lists the COM numbers that reach a device, without opening any device:\n"
    "the entries COM<n> of the port directory ($VELMORA_PORTS, otherwise\n"
    "~/.velmora/ports) with where their links lead (dangling ones marked), the\n"
    "legacy ports COM<n> = /dev/ttyS<n-1> that have a UART, and the USB and ACM\n"
    "serial devices that no COM number reaches, each with the command that maps\n"
    "it to a free COM number. Under a device, where the system knows them: its\n"
    "driver, and the USB maker, product (vendor:product ID) and serial number.\n"
    "\n"
    "  --all   also list the legacy /dev/ttyS devices without a detected UART\n"
    "  --assign N DEVICE\n"
    "          make COM<N> reach DEVICE (a path, or a name under /dev such as\n"
    "          ttyUSB0): writes the port directory's entry, pointing at the\n"
    "          device's stable /dev/serial/by-id name where it has one\n"
    "\n"
    "Exit status: 0; 1 when --assign could not write the entry (the reason on\n"
    "stderr); 2 for bad arguments.\n";

// One word for a POSIX shell: as it is when that is safe, else in single quotes.
std::string ShellWord(const std::string& word)
{
    // Characters outside this list cause quoting, among them the space, "$" and "~", so the shell
    // takes them literally. An empty word is quoted too: as '' it stays an argument, where
    // unquoted it would vanish from the command.
    const std::string safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-";
    if (!word.empty() && word.find_first_not_of(safe) == std::string::npos)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds
    // an escaped quote and opens the string again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// With directory /srv/ports, device /dev/ttyUSB0 and number 3 this gives "mkdir -p /srv/ports &&
// ln -s /dev/ttyUSB0 /srv/ports/COM3". The directory may not exist yet, hence mkdir -p, and &&
// skips the link when it cannot be made. Each path is quoted as a whole word, the last one
// together with its COM name.
std::string MappingCommand(const std::string& directory, const std::string& device, int number)
{
    return "mkdir -p " + ShellWord(directory) + " && ln -s " + ShellWord(device) + " " +
           ShellWord(directory + "/COM" + std::to_string(number));
}

// "COM3    " : names lined up in a column.
std::string Column(const std::string& name)
{
    // Names of seven or more characters are returned whole, never cut. The callers add a space of
    // their own, so even those stay apart from what follows.
    return name.size() < 7 ? name + std::string(7 - name.size(), ' ') : name;
}

// The entry's name and where it leads are the file system's: shown as
// PrintableAscii, like the devices' own strings.
std::string EntryLine(const PortEntry& entry)
{
    std::string line = "  " + Column(PrintableAscii(entry.name)) + " ";
    // An entry whose name cannot be used gets only this reason. Where it leads and any other
    // problem are left out.
    if (!entry.usable)
        return line + "ignored: the console looks for COM<n>, n in plain decimal from -32768 to 32767";
    // Remarks are collected first because there may be none, one or two of them, and they share a
    // single pair of brackets.
    std::vector<std::string> notes;
    if (entry.isLink) {
        line += "-> " + PrintableAscii(entry.linkText);
        // A link through a by-id name shows the name and then the device in brackets. A link
        // straight to /dev/ttyUSB0 resolves to the same text and is shown once.
        if (!entry.resolved.empty() && entry.resolved != entry.linkText)
            notes.push_back(PrintableAscii(entry.resolved));
    } else {
        line += "not a link";
        // Said only when no problem was found; otherwise the problem takes its place in the
        // brackets.
        if (entry.problem.empty())
            notes.push_back("a character device itself");
    }
    if (!entry.problem.empty())
        notes.push_back(entry.problem);
    // The first remark opens the bracket and later ones follow a semicolon, as in "
    // (/dev/ttyUSB0; problem)". The return below closes the bracket only if one was opened.
    for (std::size_t i = 0; i < notes.size(); ++i)
        line += (i == 0 ? "  (" : "; ") + notes[i];
    return notes.empty() ? line : line + ")";
}

// Gives, for example, "  COM1    /dev/ttyS0  (UART detected; hidden by the entry COM1)". The
// bracket is opened here and closed at the return, so the remark about hiding can be added inside
// it.
std::string LegacyLine(const LegacyPort& port)
{
    std::string line = "  " + Column("COM" + std::to_string(port.number)) + " " + port.device + "  (";
    switch (port.uart) {
    case UartPresence::Detected:
        line += "UART detected";
        break;
    case UartPresence::None:
        line += "no UART detected";
        break;
    case UartPresence::Unknown:
        line += "not known whether a UART is there";
        break;
    }
    if (port.hidden)
        line += "; hidden by the entry COM" + std::to_string(port.number);
    return line + ")";
}

void PrintLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
}

// The driver and the USB maker, product and serial number, where known.
void PrintDetails(const DeviceDetails& details)
{
    const std::string text = DetailsText(details);
    // Unknown details leave no blank line in the list.
    if (!text.empty())
        PrintLine("    " + text);
}

// All the argument checks come before AssignPort, so a bad command line changes nothing in the
// port directory. Exactly one word, the device, may stand beside the options.
int Assign(ParsedArgs& parsed)
{
    int number = 0;
    std::string error;
    if (!ReadPortOption(parsed, "--assign", number, error))
        return BadArguments("ports", error);
    if (parsed.positional.empty())
        return BadArguments("ports", "--assign N DEVICE: which device?");
    if (!NoSurplusWords(parsed, 1, error))
        return BadArguments("ports", error);
    if (parsed.Has("--all"))
        return BadArguments("ports", "--assign goes alone");
    PortAssignment assignment;
    if (!AssignPort(number, parsed.positional[0], assignment, error)) {
        // A failure here is reported with status 1, apart from the 2 for bad arguments, since the
        // command line itself was well formed.
        std::fprintf(stderr, "velmora-cli ports: %s\n", error.c_str());
        return 1;
    }
    std::string line = "COM" + std::to_string(number) + " -> " + PrintableAscii(assignment.target);
    // The device is added in brackets only when the entry points at it under another name, such as
    // a by-id link.
    if (assignment.device != assignment.target)
        line += "  (" + PrintableAscii(assignment.device) + ")";
    PrintLine(line);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int RunPorts(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--all", false}, {"--assign", true}, {"--help", false}}, parsed, error))
        return BadArguments("ports", error);
    if (parsed.Has("--help")) {
        std::fputs(kPortsHelp, stdout);
        return 0;
    }
    // This must come before the check for surplus words below: DEVICE is such a word, and the
    // listing accepts none.
    if (parsed.values.count("--assign"))
        return Assign(parsed);
    if (!NoSurplusWords(parsed, 0, error))
        return BadArguments("ports", error);
    const bool all = parsed.Has("--all");

    // Everything printed below comes from this one survey, so the sections agree with each other
    // even if a device is plugged in meanwhile.
    const PortSurvey survey = SurveyPorts();

    if (survey.directory.empty()) {
        PrintLine("Port directory: none (neither VELMORA_PORTS nor a home directory is known)");
    } else if (!survey.directoryExists) {
        // A missing directory is no error. The commands suggested further down create it.
        PrintLine("Port directory: " + survey.directory + " (does not exist yet)");
    } else {
        PrintLine("Port directory: " + survey.directory);
        if (survey.entries.empty())
            PrintLine("  no COM entries");
        for (const PortEntry& entry : survey.entries) {
            PrintLine(EntryLine(entry));
            PrintDetails(entry.details);
        }
    }

    PrintLine("Legacy ports (COM<n> is /dev/ttyS<n-1> unless the port directory has COM<n>):");
    std::size_t notShown = 0;
    for (const LegacyPort& port : survey.legacy) {
        // Only ports known to have no UART are held back and counted. Those where it could not be
        // determined are listed even without --all.
        if (port.uart == UartPresence::None && !all)
            ++notShown;
        else {
            PrintLine(LegacyLine(port));
            PrintDetails(port.details);
        }
    }
    // This tests the survey and not what was printed: when ports exist but all were held back, the
    // count below speaks for them instead.
    if (survey.legacy.empty())
        PrintLine("  none");
    if (notShown > 0)
        PrintLine("  " + std::to_string(notShown) + " more without a detected UART (--all lists them)");

    PrintLine("Serial devices no COM number reaches:");
    // At least one number is asked for, because the example command needs one even when there is
    // no device to map.
    const std::vector<int> free = FreePortNumbers(survey, survey.unreached.empty() ? 1 : survey.unreached.size());
    if (survey.unreached.empty()) {
        PrintLine("  none found");
        if (!survey.directory.empty() && !free.empty())
            PrintLine("  to map one once it is plugged in, for example: " +
                      MappingCommand(survey.directory, "/dev/ttyUSB0", free[0]));
    }
    for (std::size_t i = 0; i < survey.unreached.size(); ++i) {
        const SerialDevice& device = survey.unreached[i];
        std::string line = "  " + device.device;
        // Every by-id name is shown, but the mapping command uses only the first.
        for (const std::string& name : device.byId)
            line += "  (" + name + ")";
        PrintLine(line);
        PrintDetails(device.details);
        // The stable by-id name keeps the mapping when the adapter is plugged
        // into another socket and gets another ttyUSB number.
        const std::string target = device.byId.empty() ? device.device : device.byId.front();
        if (survey.directory.empty())
            PrintLine("    set VELMORA_PORTS to a directory to map it");
        else if (i < free.size())
            PrintLine("    " + MappingCommand(survey.directory, target, free[i]));
    }
    std::fflush(stdout);
    return 0;
}
