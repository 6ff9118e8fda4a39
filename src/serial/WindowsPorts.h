// The COM ports Windows knows, found without opening any: SetupAPI's Ports
// class and COM port interfaces (friendly name, driver, and for a USB
// adapter its maker, product, VID:PID and serial number), then the COM
// names the system's device namespace has that SetupAPI does not list (a
// port without a Plug and Play device; Wine's dosdevices links). And the
// doctor on Windows: why COM<n> does not open. The parsing of the ids is
// plain text and built everywhere; the survey and the doctor are Win32
// (PortSurveyWin32.cpp, PortDoctorWin32.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "serial/DeviceDetails.h"
#include "serial/DoctorFinding.h"

// Where a port was found.
enum class PortSource {
    SetupApi,    // a Plug and Play device of the Ports class or a COM port interface
    DosDevice,   // a name in the device namespace (QueryDosDevice) alone
    WineLink,    // a link in Wine's dosdevices folder alone
};

struct WindowsPort {
    int number = 0;             // n of COM<n>
    std::string name;           // "COM3"
    std::string friendlyName;   // "USB Serial Port (COM3)"; "" when unknown
    std::string target;         // the device it names ("\Device\VCP0"), or where a Wine link leads
    std::string instanceId;     // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
    DeviceDetails details;      // driver (its service), maker, product, ids, serial
    PortSource source = PortSource::SetupApi;
};

// The ports by number, each once.
std::vector<WindowsPort> SurveyWindowsPorts();

// n for "COM<n>" (1 to 32767, a plain decimal, any case); 0 for anything else.
int ComNumberOf(std::string_view name);

// The USB vendor and product ids of a hardware or instance id:
// "USB\VID_0403&PID_6001&REV_0600", "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000".
// Four hex digits each, upper case; false (both empty) when it has none.
bool UsbIdsOf(std::string_view deviceId, std::string& vendorId, std::string& productId);

// The serial number in a device instance id, where the device gave one:
// "USB\VID_0403&PID_6001\A50285BI" -> "A50285BI"; FTDI's bus,
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000" -> "A50285BI" (the channel
// letter after the serial dropped). "" where Windows made the last part up
// itself ("5&2A3B4C&0&1", with '&') or the id names an interface of a
// composite device ("...&MI_00\..."): its parent holds the serial.
std::string SerialOfInstanceId(std::string_view instanceId);

// The findings for an open of COM<number> that failed with this Win32 error
// code (errorText: the system's text for it), naming the programs the
// Restart Manager says hold it (holders, "name (process 1234)"), where it
// could tell.
std::vector<DoctorFinding> OpenFailureFindings(int number, unsigned long error, const std::string& errorText,
                                               const std::vector<std::string>& holders);

// Why COM<number> does not open, found by opening it as the console does:
// no such port, access denied or held by another program (by name where
// the Restart Manager can tell), the driver refusing 57600 8N1. Empty when
// it opens and takes the settings (which are put back as they were).
std::vector<DoctorFinding> DiagnoseWindowsPort(int number);
