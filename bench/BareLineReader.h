// The least any reader of 8-byte chunks pays on a line: wait for the line,
// read up to 8 bytes, nothing else. Run on the same paced line as the
// console, its CPU is the floor that the wake-ups alone cost on this
// machine, against which the console's own work shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace bench {

struct BareReadResult {
    bool opened = false;
    long reads = 0;    // reads that returned bytes
    long bytes = 0;
};

// Reads `path` for `seconds` in chunks of at most 8 bytes.
inline BareReadResult ReadLineBare(const std::string& path, double seconds)
{
    BareReadResult result;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return result;
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    result.opened = true;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left)) <= 0)
            continue;
        std::uint8_t chunk[8];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            ++result.reads;
            result.bytes += n;
        } else if (n == 0 || (watched.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace bench
