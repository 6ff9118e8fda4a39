/*
 * Parses COM names and Plug and Play ids as plain text, and turns the error code of a failed open
 * into findings with advice. The id parsers rest on two helpers that ignore case: one finds four
 * hex digits after a key, the other tests a prefix. Nothing here calls Win32 or keeps state, so a
 * result depends on the arguments alone.
 */
#include "serial/WindowsPorts.h"

#include <cctype>

namespace {

// The Win32 error codes the doctor tells apart (winerror.h), here as
// numbers: this file is built on every system.
constexpr unsigned long WIN32_FILE_NOT_FOUND = 2;
constexpr unsigned long WIN32_PATH_NOT_FOUND = 3;
constexpr unsigned long WIN32_ACCESS_DENIED = 5;
constexpr unsigned long WIN32_SHARING_VIOLATION = 32;

bool IsHex(char c)
{
    // The cast matters: a plain char from 0x80 up may be negative, which isxdigit does not accept.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The four hex digits after `key` ("VID_") where the id has them after a
// separator ('\', '&' or '+') or at its start.
std::string FourHexAfter(std::string_view id, std::string_view key)
{
    std::string upper(id);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A rejected match does not end the search: it goes on one character further, so a later,
    // properly separated key is still found.
    for (std::size_t at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
        const bool separated = at == 0 || upper[at - 1] == '\\' || upper[at - 1] == '&' || upper[at - 1] == '+';
        const std::size_t digits = at + key.size();
        if (!separated || digits + 4 > upper.size())
            continue;
        const std::string value = upper.substr(digits, 4);
        bool hex = true;
        for (const char c : value)
            hex = hex && IsHex(c);
        // A fifth hex digit rejects the match rather than cutting it short: "VID_0403&" gives
        // "0403", "VID_04031" gives nothing.
        const bool ends = digits + 4 == upper.size() || !IsHex(upper[digits + 4]);
        if (hex && ends)
            return value;
    }
    return std::string();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

int ComNumberOf(std::string_view name)
{
    // The length is tested before name[3] is read. At most five digits pass, so the sum below
    // stays within 99999 and cannot overflow an int. The test for '0' turns away "COM0" as well as
    // "COM03", leaving one spelling per number.
    if (!StartsWithNoCase(name, "COM") || name.size() < 4 || name.size() > 8 || name[3] == '0')
        return 0;
    int number = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    // Five digits can still exceed the range: "COM32768" gives 0.
    return number <= 32767 ? number : 0;
}

bool UsbIdsOf(std::string_view deviceId, std::string& vendorId, std::string& productId)
{
    vendorId = FourHexAfter(deviceId, "VID_");
    productId = FourHexAfter(deviceId, "PID_");
    // Both ids or neither: a lone vendor id is cleared too. The arguments are overwritten even on
    // failure, so a caller can try a second id text with the same strings.
    if (vendorId.empty() || productId.empty()) {
        vendorId.clear();
        productId.clear();
        return false;
    }
    return true;
}

std::string SerialOfInstanceId(std::string_view instanceId)
{
    if (StartsWithNoCase(instanceId, "FTDIBUS\\")) {
        // FTDIBUS\VID_xxxx+PID_xxxx+<serial><channel>\<index>
        const std::size_t end = instanceId.find('\\', 8);
        // 8 is the length of "FTDIBUS\". For "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000" ids
        // becomes "VID_0403+PID_6001+A50285BIA", with its plus signs at 8 and 17, and the text
        // after the second is "A50285BIA". Without another backslash, ids runs to the end.
        const std::string_view ids = instanceId.substr(8, end == std::string_view::npos ? end : end - 8);
        const std::size_t firstPlus = ids.find('+');
        const std::size_t secondPlus = firstPlus == std::string_view::npos ? firstPlus : ids.find('+', firstPlus + 1);
        if (secondPlus == std::string_view::npos || secondPlus + 1 >= ids.size())
            return std::string();
        // Only nine characters ending in A to D lose the last one, so an eight-character serial
        // that itself ends in 'A' stays whole.
        std::string serial(ids.substr(secondPlus + 1));
        // FTDI's serial numbers are eight characters; the channel letter follows.
        if (serial.size() == 9 && serial.back() >= 'A' && serial.back() <= 'D')
            serial.pop_back();
        return serial;
    }
    const std::size_t first = instanceId.find('\\');
    const std::size_t last = instanceId.rfind('\\');
    // Two different backslashes and some text after the last are needed. In
    // "USB\VID_0403&PID_6001\A50285BI" they stand at 3 and 21, which leaves the hardware part
    // between them and the serial behind.
    if (first == std::string_view::npos || last == first || last + 1 >= instanceId.size())
        return std::string();
    const std::string_view hardware = instanceId.substr(first + 1, last - first - 1);
    std::string upperHardware(hardware);
    for (char& c : upperHardware)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper case serves this test alone; the serial is returned in the case the id has.
    if (upperHardware.find("&MI_") != std::string::npos)
        return std::string();
    const std::string_view serial = instanceId.substr(last + 1);
    if (serial.find('&') != std::string_view::npos)
        return std::string();
    return std::string(serial);
}

std::vector<DoctorFinding> OpenFailureFindings(int number, unsigned long error, const std::string& errorText,
                                               const std::vector<std::string>& holders)
{
    const std::string com = "COM" + std::to_string(number);
    std::vector<DoctorFinding> findings;
    if (error == WIN32_FILE_NOT_FOUND || error == WIN32_PATH_NOT_FOUND) {
        findings.push_back({com + " does not exist: Windows has no port of that number now.",
                            "Plug the adapter in (or switch the instrument on) and look up its number under "
                            "Ports (COM & LPT) in Device Manager, or with velmora-cli ports --details."});
    } else if (error == WIN32_ACCESS_DENIED || error == WIN32_SHARING_VIOLATION) {
        // An access error gives one general finding when no holder is known, otherwise one for
        // each holder. The other branches ignore holders, and every branch adds at least one
        // finding.
        if (holders.empty())
            findings.push_back({com + " is held by another program, or access to it is denied (Windows does not "
                                      "tell which program holds this port).",
                                "Close the other program that uses it (another console, a terminal, a modem or GPS "
                                "tool), then Connect again."});
        for (const std::string& holder : holders)
            findings.push_back({com + " is held by " + holder + ".",
                                "Close that program, or let it give up the port, then Connect again."});
    } else {
        findings.push_back({com + " does not open: " + errorText + ".",
                            "Look at the port in Device Manager: a yellow mark means its driver has a problem; "
                            "unplug the adapter and plug it in again."});
    }
    return findings;
}
