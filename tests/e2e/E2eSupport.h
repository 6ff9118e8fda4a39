// Helpers of the end-to-end tests: the shared support (programs run as
// child processes, the simulator on a private port directory, frames) in
// the e2e namespace, files read and written whole, text lines, and a raw
// pseudo-terminal line that sends command frames and collects the decoded
// response frames, as the instrument's peer sees them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"
#include "support/ChildProcess.h"
#include "support/Frames.h"
#include "support/Simulator.h"
#include "support/TempDir.h"

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using velmoratest::Bytes;
using velmoratest::Concat;
using velmoratest::EncodeFrame;
using velmoratest::Environment;
using velmoratest::Process;
using velmoratest::RunProgram;
using velmoratest::RunResult;
using velmoratest::Simulator;
using velmoratest::ReadFile;
using velmoratest::TempDir;

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

inline Bytes MessageOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The text's lines, each without its "\n"; an unfinished last line is left out.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The line as the instrument's peer sees it: raw, 8-bit clean. Frames come
// out of the received bytes through the console's own receive buffer.
class RawLine {
public:
    explicit RawLine(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        termios settings{};
        ::tcgetattr(m_fd, &settings);
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
    ~RawLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    void Send(const Bytes& bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + at, bytes.size() - at);
            if (n > 0)
                at += static_cast<std::size_t>(n);
            else
                ::poll(nullptr, 0, 1);
        }
    }
    void SendCommand(std::uint8_t letter, const Bytes& params = {})
    {
        const CommandFrame frame = BuildFrame(letter, params.data(), static_cast<int>(params.size()));
        Send(Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.count));
    }

    // Reads what arrives within timeout; false at the end of the line (EIO
    // or end of file: the other side hung up).
    bool Receive(std::chrono::milliseconds timeout)
    {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
            return true;
        std::uint8_t block[4096];
        const ssize_t n = ::read(m_fd, block, sizeof block);
        if (n > 0) {
            m_raw.insert(m_raw.end(), block, block + n);
            m_context.Append(block, static_cast<int>(n));
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }

    // The next complete frame's decoded message, waiting up to timeout.
    std::optional<Bytes> NextFrame(std::chrono::milliseconds timeout = 3000ms)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            std::uint8_t message[MAX_FRAME_SPAN / 2 + 1];
            int length = 0;
            if (m_context.ExtractFirstFrame(message, &length) != -2)
                return Bytes(message, message + length);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !Receive(std::min<std::chrono::milliseconds>(left, 100ms)))
                return std::nullopt;
        }
    }

    // Waits until the line reports the other side's hang-up.
    bool WaitForHangup(std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline)
            if (!Receive(50ms))
                return true;
        return false;
    }

    const Bytes& Raw() const { return m_raw; }

private:
    int m_fd = -1;
    ReceiveBuffer m_context;
    Bytes m_raw;
};

}  // namespace e2e
