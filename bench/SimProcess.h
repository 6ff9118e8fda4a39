// velmora-sim run as a child process of a benchmark, on a private port
// directory: its CPU time stays out of the benchmark's own figures
// (getrusage with RUSAGE_SELF counts the threads of this process only).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../tests/support/TempDir.h"

extern char** environ;

namespace bench {

// Named for the benchmarks, so a leftover directory tells where it came from.
class TempDir : public velmoratest::TempDir {
public:
    TempDir() : velmoratest::TempDir("velmora-bench") {}
};

class SimProcess {
public:
    // Starts the simulator with these options, publishing COM<port> in
    // portDirectory, and waits for its "listening" line.
    SimProcess(const std::string& program, const std::string& portDirectory, int port,
               std::vector<std::string> options)
    {
        options.insert(options.begin(), {program, "--port", std::to_string(port)});
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);

        std::vector<std::string> envText;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (text.rfind("VELMORA_PORTS=", 0) != 0)
                envText.push_back(text);
        }
        envText.push_back("VELMORA_PORTS=" + portDirectory);
        std::vector<char*> envp;
        for (std::string& text : envText)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& arg : options)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
        if (m_pid > 0)
            m_bListening = WaitForLine(std::chrono::seconds(5));
    }
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // True once the simulator has said where it listens.
    bool Listening() const { return m_bListening; }
    const std::string& Announcement() const { return m_strLine; }

    // SIGTERM, then the wait for its end (SIGKILL after 5 s).
    void Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int status = 0;
            while (::waitpid(m_pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= end) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                ::usleep(10000);
            }
            m_pid = -1;
        }
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

private:
    bool WaitForLine(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_strLine.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char block[512];
            const ssize_t n = ::read(m_out, block, sizeof block);
            if (n <= 0)
                return false;
            m_strLine.append(block, static_cast<std::size_t>(n));
        }
        m_strLine.resize(m_strLine.find('\n'));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_bListening = false;
    std::string m_strLine;
};

}  // namespace bench
