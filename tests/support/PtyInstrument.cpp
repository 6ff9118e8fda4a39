/*
 * Opens a pseudo-terminal pair and plays the far end of the line on its master. A descriptor of -1
 * marks an end that is closed or never opened, so closing twice is harmless and the destructor can
 * close both. Send and Receive loop, since one write or read may move only part of the bytes.
 */
#include "support/PtyInstrument.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmoratest {

PtyInstrument::PtyInstrument(Slave slave)
{
    // The pair starts out raw, so neither echo nor line-ending translation changes bytes before
    // the console applies its own settings.
    termios raw{};
    ::cfmakeraw(&raw);
    int slaveDescriptor = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slaveDescriptor, name, &raw, nullptr) != 0) {
        m_master = -1;
        return;
    }
    m_slavePath = name;
    m_slave = slaveDescriptor;
    if (slave == Slave::Close)
        CloseSlave();
}

PtyInstrument::~PtyInstrument()
{
    CloseSlave();
    Hangup();
}

void PtyInstrument::CloseSlave()
{
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

void PtyInstrument::Hangup()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PtyInstrument::Send(const Bytes& bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Bytes PtyInstrument::Receive(std::size_t count, std::chrono::milliseconds patience) const
{
    using Clock = std::chrono::steady_clock;
    Bytes got;
    const Clock::time_point deadline = Clock::now() + patience;
    while (got.size() < count) {
        // Whole milliseconds, rounded down: with less than one left the wait ends, and a patience
        // of 0 reads nothing.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd watched{m_master, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        std::uint8_t chunk[512];
        // Bytes beyond count stay on the line for the next call: of 600 wanted, the first read
        // takes at most 512.
        const ssize_t n = ::read(m_master, chunk, std::min(sizeof chunk, count - got.size()));
        if (n <= 0)
            break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

}  // namespace velmoratest
