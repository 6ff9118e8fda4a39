/*
 * Starts the simulator as a child process, tells it through VELMORA_PORTS where to publish its
 * port, and keeps the first line it prints as the sign that it listens.
 */
#include "support/Simulator.h"

#include <chrono>
#include <optional>

namespace velmoratest {

const std::string& SimulatorProgram()
{
#ifdef VELMORA_SIM_PATH
    static const std::string program = VELMORA_SIM_PATH;
#else
    static const std::string program;
#endif
    return program;
}

// Members are built in declaration order: m_dir before the path made from it, and both before the
// child whose environment names that path.
Simulator::Simulator(std::vector<std::string> options, int port, std::string portDirectory)
    : m_port(port),
      m_dir("velmora-sim"),
      // The simulator makes a missing directory itself, private to its user.
      m_strPortDirectory(portDirectory.empty() ? m_dir.Path() + "/ports" : std::move(portDirectory)),
      m_process(Arguments(std::move(options), port), {{"VELMORA_PORTS", m_strPortDirectory}})
{
    if (m_process.Started())
        m_strAnnouncement = m_process.ReadLine(std::chrono::seconds(5)).value_or("");
}

std::vector<std::string> Simulator::Arguments(std::vector<std::string> options, int port)
{
    options.insert(options.begin(), {SimulatorProgram(), "--port", std::to_string(port)});
    return options;
}

}  // namespace velmoratest
