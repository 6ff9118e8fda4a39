// velmora-cli on Windows: the COM ports Windows knows (its serial device map,
// or with --details the survey the Ports window shows), and the doctor.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "present/WindowsPortsPresenter.h"
#include "serial/WindowsPorts.h"

namespace {

// The console's texts end their lines in "\r\n" already, and decode's output
// must be byte for byte the Linux one; decode reads captures from stdin too.
// The standard streams pass bytes untranslated, before main touches them.
const bool g_binaryOutput = [] {
    // In text mode the C runtime would write "\r\n" as "\r\r\n", and on stdin it would drop
    // carriage returns and take a 0x1A byte as the end, cutting a binary capture short.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

const char* const kPortsHelp =
    "Usage: velmora-cli ports [--details]\n"
    "Lists the COM ports Windows knows (its serial device map), without opening\n"
    "any: the COM number is the device on Windows.\n"
    "\n"
    "  --details  every COM port SetupAPI and the device names know, with its\n"
    "             name, driver and a USB adapter's maker, product, VID:PID and\n"
    "             serial number (what the window's Ports... lists)\n"
    "\n"
    "Exit status: 0, or 2 for bad arguments.\n";

const char* const kDoctorHelp =
    "Usage: velmora-cli doctor [--port N]\n"
    "Checks COM<N>, or every COM port Windows knows, for what keeps the console\n"
    "from opening it: no such port, access denied or held by another program\n"
    "(by name where Windows can tell), the driver refusing 57600 8N1. The port\n"
    "is opened as the console opens it, and its settings are put back.\n"
    "Each finding comes with the step that fixes it.\n"
    "\n"
    "  --port N   check COM<N> alone\n"
    "\n"
    "Exit status: 0 when all is well, 1 when something is wrong, 2 for bad\n"
    "arguments.\n";

// One entry of the serial device map. A number of 0 means the name was not "COM" followed by
// digits; such an entry is still listed, by its name.
struct KnownPort {
    int number = 0;
    std::string name;    // "COM12"
    std::string driver;  // the device the driver registered, "\Device\Serial0"
};

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port, the driver's device
// as its name and "COM<n>" as its data.
std::vector<KnownPort> SerialDeviceMap()
{
    std::vector<KnownPort> ports;
    HKEY key = nullptr;
    // A key that is missing or cannot be opened gives an empty list, which the caller reports as
    // no ports.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        char valueName[256];
        // Both lengths are in and out: the call takes the buffer size and leaves the length found,
        // so they are set afresh for every value. Otherwise a short name would shrink the room for
        // the next one.
        DWORD nameLength = sizeof valueName;
        BYTE data[256];
        // One byte is held back for the terminator added below: at most 255 bytes arrive, so
        // data[255] is the last place it can go.
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type, data, &dataLength);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // A value that is not a string, or too long for the buffers, is passed over and the next
        // index is still read.
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Registry strings may be stored without their terminating zero, and the conversion to a
        // string below needs one.
        data[dataLength] = 0;
        KnownPort port;
        port.name = reinterpret_cast<const char*>(data);
        while (!port.name.empty() && port.name.back() == '\0')
            port.name.pop_back();
        // On return nameLength leaves out the terminator, so it is the exact length of the device
        // name.
        port.driver.assign(valueName, nameLength);
        // "COM12" gives 12; a bare "COM" or a name of another form keeps 0.
        if (port.name.size() > 3 && port.name.compare(0, 3, "COM") == 0)
            port.number = std::atoi(port.name.c_str() + 3);
        ports.push_back(port);
    }
    RegCloseKey(key);
    // By number, so that COM2 comes before COM10, which an order by text would reverse. Entries
    // with number 0 come first.
    std::sort(ports.begin(), ports.end(),
              [](const KnownPort& a, const KnownPort& b) { return a.number < b.number; });
    return ports;
}

void PrintDetails(const std::vector<WindowsPort>& ports)
{
    if (ports.empty()) {
        std::printf("%s\n", WINDOWS_PORTS_NONE_TEXT);
        return;
    }
    const auto headers = WindowsPortsHeaders();
    for (const WindowsPort& port : ports) {
        const auto cells = WindowsPortsCells(port);
        std::printf("%s\n", cells[WPORTS_COM].c_str());
        // The COM cell is already printed as the heading, so the loop starts at 1 and relies on
        // WPORTS_COM being column 0. Empty cells print no line.
        for (int column = 1; column < WPORTS_COLUMNS; ++column)
            if (!cells[static_cast<std::size_t>(column)].empty())
                std::printf("  %-14s %s\n", (headers[static_cast<std::size_t>(column)] + ":").c_str(),
                            cells[static_cast<std::size_t>(column)].c_str());
    }
}

// As the Linux doctor prints: the subject, then each problem and its fix.
void PrintFindings(int number, const std::vector<DoctorFinding>& findings)
{
    if (findings.empty()) {
        std::printf("COM%d: all well\n", number);
        return;
    }
    std::printf("COM%d:\n", number);
    for (const DoctorFinding& finding : findings)
        std::printf("  %s\n    fix: %s\n", finding.problem.c_str(), finding.fix.c_str());
}

}  // namespace

int RunPorts(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--details", false}, {"--help", false}}, parsed, error, OtherWords::Refused))
        return BadArguments("ports", error);
    if (parsed.Has("--help")) {
        std::fputs(kPortsHelp, stdout);
        return 0;
    }
    if (parsed.Has("--details")) {
        PrintDetails(SurveyWindowsPorts());
        return 0;
    }
    const std::vector<KnownPort> ports = SerialDeviceMap();
    if (ports.empty()) {
        // Finding no ports is a valid answer here and exits 0, while the doctor counts it as a
        // problem and exits 1.
        std::puts("No COM ports known to Windows.");
        return 0;
    }
    std::puts("COM ports known to Windows:");
    for (const KnownPort& port : ports)
        std::printf("  %-7s %s\n", port.name.c_str(), port.driver.c_str());
    return 0;
}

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
    const bool one = parsed.values.count("--port") != 0;
    // Called without --port too, so a missing option has to pass as success; number then stays
    // unused and the survey below supplies the ports.
    if (!ReadPortOption(parsed, "--port", number, error))
        return BadArguments("doctor", error);

    bool wrong = false;
    std::vector<int> numbers;
    if (one) {
        numbers.push_back(number);
    } else {
        for (const WindowsPort& port : SurveyWindowsPorts())
            numbers.push_back(port.number);
        if (numbers.empty()) {
            std::printf("No COM port found\n  fix: plug the adapter in (Device Manager shows whether Windows saw "
                        "it), then velmora-cli ports --details\n");
            return 1;
        }
    }
    for (const int n : numbers) {
        const std::vector<DoctorFinding> findings = DiagnoseWindowsPort(n);
        PrintFindings(n, findings);
        // One port with findings settles the exit status, yet the rest are still checked: COM3
        // well and COM5 with one finding gives 1, whichever comes first.
        wrong = wrong || !findings.empty();
    }
    return wrong ? 1 : 0;
}
