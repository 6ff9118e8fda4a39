// Test support for the console's thread and command tests: a pseudo-terminal
// standing in for the instrument's line and reachable as COM<n> through a
// private port directory, framing of instrument messages, and lock-taking
// looks at the console's panes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// The frame the instrument would send for a decoded message.
inline Bytes EncodeFrame(const Bytes& message)
{
    Bytes frame{FRAME_START};
    for (std::uint8_t byte : message) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        EncodeByte(byte, low, high);
        frame.push_back(low);
        frame.push_back(high);
    }
    frame.push_back(FRAME_END);
    return frame;
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A private directory of COM<n> entries, named in $VELMORA_PORTS while it lives.
class TempPortDirectory {
public:
    TempPortDirectory()
    {
        char pattern[] = "/tmp/velmora-ports-XXXXXX";
        m_path = mkdtemp(pattern);
        setenv("VELMORA_PORTS", m_path.c_str(), 1);
    }
    ~TempPortDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        unsetenv("VELMORA_PORTS");
    }
    TempPortDirectory(const TempPortDirectory&) = delete;
    TempPortDirectory& operator=(const TempPortDirectory&) = delete;

    // COM<n> now reaches `device` (replacing an earlier entry).
    void Link(int portNumber, const std::string& device) const
    {
        const std::filesystem::path entry = std::filesystem::path(m_path) / ("COM" + std::to_string(portNumber));
        std::error_code ignored;
        std::filesystem::remove(entry, ignored);
        std::filesystem::create_symlink(device, entry);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The instrument's end of a pseudo-terminal; the console opens the other end.
class PtyInstrument {
public:
    PtyInstrument()
    {
        termios raw{};
        cfmakeraw(&raw);
        int slave = -1;
        char name[256] = {};
        if (openpty(&m_master, &slave, name, &raw, nullptr) == 0) {
            m_slavePath = name;
            close(slave);
        }
    }
    ~PtyInstrument() { Hangup(); }
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    bool IsValid() const { return m_master >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }

    void Send(const Bytes& bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Whatever the console wrote, until `count` bytes arrived or the time is up.
    Bytes Receive(std::size_t count, std::chrono::milliseconds patience = std::chrono::milliseconds(2000)) const
    {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd pfd{m_master, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                break;
            std::uint8_t buffer[256];
            const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Closes the instrument's end: the console's side sees a hang-up.
    void Hangup()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    std::string m_slavePath;
};

// The panes and boxes, read under the dialog lock as every thread must.
inline std::string MessagesOf(const CClientDlg& dialog)
{
    CSingleLock lock(&g_csDialog, true);
    return dialog.m_strMessages.GetText().Str();
}
inline std::string ComRespOf(const CClientDlg& dialog)
{
    CSingleLock lock(&g_csDialog, true);
    return dialog.m_strComResp.GetText().Str();
}
inline std::string CommentsOf(const CClientDlg& dialog)
{
    CSingleLock lock(&g_csDialog, true);
    return dialog.m_strComments.GetText().Str();
}

// Polls `condition` (taking no lock itself) until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds patience = std::chrono::milliseconds(3000))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

inline std::size_t CountOccurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The write line CComPort logs for a frame written in full.
inline std::string WriteLineOf(const Bytes& frame)
{
    std::string line;
    for (std::uint8_t byte : frame)
        line += std::to_string(byte) + " ";
    return line + " has been written (" + std::to_string(frame.size()) + " bytes)\r\n";
}

}  // namespace testsupport
