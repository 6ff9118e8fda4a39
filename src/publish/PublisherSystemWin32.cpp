// The publisher's system calls on Windows. WSAPoll waits on sockets alone,
// so the wake-up is a socket too: a pair of UDP sockets on the loopback,
// each connected to the other, which a raise sends one byte through. The
// broker's socket and the wake-up then stay one wait, as with poll and an
// eventfd on Linux. Connected, the receiving end takes datagrams from its
// partner only: another program on the machine cannot send it any.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "publish/PublisherSystem.h"

namespace {

// Winsock once for the process, before the first socket or host name
// (libmosquitto starts it again for itself; the starts are counted).
bool WinsockStarted()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

SOCKET AsSocket(std::intptr_t end)
{
    return static_cast<SOCKET>(end);
}

// A UDP socket on 127.0.0.1 at a port the system picks, not blocking, and
// not inherited by a program this one starts (as the eventfd's EFD_CLOEXEC).
SOCKET LoopbackUdp(sockaddr_in& address)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return s;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

WakeUp::~WakeUp()
{
    Close();
}

bool WakeUp::Open(std::string& error)
{
    Close();
    if (!WinsockStarted()) {
        error = "cannot start Winsock";
        return false;
    }
    sockaddr_in receiveAt{}, sendAt{};
    const SOCKET receiver = LoopbackUdp(receiveAt);
    const SOCKET sender = receiver != INVALID_SOCKET ? LoopbackUdp(sendAt) : INVALID_SOCKET;
    if (sender == INVALID_SOCKET ||
        connect(receiver, reinterpret_cast<const sockaddr*>(&sendAt), sizeof sendAt) != 0 ||
        connect(sender, reinterpret_cast<const sockaddr*>(&receiveAt), sizeof receiveAt) != 0) {
        if (receiver != INVALID_SOCKET)
            closesocket(receiver);
        if (sender != INVALID_SOCKET)
            closesocket(sender);
        error = "cannot make the loopback sockets that wake the publisher";
        return false;
    }
    m_ends[0] = static_cast<std::intptr_t>(receiver);
    m_ends[1] = static_cast<std::intptr_t>(sender);
    return true;
}

void WakeUp::Close()
{
    for (std::intptr_t& end : m_ends) {
        if (AsSocket(end) != INVALID_SOCKET)
            closesocket(AsSocket(end));
        end = static_cast<std::intptr_t>(INVALID_SOCKET);
    }
}

bool WakeUp::IsOpen() const
{
    return AsSocket(m_ends[0]) != INVALID_SOCKET;
}

void WakeUp::Raise() const
{
    // Never blocks (the socket does not): with the receiver's buffer full of
    // raises not yet drained, one more is not needed.
    if (AsSocket(m_ends[1]) != INVALID_SOCKET) {
        const char one = 1;
        send(AsSocket(m_ends[1]), &one, 1, 0);
    }
}

void WakeUp::Drain() const
{
    if (!IsOpen())
        return;
    // Until nothing is left (WSAEWOULDBLOCK) or an error; bounded, so a
    // raise that keeps coming cannot hold the thread here.
    char taken[64];
    for (int i = 0; i < 1024; ++i)
        if (recv(AsSocket(m_ends[0]), taken, sizeof taken, 0) == SOCKET_ERROR)
            return;
}

struct SocketWaitAccess {
    static SOCKET Receiver(const WakeUp& wake) { return AsSocket(wake.m_ends[0]); }
};

SocketReady WaitForSocket(int socket, bool wantWrite, const WakeUp* wake, std::chrono::milliseconds most)
{
    // The socket libmosquitto gives as an int is a SOCKET (-1 is INVALID_SOCKET).
    const SOCKET broker = static_cast<SOCKET>(socket);
    const SOCKET wakeSocket = wake != nullptr && wake->IsOpen() ? SocketWaitAccess::Receiver(*wake) : INVALID_SOCKET;
    WSAPOLLFD fds[2] = {};
    ULONG count = 0;
    int brokerAt = -1, wakeAt = -1;
    if (broker != INVALID_SOCKET) {
        brokerAt = static_cast<int>(count);
        fds[count++] = {broker, static_cast<SHORT>(POLLRDNORM | (wantWrite ? POLLWRNORM : 0)), 0};
    }
    if (wakeSocket != INVALID_SOCKET) {
        wakeAt = static_cast<int>(count);
        fds[count++] = {wakeSocket, POLLRDNORM, 0};
    }
    SocketReady ready;
    if (count == 0) {
        // WSAPoll refuses an empty set instead of sleeping as poll does.
        std::this_thread::sleep_for(most);
        return ready;
    }
    if (WSAPoll(fds, count, static_cast<INT>(most.count())) <= 0)
        return ready;
    if (brokerAt >= 0) {
        const SHORT got = fds[brokerAt].revents;
        ready.readable = (got & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
        ready.writable = (got & POLLWRNORM) != 0;
    }
    if (wakeAt >= 0 && (fds[wakeAt].revents & (POLLRDNORM | POLLERR | POLLHUP)))
        wake->Drain();
    return ready;
}

std::string HostName()
{
    // Winsock's gethostname, as on Linux: the DNS host name, in ASCII.
    char host[256] = {};
    if (!WinsockStarted() || gethostname(host, sizeof host - 1) != 0)
        return "";
    return host;
}

long long ProcessId()
{
    return static_cast<long long>(GetCurrentProcessId());
}

std::string ConnectErrorText(int error)
{
    // Winsock's codes start at 10000; below them errno is the C library's.
    if (error < WSABASEERR)
        return std::strerror(error);
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string said(text, length);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.' || said.back() == ' '))
        said.pop_back();
    return said.empty() ? "Winsock error " + std::to_string(error) : said;
}
