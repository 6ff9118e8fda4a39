// velmora-cli ports --assign N DEVICE on a fake device tree (VELMORA_DEV_DIR
// and VELMORA_BY_ID_DIR): pseudo-terminals stand in for the adapters, a
// by-id directory names one of them. The entry leads to the stable by-id
// name where there is one, replaces an earlier link, and refuses what it
// must not overwrite or cannot reach.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/CliSupport.h"
#include "support/FakeSysfs.h"
#include "support/PtyInstrument.h"

using namespace e2e;
using velmoratest::PtyInstrument;

namespace {

class CliPortsAssignTest : public ::testing::Test {
protected:
    CliPortsAssignTest()
        : root(std::filesystem::canonical(dir.Path()).string()), dev(root + "/dev"),
          byId(dev + "/serial/by-id"), ports(root + "/ports")
    {
        std::filesystem::create_directories(byId);
        if (first.IsValid() && second.IsValid()) {
            std::filesystem::create_symlink(first.SlavePath(), dev + "/ttyUSB0");
            std::filesystem::create_symlink(second.SlavePath(), dev + "/ttyUSB1");
            std::filesystem::create_symlink("../../ttyUSB0", byId + "/" + kStable);
        }
    }

    RunResult Ports(const std::vector<std::string>& args) const
    {
        return Cli(args, {{"VELMORA_PORTS", ports},
                          {"VELMORA_DEV_DIR", dev},
                          {"VELMORA_BY_ID_DIR", byId},
                          {"VELMORA_SYS_TTY_DIR", root + "/sys/class/tty"}});
    }

    std::string LinkOf(const std::string& name) const
    {
        return std::filesystem::read_symlink(ports + "/" + name).string();
    }

    static constexpr const char* kStable = "usb-Velmora_Instrument_0042-if00";
    TempDir dir;
    std::string root, dev, byId, ports;  // ports does not exist until the first assignment
    PtyInstrument first;
    PtyInstrument second;
};

}  // namespace

