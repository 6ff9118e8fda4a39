// The console's own texts read back into what they were built from. Only a
// text exactly as the console builds it is taken, so a text of another kind
// that happens to start alike is never misread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/ResponseReports.h"

// The reader's chunk log: "Read:", "%d " for every byte read, "\r\n".
bool ParseChunkLog(std::string_view text, std::vector<std::uint8_t>& bytes);

// The Com/Resp text of a value report: "Values  Seq-nr: %d\r\n  ", then
// " %d:%ld (%d)" for every group, then "\r\n".
bool ParseValueGroupsText(std::string_view text, ValueReport& report);
