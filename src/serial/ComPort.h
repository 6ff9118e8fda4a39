// The console's only access to the instrument's line: one COM device, opened
// by number exclusively at 57600 baud 8N1, raw and 8-bit clean, read in
// chunks of at most 8 bytes. Every operation reports what it did as lines
// appended to the caller's log. No locking here: callers hold the port lock of the console that owns the port.
#pragma once

#include <cstdint>
#include <string>

#include "platform/CString.h"

#ifdef _WIN32
// The handle CreateFile gives (the same type <windows.h> names HANDLE, so
// the two declarations agree). A failed CreateFile's INVALID_HANDLE_VALUE is
// never stored: no device held is the null handle.
using HANDLE = void*;
inline constexpr HANDLE NULL_HANDLE = nullptr;
#else
using HANDLE = int;                       // a file descriptor
inline constexpr HANDLE NULL_HANDLE = -1;  // no device held
#endif

class CComPort {
public:
    CComPort() = default;
    ~CComPort();  // closes a held device; logs nothing
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    bool IsOpen() const { return m_hPort != NULL_HANDLE; }

    // 0 when the device is open and configured, -1 otherwise. A failure after
    // the device was opened (reading or applying its settings) leaves it open
    // and held. While a device is held, Open refuses as for a busy device and
    // keeps the held one, so no descriptor is ever lost.
    int Open(CString& log, std::int16_t portNumber);
    // Always 0.
    int Close(CString& log);
    // Reads up to 8 bytes into buffer: 0..8, or -1 on failure. Returns once 8
    // came, 80 ms after the latest byte, or 130 ms after it began. A hung-up
    // line fails at once (bytes read before the hang-up come first).
    int Read(std::uint8_t* buffer, CString& log);
    // Writes count bytes within 10 ms per byte plus 50 ms: the count written
    // (smaller when the time ran out), or -1 on failure.
    int Write(const std::uint8_t* data, std::uint8_t count, CString& log);

    HANDLE m_hPort = NULL_HANDLE;
    // Devices taken by Open so far (also those whose settings then failed):
    // a reader that sees it change knows the bytes it holds came from an
    // earlier connection.
    std::uint32_t m_nOpenCount = 0;
};

// The system's message for an error number, ending in "\r\n".
CString SystemErrorText(std::uint32_t errorCode);

// "COM%d:" of the port number.
CString PortDeviceName(std::int16_t portNumber);

// The directory whose entries COM<n> name the devices: $VELMORA_PORTS when
// set, otherwise ~/.velmora/ports. "" on Windows, where the COM number is
// the device.
std::string PortDirectory();

// The device path that COM<n> reaches: <port directory>/COM<n> when that
// entry exists, otherwise /dev/ttyS<n-1> for n >= 1; "" when nothing can.
// On Windows \\.\COM<n> for n >= 1: the plain name "COM<n>" reaches only
// COM1 to COM9 there, the device path every port.
std::string ResolvePortDevice(std::int16_t portNumber);
