// A program run as a child process (velmora-sim, velmora-cli) with its
// standard input, output and error on pipes, and waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmoratest {

// Variables set for the child on top of this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

class Process {
public:
    // argv[0] is the program's path.
    explicit Process(const std::vector<std::string>& argv, const Environment& overrides = {});
    // A child still running is killed (SIGKILL) and waited for.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Signal(int signal);
    void Write(const std::string& data);
    void CloseInput();

    // The next line of stdout (without its "\n"), or nothing within timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    // Waits for the end; the exit code (128 + signal for a signal), or
    // nothing when the process is still running at the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

    // SIGTERM, and the wait for the end; SIGKILL when it takes longer than
    // `patience`. The child's CPU time then counts as an ended child's.
    std::optional<int> Stop(std::chrono::milliseconds patience = std::chrono::seconds(5));

    const std::string& Out() const { return m_outText; }
    const std::string& Err() const { return m_errText; }

private:
    // Reads what stdout and stderr have; false once both are at their end
    // or the deadline passed without any data.
    bool Pump(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outText;
    std::string m_errText;
    std::size_t m_nLineStart = 0;
    std::optional<int> m_exitCode;
};

struct RunResult {
    std::optional<int> exitCode;  // nothing: did not end in time (killed)
    std::string out;
    std::string err;
};

// Runs a program to its end with the given standard input.
RunResult RunProgram(const std::vector<std::string>& argv, const Environment& env = {},
                     const std::string& input = "",
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace velmoratest
