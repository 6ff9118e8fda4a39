// How COM numbers become names and devices, and the system's error texts.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "serial/ComPort.h"
#include "serial/PortNumber.h"
#include "support/ScopedEnv.h"
#include "support/TempPortDirectory.h"

namespace {

using velmoratest::ScopedEnv;
using velmoratest::TempPortDirectory;

TEST(SerialNaming, DeviceNameIsTheSignedSixteenBitNumber)
{
    // The narrowing happens in the casts of the table, before the call: 9 + 65536 becomes 9, and
    // 65535 becomes -1.
    struct Case { std::int16_t number; const char* name; };
    const Case cases[] = {
        {9, "COM9:"},
        {-1, "COM-1:"},
        {static_cast<std::int16_t>(9 + 65536), "COM9:"},  // only the low 16 bits count
        {static_cast<std::int16_t>(65535), "COM-1:"},
        {0, "COM0:"},
        {32767, "COM32767:"},
        {-32768, "COM-32768:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortDeviceName(c.number).Str(), c.name) << c.number;
}

// The command lines' COM numbers (--port, ports --assign, the windows'
// --port): every number the console names a port by, in plain decimal, and
// nothing else; unlike the port box, nothing is narrowed.
TEST(SerialNaming, PortNumbersOfTheCommandLines)
{
    // The number column counts only where ok is true; refused texts carry 0 as a filler.
    struct Case {
        const char* text;
        bool ok;
        std::int16_t number;
    };
    const Case cases[] = {
        {"9", true, 9},
        {"0", true, 0},
        {"-0", true, 0},
        {"32767", true, 32767},
        {"-32768", true, -32768},
        {"+7", true, 7},
        {"007", true, 7},  // decimal, not octal
        {"00000000000000000000009", true, 9},
        {"32768", false, 0},
        {"-32769", false, 0},
        {"65545", false, 0},  // the port box would take it as 9; a command line says no
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"0x9", false, 0},
        {" 9", false, 0},
        {"9 ", false, 0},
        {"9.0", false, 0},
        {"COM9", false, 0},
        {"--9", false, 0},
    };
    for (const Case& c : cases) {
        // 99 is in none of the accepted cases, so it shows both that a success writes the number
        // and that a refusal leaves the caller's variable alone.
        std::int16_t number = 99;
        EXPECT_EQ(ReadPortNumber(c.text, number), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(number, c.ok ? c.number : 99) << '"' << c.text << '"';
    }
    EXPECT_EQ(PortNumberError("--port", "x"),
              "--port must be a port number (a whole number from -32768 to 32767), not 'x'");
}

TEST(SerialNaming, PortDirectoryFromEnvironmentThenHomeThenPasswordDatabase)
{
    {
        // VELMORA_PORTS wins over HOME and is used exactly as given: the space stays and no
        // "/.velmora/ports" is added.
        ScopedEnv ports("VELMORA_PORTS", "/srv/lab ports");
        ScopedEnv home("HOME", "/home/operator");
        EXPECT_EQ(PortDirectory(), "/srv/lab ports");
    }
    {
        // nullopt removes the variable, which is a different case from the empty value tried
        // below; both fall back to HOME.
        ScopedEnv ports("VELMORA_PORTS", std::nullopt);
        ScopedEnv home("HOME", "/home/operator");
        EXPECT_EQ(PortDirectory(), "/home/operator/.velmora/ports");
    }
    {
        // An empty setting would name entries at the root of the file system.
        ScopedEnv ports("VELMORA_PORTS", "");
        ScopedEnv home("HOME", "/home/operator");
        EXPECT_EQ(PortDirectory(), "/home/operator/.velmora/ports");
    }
    {
        ScopedEnv ports("VELMORA_PORTS", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        // With neither variable set, the home directory comes from the password entry of the
        // current user. The pointer is null when there is no such entry, so it is asserted before
        // pw_dir is read.
        const passwd* me = getpwuid(getuid());
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(PortDirectory(), std::string(me->pw_dir) + "/.velmora/ports");
    }
}

TEST(SerialNaming, DirectoryEntryFirstThenLegacySerialDevices)
{
    TempPortDirectory ports;
    ASSERT_FALSE(ports.Path().empty());
    // A link whose target is gone still names its port.
    ASSERT_EQ(symlink("/nonexistent/velmora-device", ports.Entry("COM3").c_str()), 0);
    // The answer expected for COM9 is the path of the entry itself, not the "/dev/null" it points
    // to.
    ASSERT_EQ(symlink("/dev/null", ports.Entry("COM9").c_str()), 0);
    // A plain empty file is enough for an entry: the lookup goes by name and does not ask for a
    // device. This also gives -1 and 0 a device, which they lack without an entry.
    std::ofstream(ports.Entry("COM-1")) << "";
    std::ofstream(ports.Entry("COM0")) << "";

    // Where no entry exists, number N from 1 up maps to ttyS(N - 1), so 1 gives ttyS0 and 32767
    // gives ttyS32766. Below 1 the result is empty, as for -2.
    struct Case { std::int16_t number; std::string device; };
    const Case cases[] = {
        {3, ports.Entry("COM3")},
        {9, ports.Entry("COM9")},
        {static_cast<std::int16_t>(9 + 65536), ports.Entry("COM9")},
        {-1, ports.Entry("COM-1")},
        {0, ports.Entry("COM0")},
        {1, "/dev/ttyS0"},
        {4, "/dev/ttyS3"},
        {32767, "/dev/ttyS32766"},
        {-2, ""},
        {-32768, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePortDevice(c.number), c.device) << c.number;
}

TEST(SerialNaming, NothingBelowOneWithoutAnEntry)
{
    // The directory is empty here, so 0 and -1, which resolved through their entries in the test
    // above, now give nothing, while 2 still falls back to ttyS1.
    TempPortDirectory ports;
    EXPECT_EQ(ResolvePortDevice(0), "");
    EXPECT_EQ(ResolvePortDevice(-1), "");
    EXPECT_EQ(ResolvePortDevice(2), "/dev/ttyS1");
}

TEST(SerialNaming, SystemErrorTextIsTheSystemMessageWithLineEnd)
{
    // The expected text comes from strerror on the same machine, so these cases hold whatever
    // wording the system uses; only ENOENT is also pinned to a literal below.
    for (const int code : {ENOENT, EBUSY, EIO, ENOTTY, EACCES}) {
        EXPECT_EQ(SystemErrorText(static_cast<std::uint32_t>(code)).Str(),
                  std::string(std::strerror(code)) + "\r\n")
            << code;
    }
    EXPECT_EQ(SystemErrorText(ENOENT).Str(), "No such file or directory\r\n");
    // This code stands for no known error. Its wording is left open and only the line end is
    // checked.
    const CString unknown = SystemErrorText(0xFFFFFFFFu);
    // The assertion guards the substr below: with fewer than two characters, size() - 2 would wrap
    // to a huge position and substr would throw.
    ASSERT_GE(unknown.GetLength(), 2);
    EXPECT_EQ(unknown.Str().substr(unknown.Str().size() - 2), "\r\n");
}

}  // namespace
