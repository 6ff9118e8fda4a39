/*
 * Works out why a serial port cannot be used and returns findings that pair each problem with a
 * remedy. DiagnosePort turns a COM number into a device path and passes it to DiagnoseDevice,
 * which checks that the node exists and is a character device, then the permissions, then other
 * holders, and last the line settings. A missing or unsuitable node ends the diagnosis at once,
 * while permission and holder findings add up. The line test opens the device, so it runs only
 * when the two checks before it found nothing. CheckGrabbers stands apart: it looks at running
 * processes, not at a particular device.
 */
#include "serial/PortDoctor.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "serial/ComPort.h"
#include "serial/LineSettings.h"
#include "serial/PortSurvey.h"

namespace {

// A gid without an entry in the group database is given as its number, so a finding always has
// something to name.
std::string GroupName(gid_t gid)
{
    if (const group* entry = ::getgrgid(gid))
        return entry->gr_name;
    return std::to_string(gid);
}

// The links under /proc/<pid>/fd name the resolved device, so a COM entry that is itself a link
// must be resolved before it can be compared with them. Empty when the path does not resolve.
std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The entries of /proc with all-digit names are the process ids. The list is a snapshot: a process
// may end before its files are read, so callers must cope with ids that no longer exist.
std::vector<std::string> Processes()
{
    std::vector<std::string> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            pids.push_back(name);
    }
    ::closedir(proc);
    return pids;
}

// Empty when the process has ended meanwhile, because getline then leaves name untouched.
std::string CommandName(const std::string& pid)
{
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether the user's login name is listed in the group (or it is the
// user's primary group in the password database).
bool ListedInGroup(const Identity& identity, gid_t gid)
{
    // The primary group needs its own test, since a group's member list usually leaves out the
    // users who have it as their primary group.
    if (const passwd* account = ::getpwuid(identity.uid))
        if (account->pw_gid == gid)
            return true;
    if (const group* entry = ::getgrgid(gid))
        for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member)
            if (identity.user == *member)
                return true;
    return false;
}

}  // namespace

// The groups are those the running process holds, which can differ from the group database after a
// recent usermod. CheckPermission uses that difference to choose its advice.
Identity CurrentIdentity()
{
    Identity identity;
    identity.uid = ::getuid();
    identity.gid = ::getgid();
    // A size of 0 asks only for the number of groups; the second call fills the list. If that call
    // fails, the list ends up empty.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        identity.groups.resize(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, identity.groups.data());
        identity.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    if (const passwd* account = ::getpwuid(identity.uid))
        identity.user = account->pw_name;
    else if (const char* name = ::getenv("USER"))
        identity.user = name;
    return identity;
}

// Follows the kernel's order of owner, group, others, where only the first class that matches
// counts. Returns true and adds nothing, or returns false with exactly one finding added.
bool CheckPermission(const std::string& device, const struct stat& info, const Identity& identity,
                     bool userListedInGroup, std::vector<DoctorFinding>& findings)
{
    if (identity.uid == 0)
        return true;
    const mode_t mode = info.st_mode;
    // The owner's bits decide alone: with mode 0066 the owner is refused although group and others
    // may read and write.
    if (identity.uid == info.st_uid) {
        if ((mode & S_IRUSR) != 0 && (mode & S_IWUSR) != 0)
            return true;
        findings.push_back({device + ": no permission to open it: it is yours, but its mode lets its owner "
                                     "not read and write it",
                            "chmod u+rw " + device});
        return false;
    }
    const bool inGroup = identity.gid == info.st_gid ||
                         std::find(identity.groups.begin(), identity.groups.end(), info.st_gid) !=
                             identity.groups.end();
    const bool groupMay = (mode & S_IRGRP) != 0 && (mode & S_IWGRP) != 0;
    if (inGroup && groupMay)
        return true;
    // The bits for others do not help a member of the group: with mode 0606 a member is refused
    // and a stranger is let in.
    if (!inGroup && (mode & S_IROTH) != 0 && (mode & S_IWOTH) != 0)
        return true;

    const std::string user = identity.user.empty() ? "$USER" : identity.user;
    const std::string group = GroupName(info.st_gid);
    if (!groupMay) {
        // Each octal digit is shifted out on its own: 0620 gives 6, 2 and 0, shown as "620". Its
        // group may write but not read, which is not enough here.
        findings.push_back({device + ": no permission to open it, and its group " + group +
                                " may not open it either (mode " + std::to_string((mode >> 6) & 7) +
                                std::to_string((mode >> 3) & 7) + std::to_string(mode & 7) + ")",
                            "give the group access with a udev rule, for a test: sudo chmod g+rw " + device});
    } else if (userListedInGroup) {
        // The group has access, yet this process is not in it although the database lists the
        // user. A process gets its groups at login, so only a new session or newgrp picks up the
        // change.
        findings.push_back({device + ": no permission to open it in this session: the group " + group +
                                " grants it, and " + user + " is in that group, but only since this session began",
                            "log out and log in again (or run: newgrp " + group + ")"});
    } else {
        findings.push_back({device + ": no permission to open it: the group " + group + " grants it, and " +
                                user + " is not in that group",
                            "sudo usermod -aG " + group + " " + user + "  then log out and log in again"});
    }
    return false;
}

