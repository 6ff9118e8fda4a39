// Looks at a running console from the test's thread: its panes read under
// the dialog lock, as every thread must, and the log lines its port writes.
#pragma once

#include <cstddef>
#include <string>

#include "support/Frames.h"

class CClientDlg;

namespace velmoratest {

std::string MessagesOf(const CClientDlg& console);
std::string ComRespOf(const CClientDlg& console);
std::string CommentsOf(const CClientDlg& console);

std::size_t CountOccurrences(const std::string& text, const std::string& what);

// The write line CComPort logs for a frame written in full.
std::string WriteLineOf(const Bytes& frame);

}  // namespace velmoratest
