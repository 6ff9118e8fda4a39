// velmora-cli on Windows: the COM ports Windows knows, and the command that
// rests on Linux devices (doctor), named as not available here.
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

namespace {

// The console's texts end their lines in "\r\n" already, and decode's output
// must be byte for byte the Linux one; decode reads captures from stdin too.
// The standard streams pass bytes untranslated, before main touches them.
const bool g_binaryOutput = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

const char* const kPortsHelp =
    "Usage: velmora-cli ports\n"
    "Lists the COM ports Windows knows (its serial device map), without opening\n"
    "any: the COM number is the device on Windows.\n"
    "\n"
    "Exit status: 0, or 2 for bad arguments.\n";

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
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        char valueName[256];
        DWORD nameLength = sizeof valueName;
        BYTE data[256];
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type, data, &dataLength);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataLength] = 0;
        KnownPort port;
        port.name = reinterpret_cast<const char*>(data);
        while (!port.name.empty() && port.name.back() == '\0')
            port.name.pop_back();
        port.driver.assign(valueName, nameLength);
        if (port.name.size() > 3 && port.name.compare(0, 3, "COM") == 0)
            port.number = std::atoi(port.name.c_str() + 3);
        ports.push_back(port);
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(),
              [](const KnownPort& a, const KnownPort& b) { return a.number < b.number; });
    return ports;
}

int NotOnWindows(const char* command)
{
    std::fprintf(stderr,
                 "velmora-cli %s: not available on Windows (it works on Linux devices)\n",
                 command);
    return 1;
}

}  // namespace

int RunPorts(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--help", false}}, parsed, error, OtherWords::Refused))
        return BadArguments("ports", error);
    if (parsed.Has("--help")) {
        std::fputs(kPortsHelp, stdout);
        return 0;
    }
    const std::vector<KnownPort> ports = SerialDeviceMap();
    if (ports.empty()) {
        std::puts("No COM ports known to Windows.");
        return 0;
    }
    std::puts("COM ports known to Windows:");
    for (const KnownPort& port : ports)
        std::printf("  %-7s %s\n", port.name.c_str(), port.driver.c_str());
    return 0;
}

int RunDoctor(const std::vector<std::string>&)
{
    return NotOnWindows("doctor");
}
