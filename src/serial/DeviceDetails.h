// What the system says about the hardware behind a serial port: the driver
// and, for a USB adapter, its maker, product, ids and serial number. Filled
// from sysfs on Linux (PortSurvey.h) and from SetupAPI on Windows
// (WindowsPorts.h).
#pragma once

#include <string>

// Empty fields where the system does not know (pseudo-terminals, Wine's
// links).
struct DeviceDetails {
    std::string driver;        // "ftdi_sio", "cdc_acm", "serial8250"
    std::string vendorId;      // USB "0403"
    std::string productId;     // USB "6001"
    std::string manufacturer;  // USB maker, "FTDI"
    std::string product;       // USB product, "FT232R USB UART"
    std::string serialNumber;  // USB serial number, "A50285BI"
    bool Known() const { return !driver.empty() || !vendorId.empty() || !manufacturer.empty() || !product.empty(); }
};
