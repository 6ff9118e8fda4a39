// Helpers of the end-to-end tests: programs run as subprocesses with their
// output captured, a private port directory, the simulator started on it,
// and a raw pseudo-terminal line that sends command frames and collects the
// decoded response frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

using velmoratest::TempDir;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A child process with stdin, stdout and stderr on pipes.
class Process {
public:
    Process(const std::vector<std::string>& argv, const Environment& overrides = {})
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        std::vector<std::string> envText;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            bool replaced = false;
            for (const auto& [name, value] : overrides)
                replaced = replaced || text.rfind(name + "=", 0) == 0;
            if (!replaced)
                envText.push_back(text);
        }
        for (const auto& [name, value] : overrides)
            envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& text : envText)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& arg : args)
            argp.push_back(arg.data());
        argp.push_back(nullptr);

        if (posix_spawn(&m_pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
    }
    ~Process()
    {
        if (m_pid > 0 && !m_exitCode) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_in, m_out, m_err})
            if (fd >= 0)
                ::close(fd);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) { ::kill(m_pid, signal); }
    void CloseInput()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }
    void Write(const std::string& data)
    {
        std::size_t at = 0;
        while (at < data.size()) {
            const ssize_t n = ::write(m_in, data.data() + at, data.size() - at);
            if (n <= 0)
                return;
            at += static_cast<std::size_t>(n);
        }
    }

    // The next line of stdout (without its "\n"), or nothing within timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const std::size_t end = m_out_text.find('\n', m_nLineStart);
            if (end != std::string::npos) {
                std::string line = m_out_text.substr(m_nLineStart, end - m_nLineStart);
                m_nLineStart = end + 1;
                return line;
            }
            if (Clock::now() >= deadline || !Pump(deadline))
                return std::nullopt;
        }
    }

    // Waits for the end; the exit code (128 + signal for a signal), or
    // nothing when the process is still running at the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!m_exitCode) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() >= deadline)
                return std::nullopt;
            Pump(std::min(deadline, Clock::now() + 10ms));
        }
        // Collect what is left in the pipes.
        while (Pump(Clock::now() + 200ms)) {
        }
        return m_exitCode;
    }

    const std::string& Out() const { return m_out_text; }
    const std::string& Err() const { return m_err_text; }

private:
    // Reads what stdout and stderr have; false once both are at their end
    // or the deadline passed without any data.
    bool Pump(Clock::time_point deadline)
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (m_out < 0 && m_err < 0)
            return false;
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready <= 0)
            return false;
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char block[65536];
            const ssize_t n = ::read(fds[i].fd, block, sizeof block);
            std::string& text = i == 0 ? m_out_text : m_err_text;
            if (n > 0) {
                text.append(block, static_cast<std::size_t>(n));
                any = true;
            } else if (n == 0) {
                ::close(fds[i].fd);
                (i == 0 ? m_out : m_err) = -1;
            }
        }
        return any || m_out >= 0 || m_err >= 0;
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    std::string m_out_text, m_err_text;
    std::size_t m_nLineStart = 0;
    std::optional<int> m_exitCode;
};

struct RunResult {
    std::optional<int> exitCode;  // nothing: did not end in time (killed)
    std::string out;
    std::string err;
};

// Runs a program to its end with the given standard input.
inline RunResult RunProgram(const std::vector<std::string>& argv, const Environment& env = {},
                     const std::string& input = "", std::chrono::milliseconds timeout = 20s)
{
    Process process(argv, env);
    process.Write(input);
    process.CloseInput();
    RunResult result;
    result.exitCode = process.Wait(timeout);
    result.out = process.Out();
    result.err = process.Err();
    return result;
}

inline std::string ReadFile(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, n);
        std::fclose(file);
    }
    return text;
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// The wire bytes of a frame that carries any message.
inline Bytes FrameOf(const Bytes& message)
{
    Bytes bytes{FRAME_START};
    for (std::uint8_t value : message) {
        std::uint8_t first, second;
        EncodeByte(value, first, second);
        bytes.push_back(first);
        bytes.push_back(second);
    }
    bytes.push_back(FRAME_END);
    return bytes;
}

inline Bytes MessageOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

#ifdef VELMORA_SIM_PATH
// velmora-sim on a private port directory.
class Simulator {
public:
    explicit Simulator(std::vector<std::string> options = {}, int port = 9)
        : m_port(port), m_process(Arguments(options, port), {{"VELMORA_PORTS", PortDirectory()}})
    {
        const std::optional<std::string> line = m_process.ReadLine(5s);
        m_strAnnouncement = line.value_or("");
    }

    // "velmora-sim: COM9 -> /dev/pts/5 (ports in ...)"
    const std::string& Announcement() const { return m_strAnnouncement; }
    std::string PortDirectory() const { return m_dir.Path() + "/ports"; }
    std::string EntryPath() const { return PortDirectory() + "/COM" + std::to_string(m_port); }
    Environment PortsEnvironment() const { return {{"VELMORA_PORTS", PortDirectory()}}; }
    Process& Child() { return m_process; }

private:
    static std::vector<std::string> Arguments(std::vector<std::string> options, int port)
    {
        options.insert(options.begin(), {VELMORA_SIM_PATH, "--port", std::to_string(port)});
        return options;
    }

    int m_port;
    TempDir m_dir;
    Process m_process;
    std::string m_strAnnouncement;
};
#endif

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

inline std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace e2e
