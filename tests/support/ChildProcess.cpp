/*
 * Runs a child program with its standard streams on pipes and gathers what it writes. The
 * constructor spawns the child. Pump then moves output from the pipes into m_outText and
 * m_errText, driven by ReadLine and Wait, so the texts grow while one of these runs. Wait also
 * reaps the child and sets m_exitCode; once that is set, the process id is no longer signalled or
 * waited for. RunProgram strings the steps together for a single run.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace velmoratest {

using Clock = std::chrono::steady_clock;

namespace {

// This process's environment with the overrides in place of their names.
std::vector<std::string> ChildEnvironment(const Environment& overrides)
{
    std::vector<std::string> envText;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        // The "=" belongs to the prefix: an override of A replaces "A=1" but leaves "AB=1" alone.
        for (const auto& [name, value] : overrides)
            replaced = replaced || text.rfind(name + "=", 0) == 0;
        if (!replaced)
            envText.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        envText.push_back(name + "=" + value);
    return envText;
}

// The pointers lead into the strings of texts, which must stay alive and unchanged while they are
// used. The closing nullptr marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Environment& overrides)
{
    int in[2], out[2], err[2];
    // Close-on-exec keeps these descriptors out of the child, while the dup2 copies on 0, 1 and 2
    // stay open there. A child that inherited in[1] would never see the end of its own input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> envText = ChildEnvironment(overrides);
    std::vector<char*> envp = Pointers(envText);
    std::vector<std::string> args = argv;
    std::vector<char*> argp = Pointers(args);

    // argp[0] is used as a path, with no search through PATH. An m_pid of -1 turns Signal, Wait
    // and Stop into no-ops.
    if (args.empty() || posix_spawn(&m_pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0)
        m_pid = -1;
    // The parent gives up the child's ends, as its own copies of the write ends would keep end of
    // file from ever showing on m_out and m_err.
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

Process::~Process()
{
    // A child not yet reaped is killed and waited for, so no zombie remains.
    if (m_pid > 0 && !m_exitCode) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_in, m_out, m_err})
        if (fd >= 0)
            ::close(fd);
}

void Process::Signal(int signal)
{
    if (m_pid > 0 && !m_exitCode)
        ::kill(m_pid, signal);
}

void Process::CloseInput()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

void Process::Write(const std::string& data)
{
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n = ::write(m_in, data.data() + at, data.size() - at);
        if (n <= 0)
            return;
        at += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> Process::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // m_nLineStart is the first character not yet returned: from "a\nbc\n" the first call
        // gives "a" and moves it to 2, the next gives "bc" and moves it to 5.
        const std::size_t end = m_outText.find('\n', m_nLineStart);
        if (end != std::string::npos) {
            std::string line = m_outText.substr(m_nLineStart, end - m_nLineStart);
            m_nLineStart = end + 1;
            return line;
        }
        // Text already gathered was searched first, so a zero timeout can still yield a line. A
        // last line without a newline is not returned.
        if (Clock::now() >= deadline || !Pump(deadline))
            return std::nullopt;
    }
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    while (!m_exitCode) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Death by a signal is reported as shells do: SIGKILL (9) gives 137.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        // Reading while waiting keeps the child from blocking on a full pipe; the 10 ms slices
        // bring waitpid round again soon.
        Pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
    // Collect what is left in the pipes.
    while (Pump(Clock::now() + std::chrono::milliseconds(200))) {
    }
    return m_exitCode;
}

std::optional<int> Process::Stop(std::chrono::milliseconds patience)
{
    if (m_pid <= 0)
        return std::nullopt;
    Signal(SIGTERM);
    // Each of the two waits gets the full patience.
    if (std::optional<int> code = Wait(patience))
        return code;
    Signal(SIGKILL);
    return Wait(patience);
}

// Returns false when nothing arrived by the deadline or both pipes are closed.
bool Process::Pump(Clock::time_point deadline)
{
    if (m_out < 0 && m_err < 0)
        return false;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at 0, since poll takes a negative timeout as waiting forever. It skips the negative
    // descriptor of a closed pipe.
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready <= 0)
        return false;
    bool any = false;
    for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        char block[65536];
        const ssize_t n = ::read(fds[i].fd, block, sizeof block);
        std::string& text = i == 0 ? m_outText : m_errText;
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

RunResult RunProgram(const std::vector<std::string>& argv, const Environment& env, const std::string& input,
                     std::chrono::milliseconds timeout)
{
    Process process(argv, env);
    process.Write(input);
    process.CloseInput();
    RunResult result;
    // Wait comes before Out and Err because it collects their text. After a timeout exitCode is
    // empty and the destructor kills the child.
    result.exitCode = process.Wait(timeout);
    result.out = process.Out();
    result.err = process.Err();
    return result;
}

}  // namespace velmoratest
