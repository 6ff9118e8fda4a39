/*
 * Provides the pseudo-terminal that stands in for a serial port and a COM<n> link through which
 * others find it. PtyLine keeps the master end and the slave's path; PublishedPortEntry makes a
 * symbolic link to a device path and takes it away again. Open and Publish first give up what the
 * object held before, and record the new state only once everything has succeeded.
 */
#include "PtyLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno, so call it before any cleanup that could change it, such as close.
std::string SystemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

bool PtyLine::Open(std::string& error)
{
    Close();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = SystemError("cannot open a pseudo-terminal");
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = SystemError("cannot prepare the pseudo-terminal");
        ::close(master);
        return false;
    }
    // Opened just to set the line's mode, then closed again. On Linux that close also makes poll
    // report a hang-up on the master until somebody opens the slave, which HasListener relies on.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        error = SystemError(std::string("cannot open ") + name);
        ::close(master);
        return false;
    }
    termios settings{};
    if (tcgetattr(slave, &settings) == 0) {
        // Raw mode stops echo and line-end translation, which would alter binary frames.
        cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        // CSIZE is the mask of the size bits and has to be cleared before CS8 is set.
        settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE);
        settings.c_cflag |= CS8;
        cfsetispeed(&settings, B57600);
        cfsetospeed(&settings, B57600);
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &settings);
    }
    ::close(slave);
    m_nMaster = master;
    m_strSlavePath = name;
    return true;
}

void PtyLine::Close()
{
    if (m_nMaster >= 0)
        ::close(m_nMaster);
    m_nMaster = -1;
}

bool PtyLine::HasListener() const
{
    if (m_nMaster < 0)
        return false;
    // A timeout of 0 makes this a glance, not a wait. POLLHUP is reported without being asked for.
    pollfd probe{m_nMaster, POLLIN, 0};
    if (::poll(&probe, 1, 0) < 0)
        return true;  // cannot tell: behave as if someone listens
    // With bytes still to read the hang-up can wait until they are read.
    return !(probe.revents & POLLHUP) || (probe.revents & POLLIN);
}

void PtyLine::DiscardUnread()
{
    // Seen from the master, output is what was written towards the slave and not yet read there.
    if (m_nMaster >= 0)
        tcflush(m_nMaster, TCOFLUSH);
}

bool MakeDirectories(const std::string& path, unsigned mode, std::string& error)
{
    if (path.empty()) {
        error = "no port directory";
        return false;
    }
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 skips a leading slash: "/run/x" gives "/run", then, with npos, the
        // whole path.
        at = path.find('/', at + 1);
        const std::string prefix = path.substr(0, at);
        if (prefix.empty())
            continue;
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            error = SystemError("cannot create " + prefix);
            return false;
        }
    }
    // EEXIST is also what mkdir says of a plain file, so the end result is checked here.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "not a directory: " + path;
        return false;
    }
    return true;
}

bool PublishedPortEntry::Publish(const std::string& directory, int port, const std::string& device,
                                 std::string& error)
{
    Remove();
    if (!MakeDirectories(directory, 0700, error))
        return false;
    const std::string path = directory + "/COM" + std::to_string(port);
    // Made under a private name and renamed, so a console never finds a
    // half-made entry and an older one is replaced in one step.
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(device.c_str(), temporary.c_str()) != 0) {
        error = SystemError("cannot create " + temporary);
        return false;
    }
    // Replaces an existing link itself and does not follow it; both names lie in one directory, as
    // rename cannot cross file systems.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot create " + path);
        ::unlink(temporary.c_str());
        return false;
    }
    m_strPath = path;
    m_strDevice = device;
    return true;
}

void PublishedPortEntry::Remove()
{
    if (m_strPath.empty())
        return;
    char target[4096];
    const ssize_t length = ::readlink(m_strPath.c_str(), target, sizeof target - 1);
    // Another process may have replaced the entry since, so it is deleted only while it still
    // points to our device. readlink adds no terminator, hence the explicit length.
    if (length >= 0 && std::string(target, static_cast<std::size_t>(length)) == m_strDevice)
        ::unlink(m_strPath.c_str());
    m_strPath.clear();
    m_strDevice.clear();
}
