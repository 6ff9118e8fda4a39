// The Ports window's content without its widgets: the rows of a survey
// (the COM entries that reach something or say why not, the legacy ports
// with a UART, the adapters no COM number reaches), each with its device,
// stable name, details and state; the COM numbers an assignment may take
// and the one offered for a row; the line about the port directory; and
// the texts of an assignment and of the doctor's findings.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "present/PortTexts.h"
#include "serial/PortDoctor.h"
#include "serial/PortSurvey.h"

struct PortsRow {
    int number = 0;         // the COM number; 0 with hasNumber false for an adapter none reaches
    bool hasNumber = false;
    std::string device;     // what it reaches, or the adapter
    std::string stableName; // its by-id name, where it has one
    DeviceDetails details;
    std::string state;      // "ready", or what is wrong
};

struct PortsListing {
    std::vector<PortsRow> rows;
    std::vector<int> free;   // COM numbers an assignment may take (the first)
    std::string directory;   // the line about the port directory
};

PortsListing ListPorts(const PortSurvey& survey);

// The table's columns, and a row's cells in them.
enum PortsColumn { PORTS_COM, PORTS_DEVICE, PORTS_STABLE, PORTS_DRIVER, PORTS_MAKER, PORTS_PRODUCT, PORTS_SERIAL,
                   PORTS_STATE, PORTS_COLUMNS };
std::array<std::string, PORTS_COLUMNS> PortsHeaders();
std::array<std::string, PORTS_COLUMNS> PortsCells(const PortsRow& row);
// What an empty table says, in its device column.
inline constexpr const char* PORTS_NONE_TEXT = "No serial port or adapter found: plug the adapter in.";

// The COM number offered for the selected row (none selected: -1): a
// numbered row its own (to move it to a stable name, for instance), an
// adapter the first free one; none when there is nothing to offer.
std::optional<int> OfferedNumber(const PortsListing& listing, int selectedRow);

// "COM5 -> /dev/serial/by-id/…  (/dev/ttyUSB0)", after an assignment.
std::string AssignedText(int number, const PortAssignment& assignment);
std::string NotAssignedText(int number, const std::string& problem);
inline constexpr const char* PORTS_SELECT_FIRST_TEXT = "Select a device first.";

// Runs the doctor on COM<number> (the entry, the device's permission,
// holders and settings, and the programs that grab new adapters) and
// returns its findings as text.
std::string ExplainPort(int number);

// The same findings as the Ports window says them: one that an assignment
// mends (a missing or dangling entry) points at the window's own Assign
// button, with the number it offers, instead of at a command line.
struct PortExplanation {
    std::string text;
    int assignNumber = 0;  // the COM number to offer beside Assign (0: none)
    bool clean = false;    // nothing found that keeps the port from opening
    std::string device;    // what the port reaches, when known
};
PortExplanation WindowExplanation(int number, const std::string& device, const std::vector<DoctorFinding>& findings);
PortExplanation ExplainPortInWindow(int number);
std::string AssignInWindowFix(int number, bool unplugged);
// Once a port with findings opens or the doctor finds nothing more.
std::string PortFixedText(int number, const std::string& device);
std::string PortOpenText(int number);
