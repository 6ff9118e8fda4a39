// The simulator's end of the line: a pseudo-terminal whose slave side the
// console opens as COM<n>, and the COM<n> entry in the port directory that
// leads the console there.
#pragma once

#include <string>

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine() { Close(); }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // A new pseudo-terminal: the master non-blocking, the slave raw, 8-bit
    // clean, 57600 baud. The simulator keeps a slave descriptor of its own
    // so the master does not report a hang-up while no console has the
    // device open. False with a message in error when it cannot.
    bool Open(std::string& error);
    // Closes both ends, as if the instrument were unplugged.
    void Close();

    bool IsOpen() const { return m_nMaster >= 0; }
    int Master() const { return m_nMaster; }
    const std::string& SlavePath() const { return m_strSlavePath; }

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlavePath;
};

// The COM<n> symlink in the port directory.
class PortEntry {
public:
    PortEntry() = default;
    ~PortEntry() { Remove(); }
    PortEntry(const PortEntry&) = delete;
    PortEntry& operator=(const PortEntry&) = delete;

    // Creates the directory when missing (mode 0700, parents too) and points
    // <directory>/COM<port> at device, replacing an older entry of that name.
    bool Publish(const std::string& directory, int port, const std::string& device,
                 std::string& error);
    // Removes the entry, unless by now it leads somewhere else (another
    // simulator took the name over).
    void Remove();

    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    std::string m_strDevice;
};

// mkdir -p: every missing directory of path is created with mode.
bool MakeDirectories(const std::string& path, unsigned mode, std::string& error);
