// CComPort on the Win32 communications API: the same texts and the same
// behaviour as the termios back end, with the deadlines kept by the driver
// (SetCommTimeouts) instead of by poll().
#include <windows.h>

#include "serial/ComPort.h"
#include "serial/LineSettingsWin32.h"

namespace {

// A read asks for one chunk and ends 80 ms after the latest byte or 130 ms
// (10 ms per byte plus 50) after it began; a write of n bytes gets 10 ms per
// byte plus 50 ms. The driver keeps exactly these deadlines.
constexpr DWORD kReadChunk = 8;
constexpr DWORD kReadGapMs = 80;
constexpr DWORD kPerByteMs = 10;
constexpr DWORD kSlackMs = 50;

void AppendFailure(CString& log, const char* what, DWORD error)
{
    log += what;
    log += SystemErrorText(error);
    log += "\r\n";
}

}  // namespace

// 57600 baud, 8 data bits, no parity, one stop bit, binary and 8-bit clean:
// no character is replaced, dropped or acted on (no XON/XOFF, no error or
// NUL replacement, no abort on a line error). Hardware flow control and the
// modem lines stay as the device had them, as on Linux.
void MakeConsoleLine(DCB& dcb)
{
    dcb.BaudRate = CBR_57600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
}

bool IsConsoleLine(const DCB& dcb)
{
    return dcb.BaudRate == CBR_57600 && dcb.ByteSize == 8 && dcb.Parity == NOPARITY &&
           dcb.StopBits == ONESTOPBIT && !dcb.fOutX && !dcb.fInX && !dcb.fErrorChar &&
           !dcb.fNull;
}

CComPort::~CComPort()
{
    if (m_hPort != NULL_HANDLE)
        CloseHandle(m_hPort);
    m_hPort = NULL_HANDLE;
}

int CComPort::Open(CString& log, std::int16_t portNumber)
{
    // A held device makes Open refuse as for a busy device (Windows says
    // "access denied" for a COM port another holds); the held one stays.
    if (IsOpen()) {
        log += "Error creating file for port.\r\n";
        log += SystemErrorText(ERROR_ACCESS_DENIED);
        return -1;
    }

    const std::string path = ResolvePortDevice(portNumber);
    if (path.empty()) {
        log += "Error creating file for port.\r\n";
        log += SystemErrorText(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    // No sharing: a COM port is exclusive to one opener anyway, and asking
    // for it states the intent.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        log += "Error creating file for port.\r\n";
        log += SystemErrorText(GetLastError());
        return -1;
    }
    m_hPort = handle;
    ++m_nOpenCount;

    // From here on a failing step leaves the device open and held, with
    // whatever settings were in force when it failed.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_hPort, &dcb)) {
        AppendFailure(log, "Error getting state\r\n", GetLastError());
        return -1;
    }
    MakeConsoleLine(dcb);
    if (!SetCommState(m_hPort, &dcb)) {
        AppendFailure(log, "Error setting state.\r\n", GetLastError());
        return -1;
    }
    // As on Linux, only the settings read back show that the driver took
    // them all.
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!GetCommState(m_hPort, &applied)) {
        AppendFailure(log, "Error setting state.\r\n", GetLastError());
        return -1;
    }
    if (!IsConsoleLine(applied)) {
        AppendFailure(log, "Error setting state.\r\n", ERROR_INVALID_PARAMETER);
        return -1;
    }

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadGapMs;
    timeouts.ReadTotalTimeoutMultiplier = kPerByteMs;
    timeouts.ReadTotalTimeoutConstant = kSlackMs;
    timeouts.WriteTotalTimeoutMultiplier = kPerByteMs;
    timeouts.WriteTotalTimeoutConstant = kSlackMs;
    if (!SetCommTimeouts(m_hPort, &timeouts)) {
        AppendFailure(log, "Error setting timeouts.\r\n", GetLastError());
        return -1;
    }

    log += "Com port opened\r\n";
    return 0;
}

int CComPort::Close(CString& log)
{
    if (IsOpen()) {
        CloseHandle(m_hPort);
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
    DWORD got = 0;
    if (!ReadFile(m_hPort, buffer, kReadChunk, &got, nullptr)) {
        // Bytes that came before the failure are delivered now; the failure
        // shows again at the next call, which reports it.
        if (got > 0)
            return static_cast<int>(got);
        log += "Error when reading from serial port.\r\n";
        return -1;
    }
    // Some drivers end every read of a line that went away in time, with
    // nothing (Wine's on a hung-up terminal, as a terminal's read then ends
    // at once): the line's status, which fails there, tells it from an idle
    // line.
    DWORD errors = 0;
    COMSTAT status{};
    if (got == 0 && !ClearCommError(m_hPort, &errors, &status)) {
        log += "Error when reading from serial port.\r\n";
        return -1;
    }
    return static_cast<int>(got);
}

int CComPort::Write(const std::uint8_t* data, std::uint8_t count, CString& log)
{
    if (!IsOpen()) {
        log += "Com port not open at write\r\n";
        return -1;
    }
    DWORD put = 0;
    // A write that runs out of time succeeds with the count the line took.
    if (!WriteFile(m_hPort, data, count, &put, nullptr) && put == 0) {
        log += SystemErrorText(GetLastError());
        log += "Error when writing to serial port.\r\n";
        return -1;
    }
    CString line;
    for (int i = 0; i < count; ++i)
        line.AppendFormat("%d ", static_cast<int>(data[i]));
    line += " has been written (";
    line.AppendFormat("%d bytes)\r\n", static_cast<int>(put));
    log += line;
    return static_cast<int>(put);
}
