// The serial port against real pseudo-terminals: the console opens the slave
// through the port directory, the test plays the instrument on the master.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "protocol/CommandFrames.h"
#include "serial/ComPort.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"

namespace {

using velmoratest::Bytes;
using velmoratest::PtyInstrument;
using velmoratest::TempPortDirectory;
using Clock = std::chrono::steady_clock;

// The cast drops fractions of a millisecond, so a result can be almost 1 ms too low; the lower
// bounds in the tests leave room for that.
long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

constexpr std::int16_t kPortNumber = 9;
const std::string kReadFailed = "Error when reading from serial port.\r\n";

// The full log text of an open that failed at creating the file: a fixed first line, then the
// system's message, which brings its own line end.
std::string CreateFailure(int error)
{
    return "Error creating file for port.\r\n" + SystemErrorText(static_cast<std::uint32_t>(error)).Str();
}

// Only the first count elements of the frame's buffer belong to the command, so the rest is left
// out of comparisons.
Bytes FrameBytes(const CommandFrame& frame)
{
    return Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.count);
}

// Timing checks below the 130 ms read limit can be spoilt by a busy machine;
// they take the fastest of a few tries. Lower bounds need no such help.
template <typename Once>
long FastestOf(int tries, Once once)
{
    // The start value is about 12 days in milliseconds, above any real measurement. All tries run
    // even when the first is fast, so the checks inside once hold for each of them.
    long fastest = 1L << 30;
    for (int i = 0; i < tries; ++i)
        fastest = std::min(fastest, once());
    return fastest;
}

// Gives each test a fresh pseudo-terminal reachable as COM9 through a temporary port directory.
// The port starts closed; a test calls OpenPort when it needs the line, and m_log gathers what the
// port's methods append.
class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_line.IsValid());
        ASSERT_FALSE(m_ports.Path().empty());
        ASSERT_EQ(symlink(m_line.SlavePath().c_str(), m_ports.Entry("COM9").c_str()), 0);
    }

    // Opens COM9, leaving the console the slave's only user.
    void OpenPort()
    {
        m_line.CloseSlave();
        ASSERT_EQ(m_port.Open(m_log, kPortNumber), 0) << m_log.Str();
        ASSERT_EQ(m_log.Str(), "Com port opened\r\n");
        // Clears the opening text so that a test compares only what its own calls log.
        m_log.Empty();
    }

    // Reads until wanted bytes came or two seconds passed.
    Bytes ReadAll(std::size_t wanted)
    {
        Bytes got;
        const Clock::time_point start = Clock::now();
        // A read that returns 0 only timed out, so the loop goes on; a negative result ends it.
        // One read brings at most 8 bytes, so the 256 bytes of one test need at least 32 rounds.
        while (got.size() < wanted && MillisecondsSince(start) < 2000) {
            std::uint8_t chunk[8];
            const int n = m_port.Read(chunk, m_log);
            if (n < 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    TempPortDirectory m_ports;
    // The test holds the slave too until OpenPort leaves the console its only user.
    PtyInstrument m_line{PtyInstrument::Slave::KeepOpen};
    CComPort m_port;
    CString m_log;
};

TEST_F(SerialPort, EveryCommandFrameArrivesExactly)
{
    OpenPort();
    std::vector<CommandFrame> frames;
    for (Command command : {Command::Hello, Command::Trigger, Command::Setup, Command::GetRdg,
                            Command::Single, Command::Cntns, Command::Conv, Command::Rate,
                            Command::Perid})
        frames.push_back(BuildCommandFrame(command, "200", "-1"));
    // The general frame comes as an optional and is dereferenced unchecked, so the arguments must
    // be ones that BuildGeneralFrame accepts.
    frames.push_back(*BuildGeneralFrame("Z", "3", "255", "129", "241"));

    for (const CommandFrame& frame : frames) {
        m_log.Empty();
        EXPECT_EQ(m_port.Write(frame.bytes.data(), frame.count, m_log), frame.count);
        EXPECT_EQ(m_line.Receive(frame.count), FrameBytes(frame));
        // Each byte is listed with a space after it and the fixed text starts with another, which
        // makes the double space before "has".
        std::string listed;
        for (int i = 0; i < frame.count; ++i)
            listed += std::to_string(frame.bytes[i]) + " ";
        EXPECT_EQ(m_log.Str(), listed + " has been written (" + std::to_string(frame.count) +
                                   " bytes)\r\n");
    }

    m_log.Empty();
    // The loop builds its expectations from the frames themselves; this literal ties the bytes and
    // the text of Hello to known values.
    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    EXPECT_EQ(m_port.Write(hello.bytes.data(), hello.count, m_log), 4);
    EXPECT_EQ(m_log.Str(), "129 70 37 241  has been written (4 bytes)\r\n");
}

TEST_F(SerialPort, AllByteValuesPassUnchangedBothWays)
{
    OpenPort();
    // The values 0 to 255 include carriage return, line feed and the flow control characters,
    // which a line not in raw mode would change or swallow.
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);

    ASSERT_TRUE(m_line.Send(all));
    EXPECT_EQ(ReadAll(all.size()), all);
    EXPECT_EQ(m_log.Str(), "");

    // Write takes at most 255 bytes a call.
    EXPECT_EQ(m_port.Write(all.data(), 128, m_log), 128);
    EXPECT_EQ(m_port.Write(all.data() + 128, 128, m_log), 128);
    EXPECT_EQ(m_line.Receive(all.size()), all);
}

TEST_F(SerialPort, SilentLineReadsNothingAfterTheTotalTimeOut)
{
    OpenPort();
    std::uint8_t buffer[8];
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.Read(buffer, m_log), 0);
    const long elapsed = MillisecondsSince(start);
    // The limit for a silent line is 130 ms. The lower bound allows for rounding, the upper one
    // for a busy machine.
    EXPECT_GE(elapsed, 125);
    EXPECT_LE(elapsed, 600);
    EXPECT_EQ(m_log.Str(), "");
}

