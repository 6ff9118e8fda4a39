// The Windows Ports window's rows without Windows: the ids SetupAPI gives
// (hardware and instance ids) read into VID:PID and serial number, COM
// names read into numbers, a port's cells and the doctor's text. Built on
// Linux and under Wine alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/WindowsPortsPresenter.h"
#include "serial/WindowsPorts.h"

namespace {

TEST(WindowsPortIds, ComNamesAreReadIntoTheirNumbers)
{
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"COM1", 1},       {"COM12", 12},   {"com7", 7},     {"COM32767", 32767},
        {"COM32768", 0},   {"COM0", 0},     {"COM012", 0},   {"COM", 0},
        {"COM1a", 0},      {"LPT1", 0},     {"COM-1", 0},    {"COM 3", 0},
        {"COM123456789", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComNumberOf(c.name), c.number) << c.name;
}

TEST(WindowsPortIds, UsbIdsOfHardwareAndInstanceIds)
{
    const struct {
        const char* id;
        const char* vendor;
        const char* product;
    } cases[] = {
        {"USB\\VID_0403&PID_6001&REV_0600", "0403", "6001"},
        {"USB\\VID_0403&PID_6001\\A50285BI", "0403", "6001"},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "0403", "6001"},
        {"usb\\vid_10c4&pid_ea60&rev_0100", "10C4", "EA60"},
        {"USB\\VID_2341&PID_0043&MI_00\\6&1A2B3C4D&0&0000", "2341", "0043"},
        // No USB ids, or ids that are not four hex digits after a separator.
        {"ACPI\\PNP0501\\1", "", ""},
        {"ROOT\\PORTS\\0000", "", ""},
        {"USB\\VID_04&PID_6001", "", ""},
        {"USB\\VID_04031&PID_6001", "", ""},
        {"USB\\VID_GGGG&PID_6001", "", ""},
        {"USB\\XVID_0403&PID_6001", "", ""},
        {"USB\\VID_0403", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string vendor = "stale";
        std::string product = "stale";
        EXPECT_EQ(UsbIdsOf(c.id, vendor, product), *c.vendor != '\0') << c.id;
        EXPECT_EQ(vendor, c.vendor) << c.id;
        EXPECT_EQ(product, c.product) << c.id;
    }
}

TEST(WindowsPortIds, SerialNumbersOfInstanceIds)
{
    const struct {
        const char* id;
        const char* serial;
    } cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
        {"USB\\VID_2341&PID_0043\\75833353035351B0C1D1", "75833353035351B0C1D1"},
        // FTDI's own bus: the serial with the channel letter after it.
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "A50285BI"},
        {"FTDIBUS\\VID_0403+PID_6010+FT4ABCDEB\\0000", "FT4ABCDE"},
        {"ftdibus\\VID_0403+PID_6001+A50285BIA\\0000", "A50285BI"},
        {"FTDIBUS\\VID_0403+PID_6001\\0000", ""},
        {"FTDIBUS\\VID_0403+PID_6001+\\0000", ""},
        // Made up by Windows (no serial on the device), or an interface of a
        // composite device: no serial number here.
        {"USB\\VID_10C4&PID_EA60\\5&2A3B4C5D&0&1", ""},
        {"USB\\VID_2341&PID_0043&MI_00\\6&1A2B3C4D&0&0000", ""},
        {"ACPI\\PNP0501\\1", "1"},
        {"ROOT\\PORTS\\0000", "0000"},
        {"USB\\VID_0403&PID_6001\\", ""},
        {"USB", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialOfInstanceId(c.id), c.serial) << c.id;
}

TEST(WindowsPortsPresenter, ARowShowsNameDriverUsbDetailsAndWhereItWasFound)
{
    WindowsPort adapter;
    adapter.number = 5;
    adapter.name = "COM5";
    adapter.friendlyName = "USB Serial Port (COM5)";
    adapter.target = "\\Device\\VCP0";
    adapter.details = {"FTDIBUS", "0403", "6001", "FTDI", "USB Serial Port", "A50285BI"};
    const auto cells = WindowsPortsCells(adapter);
    EXPECT_EQ(cells[WPORTS_COM], "COM5");
    EXPECT_EQ(cells[WPORTS_NAME], "USB Serial Port (COM5)");
    EXPECT_EQ(cells[WPORTS_DRIVER], "FTDIBUS");
    EXPECT_EQ(cells[WPORTS_MAKER], "FTDI");
    EXPECT_EQ(cells[WPORTS_PRODUCT], "USB Serial Port (0403:6001)");
    EXPECT_EQ(cells[WPORTS_SERIAL], "A50285BI");
    EXPECT_EQ(cells[WPORTS_FOUND], "Plug and Play");
    EXPECT_EQ(WindowsPortsHeaders().size(), cells.size());

    // Wine's link: no device behind it that SetupAPI knows, only the name.
    WindowsPort link;
    link.number = 12;
    link.name = "COM12";
    link.target = "dosdevices\\com12";
    link.source = PortSource::WineLink;
    const auto linkCells = WindowsPortsCells(link);
    EXPECT_EQ(linkCells[WPORTS_NAME], "dosdevices\\com12");
    EXPECT_EQ(linkCells[WPORTS_PRODUCT], "");
    EXPECT_EQ(linkCells[WPORTS_FOUND], "Wine link");
}

TEST(WindowsPortsPresenter, DoctorTextNamesTheDeviceAndEachFindingWithItsFix)
{
    EXPECT_EQ(WindowsDoctorText(3, {}), "COM3 (\\\\.\\COM3): nothing found that keeps it from opening.");
    EXPECT_EQ(WindowsDoctorText(13, {{"COM13 does not exist.", "Plug it in."}, {"Second.", "Mend it."}}),
              "COM13 (\\\\.\\COM13)\nCOM13 does not exist.\n  fix: Plug it in.\nSecond.\n  fix: Mend it.");
}

TEST(WindowsPortDoctorWords, EachOpenFailureIsNamedWithItsFix)
{
    const struct {
        unsigned long error;  // the Win32 code CreateFile left
        std::vector<std::string> holders;
        std::vector<std::string> problems;
    } cases[] = {
        {2, {}, {"COM7 does not exist: Windows has no port of that number now."}},
        {3, {}, {"COM7 does not exist: Windows has no port of that number now."}},
        {5, {}, {"COM7 is held by another program, or access to it is denied (Windows does not tell which program holds this port)."}},
        {32, {}, {"COM7 is held by another program, or access to it is denied (Windows does not tell which program holds this port)."}},
        {32, {"putty.exe (process 412)"}, {"COM7 is held by putty.exe (process 412)."}},
        {5, {"a.exe (process 1)", "b.exe (process 2)"}, {"COM7 is held by a.exe (process 1).", "COM7 is held by b.exe (process 2)."}},
        {31, {}, {"COM7 does not open: A device attached to the system is not functioning."}},
    };
    for (const auto& c : cases) {
        const std::vector<DoctorFinding> findings =
            OpenFailureFindings(7, c.error, "A device attached to the system is not functioning", c.holders);
        ASSERT_EQ(findings.size(), c.problems.size()) << c.error;
        for (std::size_t i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(findings[i].problem, c.problems[i]) << c.error;
            EXPECT_FALSE(findings[i].fix.empty()) << c.error;
        }
    }
    EXPECT_NE(OpenFailureFindings(7, 2, "", {})[0].fix.find("velmora-cli ports --details"), std::string::npos);
}

}  // namespace
