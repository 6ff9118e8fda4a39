// The publisher's system calls on Linux: the wake-up is an eventfd, which
// poll waits on beside the broker's socket.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "publish/PublisherSystem.h"

// WakeUp names this struct as a friend, which lets the free function WaitForSocket reach the
// private descriptor.
struct SocketWaitAccess {
    static int Fd(const WakeUp& wake) { return static_cast<int>(wake.m_ends[0]); }
};

WakeUp::~WakeUp()
{
    Close();
}

bool WakeUp::Open(std::string& error)
{
    // Opening twice would otherwise leak the first descriptor.
    Close();
    // Not blocking, so that Drain returns at once when nothing was raised.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        error = "cannot make an eventfd";
        return false;
    }
    m_ends[0] = fd;
    return true;
}

void WakeUp::Close()
{
    if (m_ends[0] >= 0)
        close(static_cast<int>(m_ends[0]));
    m_ends[0] = -1;
}

bool WakeUp::IsOpen() const
{
    return m_ends[0] >= 0;
}

void WakeUp::Raise() const
{
    // Never blocks: an eventfd's counter only overflows after 2^64 - 1 writes.
    if (m_ends[0] >= 0) {
        // An eventfd takes writes of eight bytes, added to its counter.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(static_cast<int>(m_ends[0]), &one, sizeof one);
    }
}

void WakeUp::Drain() const
{
    if (m_ends[0] < 0)
        return;
    std::uint64_t count;
    // One read takes the whole count and sets it to zero: after three raises count is 3, and the
    // next poll waits again.
    [[maybe_unused]] const ssize_t ignored = read(static_cast<int>(m_ends[0]), &count, sizeof count);
}

SocketReady WaitForSocket(int socket, bool wantWrite, const WakeUp* wake, std::chrono::milliseconds most)
{
    const int wakeFd = wake != nullptr && wake->IsOpen() ? SocketWaitAccess::Fd(*wake) : -1;
    // poll passes over an entry whose descriptor is negative.
    pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
    // On a timeout revents stay zero, so neither flag is set.
    poll(fds, 2, static_cast<int>(most.count()));
    SocketReady ready;
    // poll reports POLLHUP and POLLERR without being asked; they count as readable so that the
    // caller's next read meets the close or the error.
    ready.readable = socket >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    ready.writable = socket >= 0 && (fds[0].revents & POLLOUT) != 0;
    if (wakeFd >= 0 && (fds[1].revents & POLLIN))
        wake->Drain();
    return ready;
}

std::string HostName()
{
    char host[256] = {};
    // The last byte is held back and stays zero, which ends the string even if a long name is cut
    // short.
    if (gethostname(host, sizeof host - 1) != 0)
        return "";
    return host;
}

long long ProcessId()
{
    return static_cast<long long>(getpid());
}

std::string ConnectErrorText(int error)
{
    return std::strerror(error);
}
