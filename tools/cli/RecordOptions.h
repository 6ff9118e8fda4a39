// The recording's options as every command that records reads them: the
// folder (record's --dir, service's --record) and --rotate, with the same
// checks and the same messages.
#pragma once

#include <string>
#include <vector>

#include "options/OptionParser.h"
#include "session/Session.h"

// The options a recording adds to a command's table: folderOption (with a
// value) and --rotate.
std::vector<OptionSpec> RecordOptionSpecs(const char* folderOption);

// The folder and rotation given into request. False with a message for the
// user in error: no folder ("which folder? (--dir DIR)"), or a rotation that
// is not hour, day or a size of at least 64k.
bool ReadRecordOptions(const ParsedArgs& parsed, const std::string& folderOption, RecordRequest& request,
                       std::string& error);