TEST_F(SerialPort, EightPendingBytesReturnAtOnce)
{
    OpenPort();
    const long fastest = FastestOf(3, [&] {
        const Bytes sent = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        EXPECT_TRUE(m_line.Send(sent));
        std::uint8_t buffer[8] = {};
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(m_port.Read(buffer, m_log), 8);
        const long elapsed = MillisecondsSince(start);
        EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(sent.begin(), sent.begin() + 8));
        // Draining 9 and 10 also matters for the next try, whose read would otherwise begin with
        // them.
        EXPECT_EQ(ReadAll(2), Bytes({9, 10}));  // the rest waits for the next read
        return elapsed;
    });
    // Below the 80 ms gap, so a full buffer must return without waiting for a pause.
    EXPECT_LT(fastest, 60);
    EXPECT_EQ(m_log.Str(), "");
}

TEST_F(SerialPort, PauseAfterTheLastByteEndsTheRead)
{
    OpenPort();
    const long fastest = FastestOf(3, [&] {
        // Three bytes do not fill the buffer of 8, so the read can end only through the gap of 80
        // ms after the last byte, still before the total limit of 130 ms.
        EXPECT_TRUE(m_line.Send({0x81, 0x46, 0x25}));
        std::uint8_t buffer[8] = {};
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(m_port.Read(buffer, m_log), 3);
        const long elapsed = MillisecondsSince(start);
        EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes({0x81, 0x46, 0x25}));
        EXPECT_GE(elapsed, 75);  // it waited the 80 ms gap for more
        return elapsed;
    });
    EXPECT_LT(fastest, 120);  // but not the 130 ms of a silent line
    EXPECT_EQ(m_log.Str(), "");
}

