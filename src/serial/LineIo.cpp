#include "serial/LineIo.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// Milliseconds left until deadline, rounded up so poll() never wakes early;
// 0 once it has passed.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits for events on fd until deadline: the revents, 0 on time-out, -1 with
// errno on failure. Interrupted waits resume against the same deadline.
int WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const int timeout = MillisecondsUntil(deadline);
        if (timeout == 0)
            return 0;
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            continue;  // the loop checks the deadline again
        return watched.revents;
    }
}

constexpr short kLineTrouble = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

TransferOutcome ReadWithin(int fd, std::uint8_t* buffer, int wanted,
                           std::chrono::milliseconds gap, std::chrono::milliseconds total)
{
    TransferOutcome outcome;
    const Clock::time_point end = Clock::now() + total;
    Clock::time_point deadline = end;
    while (outcome.count < wanted) {
        const int revents = WaitFor(fd, POLLIN, deadline);
        if (revents < 0) {
            outcome.error = errno;
            break;
        }
        // Woken late, after the deadline: bytes that came meanwhile stay
        // queued for the next read, so the deadlines hold as stated.
        if (revents == 0 || Clock::now() >= deadline)
            break;
        if (revents & POLLNVAL) {
            outcome.error = EBADF;
            break;
        }
        const ssize_t got = read(fd, buffer + outcome.count,
                                 static_cast<std::size_t>(wanted - outcome.count));
        if (got > 0) {
            outcome.count += static_cast<int>(got);
            deadline = std::min(end, Clock::now() + gap);
            continue;
        }
        if (got == 0) {  // end of file: the other side has hung up
            outcome.error = EIO;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (revents & kLineTrouble) {  // nothing to read and never will be
                outcome.error = EIO;
                break;
            }
            continue;
        }
        outcome.error = errno;
        break;
    }
    return outcome;
}

TransferOutcome WriteWithin(int fd, const std::uint8_t* data, int count,
                            std::chrono::milliseconds total)
{
    TransferOutcome outcome;
    const Clock::time_point deadline = Clock::now() + total;
    while (outcome.count < count) {
        const ssize_t put =
            write(fd, data + outcome.count, static_cast<std::size_t>(count - outcome.count));
        if (put > 0) {
            outcome.count += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            outcome.error = errno;
            break;
        }
        // The line's queue is full: wait for room until the deadline.
        const int revents = WaitFor(fd, POLLOUT, deadline);
        if (revents < 0) {
            outcome.error = errno;
            break;
        }
        if (revents == 0)
            break;  // timed out: the count so far is the result
        if ((revents & kLineTrouble) && !(revents & POLLOUT)) {
            outcome.error = (revents & POLLNVAL) ? EBADF : EIO;
            break;
        }
    }
    return outcome;
}
