#include "serial/ComPort.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>

#include "serial/DeviceAccess.h"
#include "serial/LineIo.h"
#include "serial/LineSettings.h"

namespace {

// A read asks for one chunk and ends 80 ms after the latest byte or 130 ms
// (10 ms per byte plus 50) after it began; a write of n bytes gets 10 ms per
// byte plus 50 ms.
constexpr int kReadChunk = 8;
constexpr std::chrono::milliseconds kReadGap{80};
constexpr std::chrono::milliseconds kPerByte{10};
constexpr std::chrono::milliseconds kSlack{50};

// errno, or fallback when the failing step left none.
int ErrorOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

void AppendFailure(CString& log, const char* what, int error)
{
    log += what;
    log += SystemErrorText(static_cast<std::uint32_t>(error));
    log += "\r\n";
}

// Keeps the descriptor non-blocking, on which the deadlines of Read and Write
// rest; 0, or the errno of the failing step.
int KeepNonBlocking(int fd)
{
    errno = 0;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return ErrorOr(EIO);
    if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return ErrorOr(EIO);
    return 0;
}

}  // namespace

CComPort::~CComPort()
{
    ReleaseDevice(m_hPort);
    m_hPort = NULL_HANDLE;
}

int CComPort::Open(CString& log, std::int16_t portNumber)
{
    // Connect may be pressed while a device is held. Opening again would lose
    // that descriptor (and the device is exclusive anyway), so a held device
    // makes Open refuse as for a busy device; the held one stays open and is
    // closed by Close or the destructor.
    if (IsOpen()) {
        log += "Error creating file for port.\r\n";
        log += SystemErrorText(EBUSY);
        return -1;
    }

    int error = 0;
    m_hPort = OpenExclusive(ResolvePortDevice(portNumber), error);
    if (m_hPort == NULL_HANDLE) {
        // The system's text already ends its line.
        log += "Error creating file for port.\r\n";
        log += SystemErrorText(static_cast<std::uint32_t>(error));
        return -1;
    }
    ++m_nOpenCount;

    // From here on a failing step leaves the device open and held, with
    // whatever settings were in force when it failed.
    termios settings{};
    errno = 0;
    if (tcgetattr(m_hPort, &settings) != 0) {
        AppendFailure(log, "Error getting state\r\n", ErrorOr(EIO));
        return -1;
    }

    MakeConsoleLine(settings);
    errno = 0;
    if (tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        AppendFailure(log, "Error setting state.\r\n", ErrorOr(EIO));
        return -1;
    }
    // tcsetattr succeeds when any one change was taken; only reading the
    // settings back shows whether the driver took them all.
    termios applied{};
    errno = 0;
    if (tcgetattr(m_hPort, &applied) != 0) {
        AppendFailure(log, "Error setting state.\r\n", ErrorOr(EIO));
        return -1;
    }
    if (!IsConsoleLine(applied)) {
        AppendFailure(log, "Error setting state.\r\n", EINVAL);
        return -1;
    }

    if (const int failure = KeepNonBlocking(m_hPort); failure != 0) {
        AppendFailure(log, "Error setting timeouts.\r\n", failure);
        return -1;
    }

    log += "Com port opened\r\n";
    return 0;
}

int CComPort::Close(CString& log)
{
    if (IsOpen()) {
        ReleaseDevice(m_hPort);
        log += "Port closed\r\n";
    } else {
        log += "Port was not open\r\n";
    }
    m_hPort = NULL_HANDLE;
    return 0;
}

int CComPort::Read(std::uint8_t* buffer, CString& log)
{
    if (!IsOpen()) {
        log += "Com port not open at read\r\n";
        return -1;
    }
    const TransferOutcome outcome =
        ReadWithin(m_hPort, buffer, kReadChunk, kReadGap, kReadChunk * kPerByte + kSlack);
    // Bytes that came before a hang-up are delivered now; the line is still
    // hung up at the next call, which reports it.
    if (outcome.count > 0)
        return outcome.count;
    if (outcome.error != 0) {
        log += "Error when reading from serial port.\r\n";
        return -1;
    }
    return 0;
}

int CComPort::Write(const std::uint8_t* data, std::uint8_t count, CString& log)
{
    if (!IsOpen()) {
        log += "Com port not open at write\r\n";
        return -1;
    }
    const TransferOutcome outcome = WriteWithin(m_hPort, data, count, count * kPerByte + kSlack);
    // Bytes the line took before a failure are reported as written; the
    // failure shows at the next write.
    if (outcome.error != 0 && outcome.count == 0) {
        log += SystemErrorText(static_cast<std::uint32_t>(outcome.error));
        log += "Error when writing to serial port.\r\n";
        return -1;
    }
    CString line;
    for (int i = 0; i < count; ++i)
        line.AppendFormat("%d ", static_cast<int>(data[i]));
    line += " has been written (";
    line.AppendFormat("%d bytes)\r\n", outcome.count);
    log += line;
    return outcome.count;
}