TEST_F(SerialPort, ShortPauseBetweenBytesKeepsReading)
{
    OpenPort();
    int joined = 0;
    // One joined read proves the point. Up to three attempts are made because the writer's 30 ms
    // sleep can overrun the 80 ms gap on a busy machine.
    for (int attempt = 0; attempt < 3 && joined == 0; ++attempt) {
        ASSERT_TRUE(m_line.Send({1, 2}));
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            m_line.Send({3, 4});
        });
        std::uint8_t buffer[8] = {};
        const int first = m_port.Read(buffer, m_log);
        later.join();
        // A failed read returns -1; max turns that into an empty range instead of one that ends
        // before it starts.
        Bytes got(buffer, buffer + std::max(first, 0));
        if (first == 2)  // a late writer: the rest comes with the next read
            for (std::uint8_t b : ReadAll(2))
                got.push_back(b);
        else
            joined = 1;
        // Holds for either outcome: joined or split over two reads, the four bytes arrive once and
        // in order.
        EXPECT_EQ(got, Bytes({1, 2, 3, 4}));
    }
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(m_log.Str(), "");
}

TEST_F(SerialPort, HungUpLineFailsEveryReadPromptly)
{
    OpenPort();
    m_line.Hangup();
    std::uint8_t buffer[8];
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_port.Read(buffer, m_log), -1);
    // Three total time-outs would take 3 * 130 = 390 ms, so 350 rules out waiting each of them
    // through.
    EXPECT_LT(MillisecondsSince(start), 350);  // not one total time-out after another
    EXPECT_EQ(m_log.Str(), kReadFailed + kReadFailed + kReadFailed);
    EXPECT_TRUE(m_port.IsOpen());  // a failed read changes nothing

    m_log.Empty();
    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    EXPECT_EQ(m_port.Write(hello.bytes.data(), hello.count, m_log), -1);
    // The write logs the system's message first and its own line second, the reverse of a failed
    // open.
    EXPECT_EQ(m_log.Str(), SystemErrorText(EIO).Str() + "Error when writing to serial port.\r\n");

    m_log.Empty();
    EXPECT_EQ(m_port.Close(m_log), 0);
    EXPECT_EQ(m_log.Str(), "Port closed\r\n");
}

TEST_F(SerialPort, BytesBeforeAHangUpAreDeliveredThenTheFailure)
{
    OpenPort();
    ASSERT_TRUE(m_line.Send({7, 8, 9}));
    // Hang up only once the read has taken the bytes off the line: a hang-up
    // discards what is still queued.
    const HANDLE device = m_port.m_hPort;
    // The thread polls how many bytes are still queued on the console's side, for about a second
    // at most (200 * 5 ms). Once the read has taken the three bytes it is still waiting for more,
    // and the hang-up falls into that wait.
    std::thread hangUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        int queued = 1;
        for (int i = 0; i < 200 && ioctl(device, FIONREAD, &queued) == 0 && queued > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_line.Hangup();
    });
    std::uint8_t buffer[8] = {};
    const int first = m_port.Read(buffer, m_log);
    hangUp.join();
    EXPECT_EQ(first, 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes({7, 8, 9}));
    EXPECT_EQ(m_log.Str(), "");
    // The first read ended with its bytes and no message, so the failure is reported only now.
    EXPECT_EQ(m_port.Read(buffer, m_log), -1);
    EXPECT_EQ(m_log.Str(), kReadFailed);
}

