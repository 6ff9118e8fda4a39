// What the Ports windows and velmora-cli say about a port on Linux and on
// Windows alike: a USB adapter's product, the doctor's findings.
#pragma once

#include <string>
#include <vector>

#include "serial/DeviceDetails.h"
#include "serial/DoctorFinding.h"

// "FT232R USB UART (0403:6001)": the USB product and its vendor and product ids.
std::string UsbProductText(const DeviceDetails& details);

// The doctor's findings for COM<number> (`device`: what it reaches, when
// known), one problem and its fix after another.
std::string DoctorText(int number, const std::string& device, const std::vector<DoctorFinding>& findings);
