// A real mosquitto broker as a child process, for the publishing tests and
// benchmarks: on a free loopback port, with a configuration file of its own
// in a private directory (persistence there, so a restart keeps the
// sessions and queued messages of clients that asked for them). Stopped
// with SIGTERM when it goes.
#pragma once

#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace velmoratest {

// The mosquitto program ("" when it is not installed).
const std::string& MosquittoProgram();

class Broker {
public:
    struct Options {
        bool persistence = true;
        // Allow only this user with this password (a password file is made
        // with mosquitto_passwd); empty: anonymous clients are welcome.
        std::string user;
        std::string password;
    };

    Broker();
    explicit Broker(Options options);
    ~Broker() { Stop(); }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // True once it takes connections.
    bool Running() const { return m_bRunning; }
    int Port() const { return m_port; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }
    const std::string& Directory() const { return m_dir.Path(); }

    // SIGTERM (it saves its persistence) and start again on the same port.
    bool Restart();
    void Stop();
    // Its output so far, from the last start.
    std::string Log() const;

private:
    bool Launch();

    Options m_options;
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<Process> m_process;
    bool m_bRunning = false;
};

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreeLoopbackPort();

}  // namespace velmoratest
