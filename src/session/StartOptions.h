// The console window's own command-line options (velmora-client and
// velmora-client.exe read them alike), read before the toolkit sees the rest:
// --port N fills the port box, --connect presses Connect once the window is
// up, --trends opens the trends window at start; so a lab screen comes up
// monitoring after boot without a click. Words it does not know are left
// to Qt (-platform, -style and the like).
#pragma once

#include <optional>
#include <string>

struct StartOptions {
    bool version = false;
    bool help = false;
    std::optional<std::string> port;  // the text for the port box: the number in plain decimal
    bool connect = false;
    bool trends = false;
    // --config FILE: the instrument's channel file (names, units, limits),
    // put in force at start; the path as given.
    std::optional<std::string> config;
};

// False with a message for the operator in error when an option of ours is
// given wrongly: twice, --port without a number, or with one that is not a
// port number (serial/PortNumber.h: a whole decimal number from -32768 to
// 32767, as velmora-cli and velmora-sim take), --config without a file.
bool ReadStartOptions(int argc, const char* const* argv, StartOptions& options, std::string& error);

// The option lines of --help.
const char* StartOptionsHelp();
