// What the publisher asks of the system, apart from libmosquitto: a wake-up
// another thread raises, one wait on the broker's socket and that wake-up
// together, and the host's name and the process's number for the name
// claim. Two thin back ends: PublisherSystemPosix.cpp (an eventfd, poll,
// gethostname, getpid) and PublisherSystemWin32.cpp (Winsock's WSAPoll
// waits on sockets alone, so the wake-up is a pair of connected loopback UDP
// sockets; the names from Winsock and GetCurrentProcessId).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Ends the publisher thread's wait early when something was queued or the
// publisher stops. Raise never blocks; raises that come before the wait
// ends count as one.
class WakeUp {
public:
    WakeUp() = default;
    ~WakeUp();  // Close
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // False with a message when the system gives none.
    bool Open(std::string& error);
    void Close();
    bool IsOpen() const;

    void Raise() const;  // any thread
    void Drain() const;  // the waiting thread, after its wait

private:
    friend struct SocketWaitAccess;
    // What the back end holds: the eventfd (Linux, in m_ends[0]), or the
    // receiving and the sending socket of the loopback pair (Windows).
    std::intptr_t m_ends[2] = {-1, -1};
};

struct SocketReady {
    bool readable = false;  // data, or the peer's close or an error, to read
    bool writable = false;
};

// One wait of up to most on the broker's socket (as mosquitto_socket gives
// it; -1: none) for reading, and for writing too when wantWrite, and on wake
// (nullptr: none), which is drained when it was raised. Without either it
// sleeps for most.
SocketReady WaitForSocket(int socket, bool wantWrite, const WakeUp* wake, std::chrono::milliseconds most);

// The host's name as the system has it; empty when it says none.
std::string HostName();
// This process's number.
long long ProcessId();
// The system's words for an error a connect left in errno: the C library's
// on Linux; on Windows libmosquitto leaves Winsock's codes there (10061 for
// a refused connection), which only the system's message table knows.
std::string ConnectErrorText(int error);
