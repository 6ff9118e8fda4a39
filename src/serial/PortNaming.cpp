// How a COM number becomes a device path. Only the number itself reaches the
// path, formatted in decimal, so nothing the operator types can point the
// console at another file.
#include "serial/ComPort.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The home directory from the password database, for sessions without HOME.
std::string HomeFromPasswordDatabase()
{
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::string();
    return found->pw_dir;
}

}  // namespace

CString PortDeviceName(std::int16_t portNumber)
{
    CString name;
    name.Format("COM%d:", static_cast<int>(portNumber));
    return name;
}

std::string PortDirectory()
{
    // An empty VELMORA_PORTS counts as unset: it would otherwise name "/COM<n>".
    if (const char* configured = std::getenv("VELMORA_PORTS"); configured && *configured)
        return configured;
    std::string home;
    if (const char* fromEnvironment = std::getenv("HOME"); fromEnvironment && *fromEnvironment)
        home = fromEnvironment;
    else
        home = HomeFromPasswordDatabase();
    if (home.empty())
        return std::string();
    return home + "/.velmora/ports";
}

std::string ResolvePortDevice(std::int16_t portNumber)
{
    const int number = portNumber;
    const std::string directory = PortDirectory();
    if (!directory.empty()) {
        const std::string entry = directory + "/COM" + std::to_string(number);
        // lstat: a link whose target is gone still names this port, so its
        // open fails visibly instead of quietly reaching the legacy device.
        struct stat info {};
        if (lstat(entry.c_str(), &info) == 0)
            return entry;
    }
    if (number >= 1)
        return "/dev/ttyS" + std::to_string(number - 1);
    return std::string();
}
