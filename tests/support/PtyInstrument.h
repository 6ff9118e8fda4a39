// The instrument's end of a line: the master of a pseudo-terminal, raw and
// 8-bit clean. The console opens the slave (through a COM entry); the test
// sends what the instrument would and reads what the console wrote.
#pragma once

#include <chrono>
#include <string>

#include "support/Frames.h"

namespace velmoratest {

class PtyInstrument {
public:
    // Whether the test keeps its own descriptor of the slave: only to preset
    // the device's settings before the console opens it (CloseSlave then),
    // so that otherwise the console is the slave's only user.
    enum class Slave { Close, KeepOpen };

    explicit PtyInstrument(Slave slave = Slave::Close);
    ~PtyInstrument();
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    bool IsValid() const { return m_master >= 0 && !m_slavePath.empty(); }
    const std::string& SlavePath() const { return m_slavePath; }
    // The test's slave descriptor (Slave::KeepOpen), or -1.
    int SlaveDescriptor() const { return m_slave; }
    void CloseSlave();

    // Puts bytes on the line towards the console; false when the line took
    // them not all.
    bool Send(const Bytes& bytes) const;

    // What the console wrote: up to `count` bytes, collected until they are
    // all there or the time is up.
    Bytes Receive(std::size_t count, std::chrono::milliseconds patience = std::chrono::milliseconds(2000)) const;

    // Closes the instrument's end: the console's side sees a hang-up.
    void Hangup();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace velmoratest
