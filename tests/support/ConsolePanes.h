// Looks at a running console from the test's thread: its panes and flags
// read under the lock that guards them, as every thread must, and the log
// lines its port writes.
#pragma once

#include <cstddef>
#include <string>

#include "support/Frames.h"

class CClientDlg;

namespace velmoratest {

std::string MessagesOf(const CClientDlg& console);
std::string ComRespOf(const CClientDlg& console);
std::string CommentsOf(const CClientDlg& console);
// The port as it stands (under the port lock) and the pending Clear (under
// the dialog lock).
bool PortOpenOf(const CClientDlg& console);
bool ClearRequestedOf(const CClientDlg& console);

std::size_t CountOccurrences(const std::string& text, const std::string& what);

// The write line CComPort logs for a frame written in full.
std::string WriteLineOf(const Bytes& frame);

}  // namespace velmoratest
