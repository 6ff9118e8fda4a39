/*
 * Points VELMORA_PORTS at a fresh directory and fills it with symbolic links that stand for the
 * ports.
 */
#include "support/TempPortDirectory.h"

#include <filesystem>
#include <system_error>

namespace velmoratest {

TempPortDirectory::TempPortDirectory() : m_dir("velmora-ports"), m_env("VELMORA_PORTS", m_dir.Path())
{
}

void TempPortDirectory::Link(int portNumber, const std::string& device) const
{
    const std::string entry = Entry("COM" + std::to_string(portNumber));
    std::error_code ignored;
    // The old entry goes first, since create_symlink fails on an existing name.
    std::filesystem::remove(entry, ignored);
    std::filesystem::create_symlink(device, entry, ignored);
}

}  // namespace velmoratest
