// velmora-sim as a child process, publishing its line as COM<port> in a
// port directory: a private one of its own unless one is named. Stopped
// with SIGTERM (so it removes its entry) when it goes.
#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace velmoratest {

// The simulator of this build ("" where the build has none).
const std::string& SimulatorProgram();

class Simulator {
public:
    // Starts the simulator with these options after "--port <port>" and
    // waits up to 5 s for its announcement line.
    explicit Simulator(std::vector<std::string> options = {}, int port = 9, std::string portDirectory = "");
    ~Simulator() { Stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // True once it has said where it listens.
    bool Listening() const { return !m_strAnnouncement.empty(); }
    // "velmora-sim: COM9 -> /dev/pts/5 (ports in ...)"
    const std::string& Announcement() const { return m_strAnnouncement; }
    const std::string& PortDirectory() const { return m_strPortDirectory; }
    std::string EntryPath() const { return m_strPortDirectory + "/COM" + std::to_string(m_port); }
    Environment PortsEnvironment() const { return {{"VELMORA_PORTS", m_strPortDirectory}}; }
    Process& Child() { return m_process; }
    void Stop() { m_process.Stop(); }

private:
    static std::vector<std::string> Arguments(std::vector<std::string> options, int port);

    int m_port;
    TempDir m_dir;  // holds the private port directory
    std::string m_strPortDirectory;
    Process m_process;
    std::string m_strAnnouncement;
};

}  // namespace velmoratest
