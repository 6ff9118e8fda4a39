// velmora-cli doctor: why a COM port does not open, and what mends it.
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "serial/PortDoctor.h"
#include "serial/PortSurvey.h"

namespace {

const char* const kDoctorHelp =
    "Usage: velmora-cli doctor [--port N]\n"
    "Checks COM<N>, or every serial device present, for what keeps the console\n"
    "from opening it: the port directory's entry and where it leads (missing,\n"
    "dangling, not a character device); permission to open the device (which\n"
    "group grants it, whether you are in it); another program holding it;\n"
    "ModemManager or brltty running; whether the driver takes 57600 8N1.\n"
    "Each finding comes with the command or step that fixes it.\n"
    "\n"
    "  --port N   check COM<N> alone\n"
    "\n"
    "Exit status: 0 when all is well, 1 when something is wrong, 2 for bad\n"
    "arguments.\n";

// Lists each problem with its fix, indented under the subject. An empty subject gives neither
// heading nor indent and is meant for findings about the whole machine; call it so with at least
// one finding, or the line would read ": all well".
void Print(const std::string& subject, const std::vector<DoctorFinding>& findings)
{
    if (findings.empty()) {
        std::printf("%s: all well\n", subject.c_str());
        return;
    }
    if (!subject.empty())
        std::printf("%s:\n", subject.c_str());
    const char* indent = subject.empty() ? "" : "  ";
    for (const DoctorFinding& finding : findings)
        std::printf("%s%s\n%s  fix: %s\n", indent, finding.problem.c_str(), indent, finding.fix.c_str());
}

}  // namespace

int RunDoctor(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--port", true}, {"--help", false}}, parsed, error))
        return BadArguments("doctor", error);
    if (parsed.Has("--help")) {
        std::fputs(kDoctorHelp, stdout);
        return 0;
    }
    if (!NoSurplusWords(parsed, 0, error))
        return BadArguments("doctor", error);
    int number = 0;
    // Tells whether number was really given, as ReadPortOption also succeeds without the option
    // and then leaves the 0.
    const bool one = parsed.values.count("--port") != 0;
    if (!ReadPortOption(parsed, "--port", number, error))
        return BadArguments("doctor", error);

    // Taken once, so every port and device is judged against the same identity.
    const Identity identity = CurrentIdentity();
    bool wrong = false;
    // The heading is "COM3" when DiagnosePort leaves device empty, and otherwise of the form "COM3
    // (/dev/ttyUSB0)". wrong is raised and not lowered again, so a sound port after a faulty one
    // does not hide the finding from the exit status.
    const auto port = [&](int n) {
        std::string device;
        const std::vector<DoctorFinding> findings = DiagnosePort(n, identity, device);
        Print("COM" + std::to_string(n) + (device.empty() ? "" : " (" + device + ")"), findings);
        wrong = wrong || !findings.empty();
    };

    // A port that was named is diagnosed without the survey, even if the survey would have passed
    // over it.
    if (one) {
        port(number);
    } else {
        const PortSurvey survey = SurveyPorts();
        // Counts what was examined, sound or not: 0 means that there was nothing to examine, which
        // is reported as a problem and not as all well.
        int checked = 0;
        for (const PortEntry& entry : survey.entries)
            if (entry.usable) {
                port(entry.number);
                ++checked;
            }
        for (const LegacyPort& legacy : survey.legacy)
            if (!legacy.hidden && legacy.uart == UartPresence::Detected) {
                port(legacy.number);
                ++checked;
            }
        // With no COM number to go by, the device itself is diagnosed; the lambda does not fit, so
        // wrong and checked are kept up here.
        for (const SerialDevice& device : survey.unreached) {
            const std::vector<DoctorFinding> findings = DiagnoseDevice(device.device, identity);
            Print(device.device + " (no COM number reaches it)", findings);
            wrong = wrong || !findings.empty();
            ++checked;
        }
        if (checked == 0) {
            Print("", {{"No serial device found: no COM entry in " + survey.directory +
                            ", no USB or ACM serial device, no legacy port with a UART",
                        "plug the adapter in (dmesg shows whether the system saw it), then velmora-cli ports"}});
            wrong = true;
        }
    }

    std::vector<DoctorFinding> grabbers;
    // Concerns the machine and not one port, so it runs once after the ports, with --port as well,
    // and prints nothing when it finds nothing.
    CheckGrabbers(grabbers);
    if (!grabbers.empty()) {
        Print("", grabbers);
        wrong = true;
    }
    return wrong ? 1 : 0;
}
