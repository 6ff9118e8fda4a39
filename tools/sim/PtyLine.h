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

    // A new pseudo-terminal: the master non-blocking, the slave set raw,
    // 8-bit clean, 57600 baud, and closed again. The settings stay with the
    // slave while the master is open; until a console opens the slave the
    // master reports a hang-up (nobody listens). False with a message in
    // error when it cannot.
    bool Open(std::string& error);
    // Closes the master, as if the instrument were unplugged: a console that
    // has the slave open reads an end of line from then on.
    void Close();

    bool IsOpen() const { return m_nMaster >= 0; }
    int Master() const { return m_nMaster; }
    const std::string& SlavePath() const { return m_strSlavePath; }

    // True while some program has the slave open.
    bool HasListener() const;
    // Throws away what was written but not yet read by anybody.
    void DiscardUnread();

private:
    int m_nMaster = -1;
    std::string m_strSlavePath;
};

// The COM<n> symlink the simulator publishes in the port directory. Named
// apart from the serial module's PortEntry (a port the survey found): both
// are linked into the tools' tests.
class PublishedPortEntry {
public:
    PublishedPortEntry() = default;
    ~PublishedPortEntry() { Remove(); }
    PublishedPortEntry(const PublishedPortEntry&) = delete;
    PublishedPortEntry& operator=(const PublishedPortEntry&) = delete;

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
