/*
 * Builds a picture of which COM numbers lead to which serial devices, and changes it by writing
 * symbolic links. SurveyPorts first reads the port directory, then the legacy ttyS nodes, then the
 * USB and ACM nodes with their by-id links; the sets filled by the earlier passes decide what
 * counts as hidden or unreached in the later ones. Paths are compared in canonical form, so
 * different links to one device count as the same. FreePortNumbers works on a finished survey,
 * while AssignPort looks at the file system afresh, checks the device, and puts the new link in
 * place as its last step.
 */
#include "serial/PortSurvey.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "serial/ComPort.h"

namespace {

// The device tree's roots; tests set a fake tree through the environment.
std::string RootFrom(const char* variable, const char* fallback)
{
    // A variable that is set but empty counts as unset; otherwise the paths built from it would
    // start at the file system root.
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::string DeviceDirectory()
{
    return RootFrom("VELMORA_DEV_DIR", "/dev");
}

std::string ByIdDirectory()
{
    return RootFrom("VELMORA_BY_ID_DIR", "/dev/serial/by-id");
}
std::string TtyClassDirectory()
{
    return RootFrom("VELMORA_SYS_TTY_DIR", "/sys/class/tty");
}

// Names come in whatever order readdir gives, so callers sort where order matters. A directory
// that cannot be opened looks the same as an empty one.
std::vector<std::string> DirectoryNames(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// The number after `prefix` when the rest of name is plain decimal digits.
bool NumberAfter(const std::string& name, const std::string& prefix, long& number)
{
    // The prefix alone is refused, and at most six digits may follow, so strtol cannot overflow.
    // Leading zeros pass here: "ttyS007" with prefix "ttyS" gives 7. On failure number is left
    // alone.
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 6)
        return false;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    number = std::strtol(digits.c_str(), nullptr, 10);
    return true;
}

// "COM<n>" exactly as the console forms it from a 16-bit number.
bool ConsoleNumber(const std::string& name, int& number)
{
    if (name.rfind("COM", 0) != 0)
        return false;
    const std::string digits = name.substr(3);
    const bool negative = !digits.empty() && digits[0] == '-';
    long value = 0;
    if (!NumberAfter(digits, negative ? "-" : "", value))
        return false;
    value = negative ? -value : value;
    // Writing the number out again and comparing refuses other spellings of it. "COM-5" gives 5,
    // then -5, then "COM-5" and passes; "COM03" gives "COM3" and "COM-0" gives "COM0", so both
    // fail.
    if (value < -32768 || value > 32767 || "COM" + std::to_string(value) != name)
        return false;
    number = static_cast<int>(value);
    return true;
}

// An empty result means the path does not resolve, for instance because a link's target is gone.
// Callers test for that before using it.
std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

const char* KindOf(mode_t mode)
{
    if (S_ISCHR(mode))
        return "character device";
    if (S_ISREG(mode))
        return "regular file";
    if (S_ISDIR(mode))
        return "directory";
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISSOCK(mode))
        return "socket";
    if (S_ISBLK(mode))
        return "block device";
    return "unknown kind of file";
}

PortEntry DescribeEntry(const std::string& directory, const std::string& name)
{
    PortEntry entry;
    entry.name = name;
    // For a name the console would not form, number keeps its default 0, so it has meaning only
    // together with usable.
    entry.usable = ConsoleNumber(name, entry.number);
    const std::string path = directory + "/" + name;
    struct stat info {};
    // lstat looks at the entry itself, so a failure here means the name has vanished since the
    // listing or cannot be examined; a link with a missing target gets past this point and is
    // reported as dangling below.
    if (::lstat(path.c_str(), &info) != 0) {
        entry.problem = std::string("gone: ") + std::strerror(errno);
        return entry;
    }
    if (S_ISLNK(info.st_mode)) {
        entry.isLink = true;
        char target[PATH_MAX];
        // readlink adds no terminating null, so the text is taken by its returned length.
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length >= 0)
            entry.linkText.assign(target, static_cast<std::size_t>(length));
        // This overwrites info with the target's data. The kind check at the end therefore judges
        // what the link leads to, not the link.
        if (::stat(path.c_str(), &info) != 0) {
            entry.problem = std::string("dangling: ") + std::strerror(errno);
            return entry;
        }
    }
    entry.resolved = Canonical(path);
    if (!S_ISCHR(info.st_mode))
        entry.problem = std::string("not a serial device: ") + KindOf(info.st_mode);
    return entry;
}