TEST_F(SerialPort, SecondOpenerIsRefusedAndTheFirstKeepsTheLine)
{
    OpenPort();
    int exclusive = 0;
    // Exclusive mode is what makes the kernel refuse further opens of the line, so it is checked
    // directly before the refusals are tried.
    ASSERT_EQ(ioctl(m_port.m_hPort, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    CComPort second;
    CString secondLog;
    EXPECT_EQ(second.Open(secondLog, kPortNumber), -1);
    EXPECT_EQ(secondLog.Str(), CreateFailure(EBUSY));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.m_hPort, NULL_HANDLE);
    secondLog.Empty();
    // The refused port holds no device, so its Close logs that nothing was open and leaves the
    // first port's line alone.
    EXPECT_EQ(second.Close(secondLog), 0);
    EXPECT_EQ(secondLog.Str(), "Port was not open\r\n");

    // Another process is turned away just the same.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CComPort other;
        CString otherLog;
        const bool refused = other.Open(otherLog, kPortNumber) == -1 &&
                             otherLog.Str() == CreateFailure(EBUSY) && !other.IsOpen();
        // _exit ends the child without running destructors for its copies of the fixture's objects
        // and without a second report from the test framework. The verdict travels back as the
        // exit status.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    EXPECT_EQ(m_port.Write(hello.bytes.data(), hello.count, m_log), 4);
    EXPECT_EQ(m_line.Receive(4), FrameBytes(hello));
}

TEST_F(SerialPort, ClosedLineCanBeOpenedAgain)
{
    OpenPort();
    EXPECT_EQ(m_port.Close(m_log), 0);
    EXPECT_EQ(m_port.m_hPort, NULL_HANDLE);

    // Closing gives up the exclusive mode the line would otherwise keep.
    const int probe = open(m_line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    // Starts at 1 so that the 0 expected below must have come from the ioctl.
    int exclusive = 1;
    EXPECT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(probe);

    m_log.Empty();
    // 9 + 65536 narrows to 9, so this opens the same COM9 again.
    EXPECT_EQ(m_port.Open(m_log, static_cast<std::int16_t>(kPortNumber + 65536)), 0);
    EXPECT_EQ(m_log.Str(), "Com port opened\r\n");
    ASSERT_TRUE(m_line.Send({42}));
    EXPECT_EQ(ReadAll(1), Bytes({42}));
}

TEST_F(SerialPort, OpenWhileHoldingADeviceIsRefusedAndLosesNothing)
{
    OpenPort();
    const HANDLE held = m_port.m_hPort;
    EXPECT_EQ(m_port.Open(m_log, kPortNumber), -1);
    EXPECT_EQ(m_log.Str(), CreateFailure(EBUSY));
    EXPECT_TRUE(m_port.IsOpen());
    // The refused Open must neither replace nor close the descriptor; the write below shows that
    // it still reaches the instrument.
    EXPECT_EQ(m_port.m_hPort, held);

    m_log.Empty();
    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    EXPECT_EQ(m_port.Write(hello.bytes.data(), hello.count, m_log), 4);
    EXPECT_EQ(m_line.Receive(4), FrameBytes(hello));

    m_log.Empty();
    EXPECT_EQ(m_port.Close(m_log), 0);
    EXPECT_EQ(m_log.Str(), "Port closed\r\n");
    EXPECT_EQ(fcntl(held, F_GETFD), -1);  // the descriptor really went
}

TEST_F(SerialPort, TextsOfAPortThatIsNotOpen)
{
    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    std::uint8_t buffer[8];
    EXPECT_EQ(m_port.Read(buffer, m_log), -1);
    EXPECT_EQ(m_port.Write(hello.bytes.data(), hello.count, m_log), -1);
    EXPECT_EQ(m_log.Str(), "Com port not open at read\r\nCom port not open at write\r\n");

    // OpenPort expects the whole log to be its own opening text, so the two earlier lines have to
    // go first.
    m_log.Empty();
    OpenPort();
    EXPECT_EQ(m_port.Close(m_log), 0);
    EXPECT_EQ(m_port.Close(m_log), 0);
    EXPECT_EQ(m_log.Str(), "Port closed\r\nPort was not open\r\n");
    EXPECT_FALSE(m_port.IsOpen());
}

TEST_F(SerialPort, MissingDevicesAreNotOpened)
{
    ASSERT_EQ(symlink("/nonexistent/velmora-device", m_ports.Entry("COM5").c_str()), 0);
    // COM5 has an entry whose target is missing, while -1 and 0 have no entry at all; all three
    // end in the same ENOENT text.
    for (std::int16_t number : {std::int16_t{5}, std::int16_t{-1}, std::int16_t{0}}) {
        CString log;
        EXPECT_EQ(m_port.Open(log, number), -1) << number;
        EXPECT_EQ(log.Str(), CreateFailure(ENOENT)) << number;
        EXPECT_EQ(log.Str(), "Error creating file for port.\r\nNo such file or directory\r\n");
        EXPECT_EQ(m_port.m_hPort, NULL_HANDLE);
    }
    EXPECT_EQ(m_port.Close(m_log), 0);
    EXPECT_EQ(m_log.Str(), "Port was not open\r\n");
}

TEST_F(SerialPort, DeviceThatIsNoLineStaysHeldAfterItsFailure)
{
    std::ofstream(m_ports.Entry("COM7")) << "not a line";
    EXPECT_EQ(m_port.Open(m_log, 7), -1);
    // A plain file can be opened, but reading its line state fails with ENOTTY. The system's
    // message already ends its line, so the extra line end leaves a blank line.
    EXPECT_EQ(m_log.Str(), "Error getting state\r\n" + SystemErrorText(ENOTTY).Str() + "\r\n");
    EXPECT_TRUE(m_port.IsOpen());
    m_log.Empty();
    // The failed Open kept the file, so Close finds something to give up and reports it as closed.
    EXPECT_EQ(m_port.Close(m_log), 0);
    EXPECT_EQ(m_log.Str(), "Port closed\r\n");
}

TEST_F(SerialPort, LineSettingsAreRawEightNOneAndKeepFlowControlAndModemLines)
{
    struct Case { tcflag_t kept; };
    // The two cases complement each other: each of the three bits is set in one and clear in the
    // other. A port that always set or always cleared one of them would fail.
    const Case cases[] = {{CRTSCTS | CLOCAL}, {HUPCL}};
    const tcflag_t keptBits = CRTSCTS | CLOCAL | HUPCL;
    for (const Case& c : cases) {
        PtyInstrument line(PtyInstrument::Slave::KeepOpen);
        ASSERT_TRUE(line.IsValid());
        const std::string entry = m_ports.Entry("COM11");
        // In the second round the link of the first still exists and symlink would fail with
        // EEXIST. In the first round there is nothing to remove, so the result is ignored.
        unlink(entry.c_str());
        ASSERT_EQ(symlink(line.SlavePath().c_str(), entry.c_str()), 0);

        // The device starts cooked, with 2 stop bits and the wrong speed.
        termios before{};
        ASSERT_EQ(tcgetattr(line.SlaveDescriptor(), &before), 0);
        // Each input, output and local flag that must be off after Open is first turned on here,
        // apart from IGNCR and IXANY, so most of the zeros below are the work of Open.
        before.c_iflag |= ICRNL | INLCR | IXON | IXOFF | ISTRIP | BRKINT | PARMRK | INPCK;
        before.c_oflag |= OPOST | ONLCR;
        before.c_lflag |= ECHO | ECHONL | ICANON | ISIG | IEXTEN;
        // The kept bits are cleared before the case's own are set, so what the terminal started
        // with does not matter.
        before.c_cflag = (before.c_cflag & ~keptBits) | c.kept | CSTOPB;
        cfsetspeed(&before, B9600);
        ASSERT_EQ(tcsetattr(line.SlaveDescriptor(), TCSANOW, &before), 0);
        line.CloseSlave();

        CComPort port;
        CString log;
        ASSERT_EQ(port.Open(log, 11), 0) << log.Str();
        termios after{};
        ASSERT_EQ(tcgetattr(port.m_hPort, &after), 0);
        EXPECT_EQ(cfgetospeed(&after), speed_t{B57600});
        EXPECT_EQ(cfgetispeed(&after), speed_t{B57600});
        EXPECT_EQ(after.c_cflag & CSIZE, tcflag_t{CS8});
        EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_NE(after.c_cflag & CREAD, 0u);
        EXPECT_EQ(after.c_cflag & keptBits, c.kept);
        EXPECT_EQ(after.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP |
                                   BRKINT | PARMRK | INPCK),
                  0u);
        EXPECT_EQ(after.c_oflag & OPOST, 0u);
        EXPECT_EQ(after.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);

        // Carriage returns, line feeds and flow control characters pass as
        // they are, and nothing is echoed back onto the line.
        const Bytes special = {'\r', '\n', 0x11, 0x13, 0x03, 0x04, 0x7F, 0xFF, 0x00};
        ASSERT_TRUE(line.Send(special));
        Bytes got;
        // Nine bytes need at least two reads of 8. Five rounds leave room for reads that return
        // early, and the limit keeps a lost byte from looping forever.
        for (int i = 0; i < 5 && got.size() < special.size(); ++i) {
            std::uint8_t chunk[8];
            const int n = port.Read(chunk, log);
            ASSERT_GE(n, 0) << log.Str();
            got.insert(got.end(), chunk, chunk + n);
        }
        EXPECT_EQ(got, special);
        EXPECT_TRUE(line.Receive(1, std::chrono::milliseconds(20)).empty());
    }
}

TEST_F(SerialPort, WriteOfNothingSendsNothing)
{
    OpenPort();
    // Gives Write a valid address although the count of 0 means that no byte is sent.
    const std::uint8_t unused = 0;
    EXPECT_EQ(m_port.Write(&unused, 0, m_log), 0);
    // The byte list is empty, so the text starts with the space of the fixed part.
    EXPECT_EQ(m_log.Str(), " has been written (0 bytes)\r\n");
    EXPECT_TRUE(m_line.Receive(1, std::chrono::milliseconds(30)).empty());
}

TEST_F(SerialPort, WriteCutShortByItsTimeOutListsEveryRequestedByte)
{
    OpenPort();
    // The instrument reads nothing: fill the line's queues until they stay full.
    const std::uint8_t filler[512] = {};
    // Three refused writes in a row, 5 ms apart, count as full: the kernel may still move bytes
    // along after the first refusal and make room again. Any success starts the count anew.
    for (int quiet = 0; quiet < 3;) {
        if (write(m_port.m_hPort, filler, sizeof filler) > 0) {
            quiet = 0;
        } else {
            ASSERT_EQ(errno, EAGAIN);
            ++quiet;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    const Clock::time_point start = Clock::now();
    const int written = m_port.Write(hello.bytes.data(), hello.count, m_log);
    const long elapsed = MillisecondsSince(start);
    // Running out of time is not a failure: the result is the number of bytes that got through,
    // possibly 0, and not -1.
    EXPECT_GE(written, 0);
    EXPECT_LT(written, 4);
    // The write limit grows with the length: for 4 bytes it is 4 * 10 + 50 = 90 ms.
    EXPECT_GE(elapsed, 85);  // 4 x 10 + 50 ms, less rounding
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(m_log.Str(), "129 70 37 241  has been written (" + std::to_string(written) +
                               " bytes)\r\n");
}

TEST_F(SerialPort, TextAlreadyInTheLogStaysInFront)
{
    // OpenPort is not used here because it compares the whole log and then empties it; the slave
    // is closed by hand instead.
    m_line.CloseSlave();
    m_log = "earlier\r\n";
    const CommandFrame hello = BuildCommandFrame(Command::Hello);
    std::uint8_t buffer[8];
    EXPECT_EQ(m_port.Open(m_log, kPortNumber), 0);
    EXPECT_EQ(m_port.Write(hello.bytes.data(), hello.count, m_log), 4);
    ASSERT_TRUE(m_line.Send({5}));
    EXPECT_EQ(m_port.Read(buffer, m_log), 1);
    EXPECT_EQ(m_port.Close(m_log), 0);
    // Reading after Close adds a line as well, so the log below shows all five calls appending in
    // order, with the successful read adding nothing.
    EXPECT_EQ(m_port.Read(buffer, m_log), -1);
    EXPECT_EQ(m_log.Str(),
              "earlier\r\nCom port opened\r\n129 70 37 241  has been written (4 bytes)\r\n"
              "Port closed\r\nCom port not open at read\r\n");
}

}  // namespace
