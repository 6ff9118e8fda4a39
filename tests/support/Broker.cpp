#include "support/Broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmoratest {

namespace {

std::string FindProgram(const char* name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

const std::string& MosquittoProgram()
{
    static const std::string program = FindProgram("mosquitto");
    return program;
}

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

Broker::Broker() : Broker(Options{}) {}

Broker::Broker(Options options) : m_options(std::move(options)), m_dir("velmora-broker")
{
    if (MosquittoProgram().empty() || m_dir.Path().empty())
        return;
    m_port = FreeLoopbackPort();
    std::ofstream conf(m_dir.Entry("mosquitto.conf"));
    conf << "listener " << m_port << " 127.0.0.1\n";
    conf << "persistence " << (m_options.persistence ? "true" : "false") << "\n";
    conf << "persistence_location " << m_dir.Path() << "/\n";
    conf << "max_queued_messages 0\n";  // no limit for a client's queue while it is away
    // One subscriber taking a whole fleet at QoS 1: with the default window
    // of 20 unacknowledged messages a client, its round trip would pace it.
    conf << "max_inflight_messages 1000\n";
    // Started as root, mosquitto would become the user mosquitto, who may
    // not read or write this private directory.
    if (geteuid() == 0)
        conf << "user root\n";  // no limit for a client's queue while it is away
    // Errors alone: nobody reads its pipe while it runs.
    conf << "log_dest stderr\nlog_type error\n";
    if (m_options.user.empty()) {
        conf << "allow_anonymous true\n";
    } else {
        conf << "allow_anonymous false\n";
        conf << "password_file " << m_dir.Entry("passwords") << "\n";
        // mosquitto_passwd -b takes the password in its arguments: a test's
        // throwaway password, in a process that is gone before the client starts.
        RunProgram({FindProgram("mosquitto_passwd"), "-c", "-b", m_dir.Entry("passwords"), m_options.user, m_options.password});
    }
    conf.close();
    Launch();
}

bool Broker::Launch()
{
    m_process = std::make_unique<Process>(std::vector<std::string>{MosquittoProgram(), "-c", m_dir.Entry("mosquitto.conf")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(m_port)) {
            m_bRunning = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool Broker::Restart()
{
    Stop();
    return Launch();
}

void Broker::Stop()
{
    if (m_process)
        m_process->Stop();
    m_bRunning = false;
}

std::string Broker::Log() const
{
    return m_process ? m_process->Err() + m_process->Out() : "";
}

}  // namespace velmoratest