// sysfs "type" of a serial core port: 0 is PORT_UNKNOWN, no UART answered the probe.
UartPresence UartOf(const std::string& ttyName)
{
    // A missing file, unreadable text or a negative value gives Unknown rather than None, and
    // FreePortNumbers then treats the port as possibly real.
    std::ifstream typeFile(TtyClassDirectory() + "/" + ttyName + "/type");
    long type = -1;
    if (!(typeFile >> type) || type < 0)
        return UartPresence::Unknown;
    return type == 0 ? UartPresence::None : UartPresence::Detected;
}


// A sysfs attribute's first line, printable ASCII only and at most 128 bytes:
// USB strings are whatever the device says.
std::string AttributeText(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return "";
    if (line.size() > 128)
        line.resize(128);
    line = PrintableAscii(line);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty both for a path that is not a link and for one that cannot be read; NamesOnTheWay takes
// either as the end of the chain.
std::string LinkTarget(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// The names path goes by on its way to the device, nearest the end first.
std::vector<std::string> NamesOnTheWay(const std::string& path)
{
    std::vector<std::string> names;
    std::string step = path;
    // The limit of 16 steps ends the walk when links form a loop.
    for (int hops = 0; hops < 16 && !step.empty(); ++hops) {
        names.push_back(BaseName(step));
        std::string target = LinkTarget(step);
        if (target.empty())
            break;
        // A relative target counts from the directory that holds the link. For /dev/serial/by-id/x
        // leading to ../../ttyUSB0, the next step is /dev/serial/by-id/../../ttyUSB0, whose base
        // name is ttyUSB0.
        if (target[0] != '/') {
            const std::size_t slash = step.find_last_of('/');
            target = (slash == std::string::npos ? std::string(".") : step.substr(0, slash)) + "/" + target;
        }
        step = target;
    }
    // The canonical name goes in last and so comes out first after the reversal. It may repeat the
    // last step's name, which costs the caller no more than a second lookup.
    const std::string canonical = Canonical(path);
    if (!canonical.empty())
        names.push_back(BaseName(canonical));
    std::reverse(names.begin(), names.end());
    return names;
}

bool IsCharacterDevice(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// "ttyUSB10" after "ttyUSB9", "ttyACM*" before "ttyUSB*".
bool DeviceOrder(const std::string& a, const std::string& b)
{
    // Splits a path into its text and its trailing number, so "/dev/ttyUSB10" becomes
    // ("/dev/ttyUSB", 10) and sorts after 9. A path without trailing digits gets -1 and comes
    // before the numbered ones with the same text.
    const auto split = [](const std::string& path) {
        std::size_t digits = path.size();
        while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9')
            --digits;
        const std::string tail = path.substr(digits);
        return std::make_pair(path.substr(0, digits), tail.empty() ? -1L : std::strtol(tail.c_str(), nullptr, 10));
    };
    return split(a) < split(b);
}

// A relative path made absolute from the current directory, its "." steps
// left out; ".." stays, for the kernel to follow from where the links on the
// way lead.
bool FromCurrentDirectory(std::string& path, std::string& error)
{
    // On failure path is left as given and error says why. From /dev, "./ttyUSB0" becomes
    // /dev/ttyUSB0, while "../x" becomes /dev/../x.
    std::error_code failure;
    const std::filesystem::path here = std::filesystem::current_path(failure);
    if (failure) {
        error = path + ": a relative path, and the current directory is unknown (" + failure.message() + ")";
        return false;
    }
    std::filesystem::path absolute = here;
    for (const std::filesystem::path& step : std::filesystem::path(path))
        if (step != "." && !step.empty())
            absolute /= step;
    path = absolute.string();
    return true;
}

}  // namespace

DeviceDetails DetailsOf(const std::string& path)
{
    DeviceDetails details;
    for (const std::string& name : NamesOnTheWay(path)) {
        if (name.empty() || name == "." || name == "..")
            continue;
        // The first name with a device link in the tty class directory settles the answer, and the
        // loop ends there. A name sysfs does not know, such as a by-id name, resolves to nothing
        // and is passed over.
        const std::string device = Canonical(TtyClassDirectory() + "/" + name + "/device");
        if (device.empty())
            continue;
        // The serial core's own port and controller devices (the serial-base
        // bus) stand between a UART's tty and its real driver: look past them.
        std::string holder = device;
        // Climbs one directory at a time, three levels at most, while the driver link points into
        // the serial-base bus. A level with no driver link also ends the climb and leaves the
        // driver empty.
        for (int level = 0; level < 3 && holder.size() > 1; ++level) {
            const std::string driver = LinkTarget(holder + "/driver");
            if (driver.find("/serial-base/") == std::string::npos) {
                details.driver = BaseName(driver);
                break;
            }
            holder = holder.substr(0, holder.find_last_of('/'));
        }
        // The USB device is an ancestor of the tty's interface.
        std::string at = device;
        // The idVendor file marks the USB device's directory. A ttyUSB device lies below its
        // interface, which lies below the USB device, so the file turns up two levels above the
        // start. A port that is not on USB runs out of levels and keeps these fields empty.
        for (int level = 0; level < 4 && at.size() > 1; ++level) {
            struct stat info {};
            if (::stat((at + "/idVendor").c_str(), &info) == 0) {
                details.vendorId = AttributeText(at + "/idVendor");
                details.productId = AttributeText(at + "/idProduct");
                details.manufacturer = AttributeText(at + "/manufacturer");
                details.product = AttributeText(at + "/product");
                details.serialNumber = AttributeText(at + "/serial");
                break;
            }
            at = at.substr(0, at.find_last_of('/'));
        }
        break;
    }
    return details;
}

std::string DetailsText(const DeviceDetails& details)
{
    // Separators go in only between parts that are present. With driver cdc_acm, ids 2341 and 0043
    // and nothing else, the result is "cdc_acm; (2341:0043)".
    std::string text = details.driver;
    std::string usb = details.manufacturer;
    if (!details.product.empty())
        usb += (usb.empty() ? "" : " ") + details.product;
    if (!details.vendorId.empty())
        usb += (usb.empty() ? "" : " ") + std::string("(") + details.vendorId + ":" + details.productId + ")";
    if (!details.serialNumber.empty())
        usb += (usb.empty() ? "" : ", ") + std::string("serial ") + details.serialNumber;
    if (!usb.empty())
        text += (text.empty() ? "" : "; ") + usb;
    return text;
}

PortSurvey SurveyPorts()
{
    PortSurvey survey;
    survey.directory = PortDirectory();
    struct stat info {};
    survey.directoryExists =
        !survey.directory.empty() && ::stat(survey.directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);

    // Both sets are filled from the entries before the device directory is read: entryNumbers
    // decides which legacy ports are hidden, and reached decides which devices are left out of the
    // unreached list.
    std::set<int> entryNumbers;
    std::set<std::string> reached;
    if (survey.directoryExists) {
        for (const std::string& name : DirectoryNames(survey.directory)) {
            if (name.rfind("COM", 0) != 0)
                continue;
            PortEntry entry = DescribeEntry(survey.directory, name);
            if (entry.problem.empty())
                entry.details = DetailsOf(survey.directory + "/" + name);
            // An entry whose name the console cannot form does not make its device reachable. A
            // link named COM03 to ttyUSB0 is listed, yet ttyUSB0 still appears as unreached unless
            // another entry leads there.
            if (entry.usable) {
                entryNumbers.insert(entry.number);
                if (!entry.resolved.empty())
                    reached.insert(entry.resolved);
            }
            survey.entries.push_back(std::move(entry));
        }
        // Usable entries come first, by number; the others have no valid number and are ordered by
        // name.
        std::sort(survey.entries.begin(), survey.entries.end(), [](const PortEntry& a, const PortEntry& b) {
            if (a.usable != b.usable)
                return a.usable;
            return a.usable ? a.number < b.number : a.name < b.name;
        });
    }

    std::vector<std::string> candidates;
    for (const std::string& name : DirectoryNames(DeviceDirectory())) {
        long index = 0;
        const std::string path = DeviceDirectory() + "/" + name;
        // ttyS0 is COM1, so the index must stay below 32767 for index + 1 to fit the console's
        // largest number.
        if (NumberAfter(name, "ttyS", index) && index < 32767 && IsCharacterDevice(path)) {
            LegacyPort port;
            port.number = static_cast<int>(index) + 1;
            port.device = path;
            port.uart = UartOf(name);
            port.hidden = entryNumbers.count(port.number) != 0;
            port.details = DetailsOf(path);
            // A hidden port's own number leads to the entry instead, so that number does not make
            // this device reached.
            if (!port.hidden)
                reached.insert(Canonical(path));
            survey.legacy.push_back(port);
        } else if ((NumberAfter(name, "ttyUSB", index) || NumberAfter(name, "ttyACM", index)) &&
                   IsCharacterDevice(path)) {
            candidates.push_back(path);
        }
    }
    std::sort(survey.legacy.begin(), survey.legacy.end(),
              [](const LegacyPort& a, const LegacyPort& b) { return a.number < b.number; });

    // Keyed by canonical device path, since several by-id links can lead to one device and all of
    // them are to be listed with it.
    std::map<std::string, std::vector<std::string>> byId;
    for (const std::string& name : DirectoryNames(ByIdDirectory())) {
        const std::string link = ByIdDirectory() + "/" + name;
        const std::string device = Canonical(link);
        if (!device.empty() && IsCharacterDevice(device)) {
            byId[device].push_back(link);
            candidates.push_back(device);
        }
    }
    // A device found both in the device directory and through by-id is in the list twice. Sorting
    // puts the equal paths side by side, which std::unique needs to drop the repeats.
    std::sort(candidates.begin(), candidates.end(), DeviceOrder);
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const std::string& device : candidates) {
        // Entries count by where they lead in the end, so an entry that names
        // the stable by-id link reaches the device node behind it.
        if (reached.count(Canonical(device)))
            continue;
        // For a device without by-id links, byId[device] yields an empty list. The names are
        // sorted afterwards because they were collected in directory order.
        SerialDevice unreached{device, byId[device], DetailsOf(device)};
        std::sort(unreached.byId.begin(), unreached.byId.end());
        survey.unreached.push_back(std::move(unreached));
    }
    return survey;
}

std::vector<int> FreePortNumbers(const PortSurvey& survey, std::size_t count)
{
    std::set<int> taken;
    for (const PortEntry& entry : survey.entries)
        if (entry.usable)
            taken.insert(entry.number);
    // Unknown counts as taken along with Detected; a legacy port is given away only when sysfs
    // says no UART is there.
    for (const LegacyPort& port : survey.legacy)
        if (port.uart != UartPresence::None)
            taken.insert(port.number);
    // With entries COM1 and COM3 and a legacy COM2 without a UART, a count of 2 gives 2 and 4. The
    // result is shorter than count when the numbers up to 32767 run out.
    std::vector<int> free;
    for (int number = 1; number <= 32767 && free.size() < count; ++number)
        if (!taken.count(number))
            free.push_back(number);
    return free;
}

std::string StableNameOf(const std::string& device)
{
    // Both sides are compared in canonical form, so device may itself be a link, even a by-id one.
    // Sorting the names makes the choice the same on each call, whatever order the directory lists
    // them in.
    const std::string target = Canonical(device);
    if (target.empty())
        return "";
    std::vector<std::string> names = DirectoryNames(ByIdDirectory());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string link = ByIdDirectory() + "/" + name;
        if (Canonical(link) == target)
            return link;
    }
    return "";
}

