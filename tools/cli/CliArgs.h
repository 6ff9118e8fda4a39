// Argument reading shared by the subcommands of velmora-cli: the common
// option parser, how velmora-cli reports a bad argument, and the COM number
// of --port.
#pragma once

#include <string>

#include "options/OptionParser.h"

// "velmora-cli <command>: <message>" and the hint to --help on stderr;
// returns EXIT_BAD_ARGUMENTS.
int BadArguments(const std::string& command, const std::string& message);

// The COM number given to option (--port, or ports' --assign) into number,
// which keeps its value when the option was not given. False with the text
// of a word that is no port number in error.
bool ReadPortOption(const ParsedArgs& parsed, const std::string& option, int& number, std::string& error);
