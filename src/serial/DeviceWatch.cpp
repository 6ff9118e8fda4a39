/*
 * Sleeps until a watched directory changes or Wake is called, and tells whether a port's device is
 * present or an open line is lost. ReturnDirectories builds a list that Watch can take. A true
 * Wait says only that something happened, not what, so the device itself still has to be checked.
 * Wake touches nothing but the eventfd, while Watch, Unwatch and Wait share the inotify queue
 * without a lock.
 */
#include "serial/DeviceWatch.h"

#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "serial/ComPort.h"

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ParentOf(const std::string& path)
{
    // "/dev/pts/5" gives "/dev/pts", "/x" gives "/", and a bare name gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DeviceWatcher::DeviceWatcher()
{
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

DeviceWatcher::~DeviceWatcher()
{
    if (m_inotify >= 0)
        close(m_inotify);
    if (m_wake >= 0)
        close(m_wake);
}

void DeviceWatcher::Watch(const std::vector<std::string>& directories)
{
    Unwatch();
    if (m_inotify < 0)
        return;
    // IN_ATTRIB: udev sets a new node's group and mode just after creating
    // it; the open may succeed only then.
    const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE | IN_ONLYDIR;
    for (const std::string& directory : directories) {
        const int watch = inotify_add_watch(m_inotify, directory.c_str(), mask);
        if (watch >= 0)
            m_watches.push_back(watch);
    }
}

void DeviceWatcher::Unwatch()
{
    if (m_inotify < 0)
        return;
    for (int watch : m_watches)
        inotify_rm_watch(m_inotify, watch);
    m_watches.clear();
    // Must come after the removals: each one queues an IN_IGNORED event of its own, which would
    // end the next Wait at once.
    Drain();
}

void DeviceWatcher::Drain()
{
    alignas(inotify_event) std::array<char, 4096> events{};
    // The descriptor is non-blocking, so an empty queue makes read fail and ends the loop instead
    // of hanging here.
    while (read(m_inotify, events.data(), events.size()) > 0) {
    }
}

bool DeviceWatcher::Wait(std::chrono::milliseconds timeout)
{
    // poll skips negative descriptors, so if inotify or the eventfd could not be opened, Wait
    // still works with the other one or just times out.
    std::array<pollfd, 2> fds{{{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}}};
    int ready = 0;
    do {
        ready = poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    if ((fds[1].revents & POLLIN) != 0) {
        // Reading resets the eventfd to zero, so three Wakes before one Wait end that Wait only,
        // and the next one sleeps again.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
    }
    if ((fds[0].revents & POLLIN) != 0)
        Drain();
    return true;
}

void DeviceWatcher::Wake()
{
    if (m_wake < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = write(m_wake, &one, sizeof one);
}

std::string DevicePathOf(HANDLE fd)
{
    if (fd < 0)
        return "";
    std::array<char, PATH_MAX> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0)
        return "";
    // readlink writes no terminating NUL, so the string is built from the returned length.
    std::string path(target.data(), static_cast<std::size_t>(length));
    // A node removed while held reads "/dev/pts/5 (deleted)".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::vector<std::string> ReturnDirectories(std::int16_t portNumber, const std::string& lastDevice)
{
    (void)portNumber;
    std::vector<std::string> directories;
    const auto add = [&directories](const std::string& directory) {
        if (directory.empty() || !IsDirectory(directory))
            return;
        // Keeps a directory from being listed twice: a last device of /dev/ttyUSB0 has the parent
        // /dev, which is already there.
        for (const std::string& known : directories)
            if (known == directory)
                return;
        directories.push_back(directory);
    };
    add(PortDirectory());
    add("/dev");
    add("/dev/serial/by-id");
    if (!lastDevice.empty())
        add(ParentOf(lastDevice));
    return directories;
}

bool PortDevicePresent(std::int16_t portNumber)
{
    const std::string path = ResolvePortDevice(portNumber);
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool LineIsLost(HANDLE fd, std::int16_t portNumber)
{
    if (fd < 0)
        return false;
    pollfd line{fd, POLLIN, 0};
    // A zero timeout makes this a look without waiting; poll reports hang-up and errors even
    // though only POLLIN is asked for.
    if (poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    struct stat held {};
    struct stat named {};
    const std::string path = ResolvePortDevice(portNumber);
    if (fstat(fd, &held) != 0 || path.empty() || stat(path.c_str(), &named) != 0)
        return true;
    // Compares device numbers, not paths, so a COM entry that reaches the held device by another
    // name still counts as the same line.
    return held.st_rdev != named.st_rdev;
}
