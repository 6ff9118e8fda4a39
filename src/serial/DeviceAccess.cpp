#include "serial/DeviceAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

int OpenExclusive(const std::string& path, int& error)
{
    error = 0;
    if (path.empty()) {
        error = ENOENT;  // no device answers to this number
        return -1;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        error = (errno == EWOULDBLOCK) ? EBUSY : errno;
        close(fd);
        return -1;
    }
    // A device that is no terminal cannot take TIOCEXCL; reading its line
    // settings fails next and reports that, with the device held.
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

void ReleaseDevice(int fd)
{
    if (fd < 0)
        return;
    ioctl(fd, TIOCNXCL);  // fails harmlessly on a hung-up line or a non-terminal
    close(fd);            // also drops the flock()
}