bool AssignPort(int number, const std::string& device, PortAssignment& assignment, std::string& error)
{
    // A bare name ("ttyUSB0") is a device under /dev; a relative path is
    // meant from here, the current directory: the link gets the absolute
    // path, since a relative target would be read from the port directory.
    std::string path = device.find('/') == std::string::npos ? DeviceDirectory() + "/" + device : device;
    if (!path.empty() && path[0] != '/' && !FromCurrentDirectory(path, error))
        return false;
    // info is kept to the end: its device and inode numbers identify the node that the finished
    // link has to reach.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISCHR(info.st_mode)) {
        error = path + ": not a serial device (" + KindOf(info.st_mode) + ")";
        return false;
    }
    const std::string directory = PortDirectory();
    if (directory.empty()) {
        error = "no port directory: set VELMORA_PORTS or HOME";
        return false;
    }
    // The stable by-id name keeps the mapping through a re-plug into another
    // socket and a renumbering; the name given is used when there is none.
    const std::string stable = StableNameOf(path);
    // These fields are filled before the link exists, so after a false return they may describe an
    // assignment that was not made. They are to be used only when the function returns true.
    assignment.entry = directory + "/COM" + std::to_string(number);
    assignment.target = stable.empty() ? path : stable;
    assignment.device = Canonical(path);

    // Made as the simulator makes it: the entries are the user's own (0700).
    std::error_code failure;
    // Has to be asked before the directory is created, because only a directory made here gets
    // owner-only permissions. One that was there already keeps the permissions its owner gave it.
    const bool existed = std::filesystem::exists(directory, failure);
    std::filesystem::create_directories(directory, failure);
    if (!failure && !existed)
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, failure);
    if (failure) {
        error = directory + ": " + failure.message();
        return false;
    }
    struct stat existing {};
    // lstat judges the entry itself, so a link is replaced even when its target is gone. A missing
    // entry passes as well, since there is nothing to protect.
    if (::lstat(assignment.entry.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        error = assignment.entry + " exists and is not a link (" + KindOf(existing.st_mode) +
                "); remove it first";
        return false;
    }
    // A new link under a temporary name, renamed over the entry: a console
    // looking at the same moment finds the old entry or the new one.
    const std::string temporary = assignment.entry + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // symlink fails when the name exists, which is why a leftover of the same name is unlinked
    // first. The temporary name, such as COM3.new.1234, is not one ConsoleNumber accepts, so a
    // survey at that moment does not count it as a port.
    if (::symlink(assignment.target.c_str(), temporary.c_str()) != 0) {
        error = assignment.entry + ": " + std::strerror(errno);
        return false;
    }
    // The new link must reach the very device checked above before it takes
    // the entry's place: never a dangling entry reported as done.
    struct stat reached {};
    // stat follows the link just made, and equal device and inode numbers mean the same node
    // however the two paths are written. On a mismatch the temporary link is removed and the entry
    // has not been touched.
    if (::stat(temporary.c_str(), &reached) != 0 || reached.st_dev != info.st_dev || reached.st_ino != info.st_ino) {
        ::unlink(temporary.c_str());
        error = assignment.entry + ": a link to " + assignment.target + " would not reach " + path +
                "; the entry is left as it was";
        return false;
    }
    // rename replaces the old entry in one step, which requires both names to be on one file
    // system; the temporary link is made beside the entry for that reason.
    if (::rename(temporary.c_str(), assignment.entry.c_str()) != 0) {
        error = assignment.entry + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
