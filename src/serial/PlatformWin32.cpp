// The Windows side of the serial module beside CComPort: port naming, the
// system's error texts, and the pieces of the unplug handling that rest on
// Linux device nodes. On Windows the COM number is the device; there is no
// port directory and no /dev to watch.
#include <windows.h>

#include "serial/ComPort.h"
#include "serial/DeviceWatch.h"
#include "serial/KernelLineCounters.h"

CString PortDeviceName(std::int16_t portNumber)
{
    CString name;
    name.Format("COM%d:", static_cast<int>(portNumber));
    return name;
}

std::string PortDirectory()
{
    return std::string();
}

std::string ResolvePortDevice(std::int16_t portNumber)
{
    // "COM10:" and up fail to open by their plain names; the device path
    // reaches every COM number, 1 to 9 included.
    if (portNumber < 1)
        return std::string();
    return "\\\\.\\COM" + std::to_string(static_cast<int>(portNumber));
}

CString SystemErrorText(std::uint32_t errorCode)
{
    char* message = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, errorCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text;
    if (length > 0 && message)
        text.assign(message, length);
    if (message)
        LocalFree(message);
    // The system's texts end in "\r\n" already, some with a space before it;
    // every text ends in exactly one "\r\n", as on Linux.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (!text.empty())
        text += "\r\n";
    return CString(text);
}

KernelLineCounters ReadKernelLineCounters(const CComPort&)
{
    // ClearCommError reports error flags, not counts, and clears them as it
    // reads: nothing to show beside the line-health counters.
    return KernelLineCounters{};
}

// The wait for a returning device: no change notification for COM ports
// here, so the reconnect loop looks again at each of its rechecks; Wake still
// ends a wait at once.
DeviceWatcher::DeviceWatcher() : m_wake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

DeviceWatcher::~DeviceWatcher()
{
    if (m_wake)
        CloseHandle(m_wake);
}

void DeviceWatcher::Watch(const std::vector<std::string>&) {}

void DeviceWatcher::Unwatch() {}

void DeviceWatcher::Drain() {}

bool DeviceWatcher::Wait(std::chrono::milliseconds timeout)
{
    if (!m_wake) {
        ::Sleep(static_cast<DWORD>(timeout.count()));
        return false;
    }
    return WaitForSingleObject(m_wake, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

void DeviceWatcher::Wake()
{
    if (m_wake)
        SetEvent(m_wake);
}

std::vector<std::string> ReturnDirectories(std::int16_t, const std::string&)
{
    return {};
}

bool PortDevicePresent(std::int16_t portNumber)
{
    // QueryDosDevice knows the COM names Windows has now, without opening one.
    if (portNumber < 1)
        return false;
    char target[512];
    const std::string name = "COM" + std::to_string(static_cast<int>(portNumber));
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0)
        return true;
    // Not every system lists its COM names there (Wine lists none): the
    // device opened for its attributes alone, which reads and changes
    // nothing. Refused means it is there, held by someone.
    const HANDLE probe = CreateFileA(ResolvePortDevice(portNumber).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool LineIsLost(HANDLE handle, std::int16_t portNumber)
{
    if (handle == NULL_HANDLE)
        return false;
    // A handle whose device went away fails every status call.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status))
        return true;
    return !PortDevicePresent(portNumber);
}

std::string DevicePathOf(HANDLE)
{
    return std::string();
}