// Compares every open descriptor of the other processes with the resolved device. Processes whose
// descriptors may not be listed are passed over, so no finding does not prove that nobody holds
// the device.
void CheckHolders(const std::string& device, std::vector<DoctorFinding>& findings)
{
    const std::string target = Canonical(device);
    if (target.empty())
        return;
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : Processes()) {
        if (pid == self)
            continue;
        const std::string fdDirectory = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDirectory.c_str());
        if (fds == nullptr)
            continue;  // not ours to look at
        // The search stops at the first match, so a process with several descriptors on the device
        // is reported once.
        bool holds = false;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            // readlink() adds no terminating NUL, so the string is built from the returned length.
            // A descriptor closed in the meantime gives -1 and is skipped.
            std::array<char, PATH_MAX> link{};
            const std::string path = fdDirectory + "/" + entry->d_name;
            const ssize_t length = ::readlink(path.c_str(), link.data(), link.size() - 1);
            if (length > 0 && target == std::string(link.data(), static_cast<std::size_t>(length))) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds) {
            // A program names itself: shown as PrintableAscii, like a link's target.
            const std::string name = PrintableAscii(CommandName(pid));
            findings.push_back({device + ": held by another program: process " + pid + " (" + name + ")",
                                "end that program, or close the port in it (kill " + pid + ")"});
        }
    }
}

// Matches on the exact command name and keeps the first process id of each, so there is at most
// one finding per program. It reports that the program runs, not that it holds a device.
void CheckGrabbers(std::vector<DoctorFinding>& findings)
{
    bool modemManager = false;
    bool brltty = false;
    std::string modemPid;
    std::string brlttyPid;
    for (const std::string& pid : Processes()) {
        const std::string name = CommandName(pid);
        if (name == "ModemManager" && !modemManager) {
            modemManager = true;
            modemPid = pid;
        } else if (name == "brltty" && !brltty) {
            brltty = true;
            brlttyPid = pid;
        }
    }
    if (modemManager)
        findings.push_back(
            {"ModemManager is running (process " + modemPid +
                 "): it probes new USB serial adapters as modems and may hold them for seconds after the plug",
             "make it leave the adapter alone with a udev rule: echo 'ATTRS{idVendor}==\"VVVV\", "
             "ATTRS{idProduct}==\"PPPP\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
             "/etc/udev/rules.d/99-velmora.rules && sudo udevadm control --reload (VVVV and PPPP from lsusb), "
             "or when no modem is used: sudo systemctl disable --now ModemManager"});
    if (brltty)
        findings.push_back(
            {"brltty is running (process " + brlttyPid +
                 "): it takes USB serial adapters it mistakes for braille displays (CH340, CP210x) away",
             "when no braille display is used: sudo systemctl mask --now brltty-udev.service brltty.service "
             "(or sudo apt remove brltty), then plug the adapter in again"});
}

