// The Ports window's content on Windows without its widgets: the survey's
// rows as cells (COM, friendly name, driver, maker, product with VID:PID,
// serial number, where it was found), the line under the table, and the
// doctor's text for a port.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "serial/WindowsPorts.h"

enum WindowsPortsColumn { WPORTS_COM, WPORTS_NAME, WPORTS_DRIVER, WPORTS_MAKER, WPORTS_PRODUCT, WPORTS_SERIAL,
                          WPORTS_FOUND, WPORTS_COLUMNS };
std::array<std::string, WPORTS_COLUMNS> WindowsPortsHeaders();
std::array<std::string, WPORTS_COLUMNS> WindowsPortsCells(const WindowsPort& port);
// What an empty table says.
inline constexpr const char* WINDOWS_PORTS_NONE_TEXT = "No COM port found: plug the adapter in.";
// Under the table: how the console reaches a port, and what was read.
inline constexpr const char* WINDOWS_PORTS_NOTE_TEXT =
    "COM<n> is the device \\\\.\\COM<n>. Listed from SetupAPI and the device names, opening none.";

// The doctor's findings for COM<number>, as the Ports window and
// velmora-cli doctor show them.
std::string WindowsDoctorText(int number, const std::vector<DoctorFinding>& findings);
