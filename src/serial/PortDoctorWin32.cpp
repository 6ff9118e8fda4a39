// The doctor on Windows: opens COM<n> as the console does, and when it does
// not open says why in the operator's words; when it opens, tries the
// console's line settings and puts the port's own back.
#include <windows.h>
#include <restartmanager.h>

#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "serial/LineSettingsWin32.h"
#include "serial/PrintableAscii.h"
#include "serial/WindowsPorts.h"

namespace {

// Trailing line ends, blanks and full stops are cut so that callers can set the text inside a
// sentence and add their own full stop. An error the system has no text for becomes its number, as
// in "error 1234", so a finding is not left without a reason.
std::string ErrorText(DWORD error)
{
    std::string text = SystemErrorText(error).Str();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "error " + std::to_string(error);
    return text;
}

// Each unit from 0x80 up becomes one '?', so a character stored as a surrogate pair gives two. The
// text must end in a null, which is what stops the loop.
std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text != L'\0'; ++text)
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return PrintableAscii(narrow);
}

// The programs the Restart Manager says hold the device, "name (process
// id)" each. Windows often cannot tell for a serial port (its driver keeps
// no list the Restart Manager reads): then none.
std::vector<std::string> HoldersOf(const std::wstring& device)
{
    std::vector<std::string> holders;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return holders;
    LPCWSTR files[] = {device.c_str()};
    if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        // count goes in as the room in info and comes back as the number of entries. A list longer
        // than 16 gives ERROR_MORE_DATA, which is accepted as well, so the loop is bounded by the
        // array size as well as by count.
        UINT needed = 0;
        UINT count = 16;
        RM_PROCESS_INFO info[16] = {};
        DWORD reasons = 0;
        const DWORD result = RmGetList(session, &needed, &count, info, &reasons);
        if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
            for (UINT i = 0; i < count && i < 16; ++i) {
                if (info[i].Process.dwProcessId == GetCurrentProcessId())
                    continue;
                holders.push_back(Narrow(info[i].strAppName) + " (process "
                                  + std::to_string(info[i].Process.dwProcessId) + ")");
            }
        }
    }
    RmEndSession(session);
    return holders;
}

}  // namespace

std::vector<DoctorFinding> DiagnoseWindowsPort(int number)
{
    std::vector<DoctorFinding> findings;
    const std::string com = "COM" + std::to_string(number);
    // This test has to come before the cast to 16 bits below: 32768 would turn into -32768 there
    // and name another port.
    if (number < 1 || number > 32767) {
        findings.push_back({com + " is not a COM number Windows has.", "Give a number from 1 to 32767."});
        return findings;
    }
    const std::string path = ResolvePortDevice(static_cast<std::int16_t>(number));
    // Share mode 0 asks for the port exclusively, so a port another program has open fails here
    // instead of being reconfigured under it.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The code is read at once, because later system calls may overwrite it.
        const DWORD error = GetLastError();
        std::vector<std::string> holders;
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            holders = HoldersOf(std::wstring(path.begin(), path.end()));
        return OpenFailureFindings(number, error, ErrorText(error), holders);
    }
    DCB old{};
    old.DCBlength = sizeof old;
    if (!GetCommState(handle, &old)) {
        findings.push_back({com + " is not a serial port its driver will set up: " + ErrorText(GetLastError()) + ".",
                            "Check that " + com + " is the instrument's adapter (velmora-cli ports)."});
        CloseHandle(handle);
        return findings;
    }
    // Starting from the port's own settings leaves any field MakeConsoleLine does not set at a
    // value the driver itself reported.
    DCB console = old;
    MakeConsoleLine(console);
    // Success from SetCommState does not prove that the driver kept the values, so they are read
    // back into a separate DCB and compared.
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!SetCommState(handle, &console)) {
        findings.push_back({"The driver of " + com + " refuses 57600 baud 8N1: " + ErrorText(GetLastError()) + ".",
                            "Use an adapter whose driver takes 57600 baud, or update its driver."});
    } else if (!GetCommState(handle, &applied) || !IsConsoleLine(applied)) {
        findings.push_back({"The driver of " + com + " takes 57600 baud 8N1 but does not keep it.",
                            "Use an adapter whose driver takes 57600 baud, or update its driver."});
    }
    // Runs whether the trial was refused, altered or kept, and must precede CloseHandle, which
    // ends access to the port.
    SetCommState(handle, &old);
    CloseHandle(handle);
    return findings;
}