void CheckLineSettings(const std::string& device, std::vector<DoctorFinding>& findings)
{
    // Without O_NONBLOCK the open could wait for a carrier signal; O_NOCTTY keeps the line from
    // becoming this process's controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        findings.push_back({device + ": cannot be opened: " + std::strerror(errno),
                            "see the findings above; when there are none, unplug the adapter and plug it in again"});
        return;
    }
    // These settings are both the base for the trial and what is written back after it. Reading
    // them fails on a character device that is no terminal, such as /dev/null.
    termios before{};
    if (::tcgetattr(fd, &before) != 0) {
        findings.push_back({device + ": is not a serial line (" + std::strerror(errno) + ")",
                            "point the COM entry at the adapter's tty device: velmora-cli ports lists them"});
        ::close(fd);
        return;
    }
    termios wanted = before;
    MakeConsoleLine(wanted);
    termios applied{};
    // tcsetattr() reports success when it could make any of the changes, so the settings are read
    // back and compared before the driver counts as taking them.
    const bool taken = ::tcsetattr(fd, TCSANOW, &wanted) == 0 && ::tcgetattr(fd, &applied) == 0 &&
                       IsConsoleLine(applied);
    ::tcsetattr(fd, TCSANOW, &before);
    ::close(fd);
    if (!taken)
        findings.push_back({device + ": the driver does not take 57600 baud 8N1",
                            "use an adapter whose driver supports 57600 baud (FTDI, CP210x, CH340, PL2303 do)"});
}

std::vector<DoctorFinding> DiagnoseDevice(const std::string& device, const Identity& identity)
{
    std::vector<DoctorFinding> findings;
    // stat() follows links, so a COM entry is judged by the device it leads to.
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) {
        findings.push_back({device + ": not there (" + std::string(std::strerror(errno)) + ")",
                            "plug the adapter in; velmora-cli ports lists the serial devices present"});
        return findings;
    }
    if (!S_ISCHR(info.st_mode)) {
        findings.push_back({device + ": not a character device",
                            "point the COM entry at the adapter's tty device: velmora-cli ports lists them"});
        return findings;
    }
    const bool may = CheckPermission(device, info, identity, ListedInGroup(identity, info.st_gid), findings);
    // Remembers the count after the permission check, so that growth can only mean that
    // CheckHolders found a holder.
    const std::size_t before = findings.size();
    CheckHolders(device, findings);
    // Opening a held line would take bytes meant for its holder.
    if (may && findings.size() == before)
        CheckLineSettings(device, findings);
    return findings;
}

// device is set only once the number leads to a usable path; the early returns leave it as the
// caller had it. Those returns also carry the COM number in assignNumber, which findings from
// DiagnoseDevice leave at 0.
std::vector<DoctorFinding> DiagnosePort(int number, const Identity& identity, std::string& device)
{
    const std::string name = "COM" + std::to_string(number);
    const std::string directory = PortDirectory();
    const std::string entry = directory + "/" + name;
    const std::string assign = "velmora-cli ports --assign " + std::to_string(number) + " DEVICE";
    struct stat info {};
    // lstat() sees the entry itself, which tells a dangling link from a missing entry. For a link,
    // the stat() that follows overwrites info with the target's data, so the character device test
    // below judges the target.
    if (::lstat(entry.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode) && ::stat(entry.c_str(), &info) != 0) {
            std::array<char, PATH_MAX> link{};
            const ssize_t length = ::readlink(entry.c_str(), link.data(), link.size() - 1);
            // Whatever the link says, it reaches the terminal as printable ASCII.
            const std::string target =
                length > 0 ? PrintableAscii(std::string_view(link.data(), static_cast<std::size_t>(length))) : "";
            return {{name + ": the entry " + entry + " leads to " + target + ", which is not there (" +
                         std::strerror(errno) + ")",
                     "plug the adapter in; if it is in, map " + name + " to it again: " + assign +
                         " (velmora-cli ports lists the devices)",
                     number}};
        }
        if (!S_ISCHR(info.st_mode))
            return {{name + ": the entry " + entry + " is not a serial device",
                     "map " + name + " to the adapter: " + assign + " (velmora-cli ports lists the devices)", number}};
        device = entry;
    } else if (number >= 1 && ::stat(("/dev/ttyS" + std::to_string(number - 1)).c_str(), &info) == 0) {
        // Legacy ports count from 0, so COM3 becomes /dev/ttyS2. They are tried only when the COM
        // entry is absent, and never for numbers below 1.
        device = "/dev/ttyS" + std::to_string(number - 1);
    } else {
        return {{name + ": no entry " + entry + " and no legacy port /dev/ttyS" + std::to_string(number - 1),
                 "map " + name + " to the adapter: " + assign + " (velmora-cli ports lists the devices)", number}};
    }
    return DiagnoseDevice(device, identity);
}
