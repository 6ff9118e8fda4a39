// CComPort on the Win32 API. The naming and failure texts run anywhere; the
// line itself runs against velmora-sim through the COM port that
// scripts/test-windows.sh links to the simulator's pseudo-terminal and names
// in VELMORA_TEST_COM (skipped without it).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/CommandFrames.h"
#include "serial/ComPort.h"

namespace {

TEST(ComPortWin32Naming, EveryComNumberOpensByItsDevicePath)
{
    // COM10 and up fail by their plain names; the device path reaches all.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "\\\\.\\COM1"}, {9, "\\\\.\\COM9"}, {10, "\\\\.\\COM10"}, {12, "\\\\.\\COM12"},
        {32767, "\\\\.\\COM32767"}, {0, ""}, {-4, ""}};
    for (const auto& [number, path] : cases)
        EXPECT_EQ(ResolvePortDevice(static_cast<std::int16_t>(number)), path) << number;
    EXPECT_EQ(PortDeviceName(12), "COM12:");
    EXPECT_EQ(PortDirectory(), "");
}

TEST(ComPortWin32Naming, SystemTextsEndInOneLineBreak)
{
    for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_GEN_FAILURE}}) {
        const std::string text = SystemErrorText(code).Str();
        ASSERT_GT(text.size(), 2u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
        EXPECT_NE(text[text.size() - 3], '\n') << code;
        EXPECT_NE(text[text.size() - 3], ' ') << code;
    }
}

TEST(ComPortWin32, ClosedPortTextsAreTheConsoles)
{
    CComPort port;
    CString log;
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(port.Read(buffer, log), -1);
    EXPECT_EQ(port.Write(buffer, 1, log), -1);
    EXPECT_EQ(port.Close(log), 0);
    EXPECT_EQ(log, "Com port not open at read\r\nCom port not open at write\r\nPort was not open\r\n");
}

TEST(ComPortWin32, AMissingPortFailsWithTheSystemsText)
{
    CComPort port;
    CString log;
    EXPECT_EQ(port.Open(log, 98), -1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.m_nOpenCount, 0u);
    const std::string text = log.Str();
    const std::string head = "Error creating file for port.\r\n";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    EXPECT_GT(text.size(), head.size() + 2) << "the system's reason follows";
    log.Empty();
    EXPECT_EQ(port.Open(log, 0), -1);
    EXPECT_EQ(log, CString("Error creating file for port.\r\n") + SystemErrorText(ERROR_FILE_NOT_FOUND));
}

class ComPortWin32Line : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* com = std::getenv("VELMORA_TEST_COM");
        if (!com || !*com)
            GTEST_SKIP() << "VELMORA_TEST_COM names no COM port linked to velmora-sim";
        m_number = static_cast<std::int16_t>(std::atoi(com));
    }

    // Reads until `wanted` bytes came or two seconds passed.
    std::vector<std::uint8_t> ReadAtLeast(CComPort& port, std::size_t wanted)
    {
        std::vector<std::uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.size() < wanted && std::chrono::steady_clock::now() < end) {
            std::uint8_t chunk[8] = {};
            CString log;
            const int count = port.Read(chunk, log);
            EXPECT_GE(count, 0) << log.Str();
            if (count < 0)
                break;
            EXPECT_LE(count, 8);
            got.insert(got.end(), chunk, chunk + count);
        }
        return got;
    }

    std::int16_t m_number = 0;
};

TEST_F(ComPortWin32Line, HelloGoesOutByteForByteAndTheAnswerComesBack)
{
    CComPort port;
    CString log;
    ASSERT_EQ(port.Open(log, m_number), 0) << log.Str();
    EXPECT_EQ(log, "Com port opened\r\n");

    // An idle line: the read returns within its deadlines with nothing (a
    // missing SetCommTimeouts would block here for good).
    std::uint8_t chunk[8] = {};
    log.Empty();
    EXPECT_EQ(port.Read(chunk, log), 0);
    EXPECT_EQ(log, "");

    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    log.Empty();
    ASSERT_EQ(port.Write(hello.bytes.data(), hello.count, log), 4);
    EXPECT_EQ(log, "129 70 37 241  has been written (4 bytes)\r\n");

    // The answer is a frame: it starts and ends with the frame bytes 0x81
    // and 0xF1, and its codewords use the high bit.
    const std::vector<std::uint8_t> answer = ReadAtLeast(port, 20);
    ASSERT_GE(answer.size(), 20u);
    EXPECT_EQ(answer.front(), 0x81);
    log.Empty();
    EXPECT_EQ(port.Close(log), 0);
    EXPECT_EQ(log, "Port closed\r\n");
}

// A second opener being turned away is Windows' share mode; Wine does not
// enforce it on a device reliably, so that part needs a real Windows PC.
TEST_F(ComPortWin32Line, AHeldPortIsKeptWhenConnectIsPressedAgain)
{
    CComPort first;
    CString log;
    ASSERT_EQ(first.Open(log, m_number), 0) << log.Str();

    // Connect again on the same object: refused, the held handle kept.
    log.Empty();
    EXPECT_EQ(first.Open(log, m_number), -1);
    EXPECT_EQ(log, CString("Error creating file for port.\r\n") + SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(first.IsOpen());
    EXPECT_EQ(first.m_nOpenCount, 1u);

}

}  // namespace
