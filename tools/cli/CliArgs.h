// Argument reading shared by the subcommands of velmora-cli: the common
// option parser, and how velmora-cli reports a bad argument.
#pragma once

#include <string>

#include "options/OptionParser.h"

// "velmora-cli <command>: <message>" and the hint to --help on stderr;
// returns EXIT_BAD_ARGUMENTS.
int BadArguments(const std::string& command, const std::string& message);
