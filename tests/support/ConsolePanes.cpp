/*
 * Takes copies of pane texts and flags out of a running console, each read through ConsoleProbe
 * while the lock is held, so a result stays usable after the lock is gone. The remaining helpers
 * build and count log lines in such copies.
 */
#include "support/ConsoleProbe.h"
#include "support/ConsolePanes.h"

#include "console/ClientDlg.h"
#include "platform/Locks.h"

namespace velmoratest {

std::string MessagesOf(const CClientDlg& console)
{
    CSingleLock lock(&g_csDialog, true);
    return ConsoleProbe(console).m_strMessages.GetText().Str();
}

std::string ComRespOf(const CClientDlg& console)
{
    CSingleLock lock(&g_csDialog, true);
    return ConsoleProbe(console).m_strComResp.GetText().Str();
}

std::string CommentsOf(const CClientDlg& console)
{
    CSingleLock lock(&g_csDialog, true);
    return ConsoleProbe(console).m_strComments.GetText().Str();
}

bool PortOpenOf(const CClientDlg& console)
{
    ConsoleProbe state(console);
    CSingleLock lock(&state.m_csPort, true);
    return state.m_port.IsOpen();
}

bool ClearRequestedOf(const CClientDlg& console)
{
    CSingleLock lock(&g_csDialog, true);
    return ConsoleProbe(console).m_bClearRequested;
}

std::size_t CountOccurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    // The search resumes behind the whole match, so overlaps count once: "aa" in "aaa" gives 1.
    // `what` must not be empty, or `at` would never advance.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

std::string WriteLineOf(const Bytes& frame)
{
    std::string line;
    for (std::uint8_t byte : frame)
        line += std::to_string(byte) + " ";
    // Frame {1, 2} gives "1 2  has been written (2 bytes)", with two spaces after the last number.
    return line + " has been written (" + std::to_string(frame.size()) + " bytes)\r\n";
}

}  // namespace velmoratest
