// What the COM numbers reach and which serial devices none reaches, found
// without opening any device: opening a port can reset its line settings or
// take bytes meant for the program that uses it. Only stat, lstat, readlink
// and directory listings touch /dev; whether a legacy port has a UART behind
// it is read from sysfs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "serial/DeviceDetails.h"
#include "serial/PrintableAscii.h"

// The details of the device path reaches. The tty name sysfs knows is taken
// from the links on the way (a by-id name, then ttyUSB0, then what that
// leads to), nearest the end first. The texts are the device's own, made
// PrintableAscii.
DeviceDetails DetailsOf(const std::string& path);
// "ftdi_sio; FTDI FT232R USB UART (0403:6001), serial A50285BI"; "" when nothing is known.
std::string DetailsText(const DeviceDetails& details);

// One entry of the port directory whose name starts with "COM".
struct PortEntry {
    std::string name;          // "COM3"
    bool usable = false;       // a name the console forms: "COM" + a plain decimal in int16 range
    int number = 0;            // when usable
    bool isLink = false;
    std::string linkText;      // what the link says, when it is one
    std::string resolved;      // the canonical path it reaches; "" when nothing
    std::string problem;       // "" when it reaches a character device; otherwise why not
    DeviceDetails details;     // of what it reaches
};

enum class UartPresence { Detected, None, Unknown };

// /dev/ttyS<n-1>, which COM<n> reaches unless the port directory has COM<n>.
struct LegacyPort {
    int number = 0;            // n
    std::string device;        // "/dev/ttyS<n-1>"
    UartPresence uart = UartPresence::Unknown;
    bool hidden = false;       // the port directory has COM<n>
    DeviceDetails details;
};

// A USB or ACM serial device (or one listed under /dev/serial/by-id).
struct SerialDevice {
    std::string device;            // "/dev/ttyUSB0"
    std::vector<std::string> byId;  // its stable names under /dev/serial/by-id
    DeviceDetails details;
};

struct PortSurvey {
    std::string directory;         // PortDirectory(); "" when there is none
    bool directoryExists = false;
    std::vector<PortEntry> entries;          // usable ones by number, then the others by name
    std::vector<LegacyPort> legacy;          // by number
    std::vector<SerialDevice> unreached;     // devices no COM number reaches
};

PortSurvey SurveyPorts();

// The smallest `count` COM numbers from 1 up that a new entry can take: no
// entry of that name yet, and no legacy port with a UART (or perhaps one)
// that the entry would hide.
std::vector<int> FreePortNumbers(const PortSurvey& survey, std::size_t count);

// The stable name of a device under /dev/serial/by-id (the first by name),
// or "" when it has none.
std::string StableNameOf(const std::string& device);

struct PortAssignment {
    std::string entry;   // the port directory's COM<n>
    std::string target;  // what it now leads to: the by-id name where there is one
    std::string device;  // the device node behind it
};

// Makes COM<number> of the port directory lead to device (a path, or a name
// under /dev), through its stable by-id name where it has one. The port
// directory is made when missing; an entry that is a link is replaced, any
// other file is left and refused. Nothing is opened.
bool AssignPort(int number, const std::string& device, PortAssignment& assignment, std::string& error);
