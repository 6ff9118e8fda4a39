// A private directory of COM<n> entries, named in $VELMORA_PORTS while it
// lives: the console finds the test's lines there and nowhere else.
#pragma once

#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace velmoratest {

class TempPortDirectory {
public:
    TempPortDirectory();
    TempPortDirectory(const TempPortDirectory&) = delete;
    TempPortDirectory& operator=(const TempPortDirectory&) = delete;

    const std::string& Path() const { return m_dir.Path(); }
    // The path of an entry such as "COM9".
    std::string Entry(const std::string& name) const { return m_dir.Entry(name); }
    // COM<n> now reaches `device` (replacing an earlier entry).
    void Link(int portNumber, const std::string& device) const;

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

}  // namespace velmoratest
