// Pseudo-terminal lines published as COM ports in a private port directory,
// for the serial tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace serial_test {

using Clock = std::chrono::steady_clock;

inline long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The serial tests' port directories.
class TempDir : public velmoratest::TempDir {
public:
    TempDir() : velmoratest::TempDir("velmora-serial") {}
};

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The far end of a line: the master of a pseudo-terminal. The slave is the
// device the console opens; the test's own slave descriptor is kept only on
// request (to preset its settings) so that the console is its only user.
class PtyLine {
public:
    PtyLine()
    {
        int slave = -1;
        if (openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        char name[128] = {};
        if (ttyname_r(slave, name, sizeof name) == 0)
            m_slavePath = name;
        m_slave = slave;
    }
    ~PtyLine()
    {
        CloseSlave();
        CloseMaster();
    }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    bool Ready() const { return m_master >= 0 && !m_slavePath.empty(); }
    const std::string& SlavePath() const { return m_slavePath; }
    int Slave() const { return m_slave; }
    int Master() const { return m_master; }

    void CloseSlave()
    {
        if (m_slave >= 0)
            close(m_slave);
        m_slave = -1;
    }
    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

    // Puts bytes on the line towards the console.
    bool Send(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What the console put on the line: up to wanted bytes, collected until
    // they are all there or limit has passed.
    std::vector<std::uint8_t> Receive(std::size_t wanted,
                                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000))
    {
        std::vector<std::uint8_t> got;
        const Clock::time_point end = Clock::now() + limit;
        while (got.size() < wanted) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd watched{m_master, POLLIN, 0};
            if (poll(&watched, 1, static_cast<int>(left.count())) <= 0)
                continue;
            std::uint8_t chunk[512];
            const ssize_t n = read(m_master, chunk, std::min(sizeof chunk, wanted - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace serial_test