TEST_F(CliPortsAssignTest, TheEntryLeadsToTheStableNameAndTheListingShowsIt)
{
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    const std::string stable = byId + "/" + kStable;

    // By its name under /dev: the by-id name is preferred.
    RunResult run = Ports({"ports", "--assign", "3", "ttyUSB0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "COM3 -> " + stable + "  (" + first.SlavePath() + ")\n");
    EXPECT_EQ(LinkOf("COM3"), stable);
    EXPECT_EQ(std::filesystem::status(ports).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // By path, without a by-id name: the path given.
    run = Ports({"ports", "--assign", "4", dev + "/ttyUSB1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LinkOf("COM4"), dev + "/ttyUSB1");

    // The listing: both reached, none left over.
    run = Ports({"ports"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "  COM3    -> " + stable + "  (" + first.SlavePath() + ")")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  COM4    -> " + dev + "/ttyUSB1  (" + second.SlavePath() + ")")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Serial devices no COM number reaches:\n  none found")) << run.out;

    // Assigned again: the link is replaced, whatever it led to.
    run = Ports({"ports", "--assign", "3", "ttyUSB1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LinkOf("COM3"), dev + "/ttyUSB1");
}

TEST_F(CliPortsAssignTest, ARelativePathIsMeantFromTheCurrentDirectory)
{
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    // The link must lead where the user meant from where they stand: written
    // as given, "./ttyUSB1" would be read from the port directory and dangle.
    struct Case {
        const char* from;  // under root
        const char* device;
        std::string target;
    };
    const Case cases[] = {
        {"dev", "./ttyUSB1", dev + "/ttyUSB1"},
        {"dev/serial", "../ttyUSB1", dev + "/serial/../ttyUSB1"},
        {"", "dev/./ttyUSB1", dev + "/ttyUSB1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const RunResult run = RunProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" ports --assign 7 \"$3\"", "sh",
                                          root + "/" + c.from, kCli, c.device},
                                         {{"VELMORA_PORTS", ports}, {"VELMORA_DEV_DIR", dev}, {"VELMORA_BY_ID_DIR", byId}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "COM7 -> " + c.target + "  (" + second.SlavePath() + ")\n");
        EXPECT_EQ(LinkOf("COM7"), c.target);
        EXPECT_EQ(std::filesystem::canonical(ports + "/COM7"), std::filesystem::canonical(second.SlavePath()));
    }
}

TEST_F(CliPortsAssignTest, WhatCannotBeAssignedIsRefusedAndLeftAsItWas)
{
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    std::filesystem::create_directories(ports);
    WriteFile(ports + "/COM5", {0x78});
    WriteFile(dev + "/notes", {0x78});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"ports", "--assign", "6", "ttyUSB9"}, 1, "ttyUSB9: No such file or directory"},
        {{"ports", "--assign", "6", "notes"}, 1, "not a serial device (regular file)"},
        {{"ports", "--assign", "5", "ttyUSB0"}, 1, "COM5 exists and is not a link"},
        {{"ports", "--assign", "x", "ttyUSB0"}, 2, "--assign must be a port number"},
        {{"ports", "--assign", "6"}, 2, "which device?"},
        {{"ports", "--assign", "6", "ttyUSB0", "extra"}, 2, "unexpected argument 'extra'"},
        // A relative path is from the current directory (the test's, not /dev).
        {{"ports", "--assign", "6", "./ttyUSB0"}, 1, "ttyUSB0: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult run = Ports(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ports + "/COM6")));
    EXPECT_EQ(ReadFile(ports + "/COM5"), "x");
}

// What sysfs says of an adapter, laid out as the kernel does for a USB serial
// converter: the tty's device is the converter's port, whose driver is named
// by a link and whose USB device, two levels up, has the maker's strings.
TEST_F(CliPortsAssignTest, TheListingNamesTheDriverMakerProductAndSerialNumber)
{
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    namespace fs = std::filesystem;
    // A device's own strings: an escape sequence must not reach the terminal.
    velmoratest::AddFakeUsbAdapter(root, "ttyUSB1", "bus/usb-serial/drivers/ftdi_sio",
                                   {{"idVendor", "0403\n"},
                                    {"idProduct", "6001\n"},
                                    {"manufacturer", "FTDI\n"},
                                    {"product", "FT232R\x1b[2J UART\n"},
                                    {"serial", "A50285BI\n"}});

    RunResult run = Ports({"ports"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string details = "    ftdi_sio; FTDI FT232R?[2J UART (0403:6001), serial A50285BI\n";
    EXPECT_TRUE(Contains(run.out, "  " + dev + "/ttyUSB1\n" + details)) << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    // The same under the entry that reaches it once assigned; a pseudo-terminal
    // without sysfs entries shows none.
    ASSERT_EQ(Ports({"ports", "--assign", "4", "ttyUSB1"}).exitCode, 0);
    ASSERT_EQ(Ports({"ports", "--assign", "3", "ttyUSB0"}).exitCode, 0);
    run = Ports({"ports"});
    EXPECT_TRUE(Contains(run.out, "  COM4    -> " + dev + "/ttyUSB1  (" + second.SlavePath() + ")\n" + details))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "(" + first.SlavePath() + ")\n  COM4")) << run.out;

    // A UART's tty hangs off the serial core's port and controller devices
    // (the serial-base bus): its driver is the one past them.
    const std::string uart = root + "/sys/devices/pnp0/00:00/00:00:0/00:00:0.0";
    fs::create_directories(uart);
    fs::create_directories(root + "/sys/class/tty/ttyS0");
    for (const char* driver : {"bus/serial-base/drivers/port", "bus/serial-base/drivers/ctrl", "bus/pnp/drivers/serial"})
        fs::create_directories(root + "/sys/" + driver);
    fs::create_symlink(root + "/sys/bus/serial-base/drivers/port", uart + "/driver");
    fs::create_symlink(root + "/sys/bus/serial-base/drivers/ctrl", root + "/sys/devices/pnp0/00:00/00:00:0/driver");
    fs::create_symlink(root + "/sys/bus/pnp/drivers/serial", root + "/sys/devices/pnp0/00:00/driver");
    fs::create_symlink(uart, root + "/sys/class/tty/ttyS0/device");
    fs::create_symlink(second.SlavePath(), dev + "/ttyS0");
    run = Ports({"ports"});
    EXPECT_TRUE(Contains(run.out, "  COM1    " + dev + "/ttyS0  (not known whether a UART is there)\n    serial\n"))
        << run.out;
}
