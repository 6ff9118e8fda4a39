/*
 * Turns a surveyed port into one row of table texts, and its doctor findings into a report.
 */
#include "present/WindowsPortsPresenter.h"

#include "present/PortTexts.h"

namespace {

const char* SourceText(PortSource source)
{
    switch (source) {
    case PortSource::SetupApi:
        return "Plug and Play";
    case PortSource::DosDevice:
        return "device name";
    case PortSource::WineLink:
        return "Wine link";
    }
    // Reached only by a value outside the cases above; its cell stays blank.
    return "";
}

}  // namespace

std::array<std::string, WPORTS_COLUMNS> WindowsPortsHeaders()
{
    // Same order as WindowsPortsColumn and WindowsPortsCells, which must change together.
    return {"COM", "name", "driver", "maker", "product", "serial number", "found as"};
}

std::array<std::string, WPORTS_COLUMNS> WindowsPortsCells(const WindowsPort& port)
{
    std::string name = port.friendlyName;
    if (name.empty())
        name = port.target;
    return {port.name,
            name,
            port.details.driver,
            port.details.manufacturer,
            UsbProductText(port.details),
            port.details.serialNumber,
            SourceText(port.source)};
}

std::string WindowsDoctorText(int number, const std::vector<DoctorFinding>& findings)
{
    // Number 12 gives \\.\COM12, the form Windows needs from COM10 upwards.
    return DoctorText(number, "\\\\.\\COM" + std::to_string(number), findings);
}
