// A COM number as a command line gives it (--port N, ports --assign N): the
// numbers the console names its ports by, -32768 to 32767, in plain decimal.
// Every program reads it here, so each takes the same words and refuses the
// others with the same text. (The port box is another matter: it takes any
// text and narrows it to 16 bits, as the console always has.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// An optional sign and decimal digits (leading zeros are decimal, never
// octal), within -32768..32767; nothing else, not even a blank. False, with
// number left alone, for anything else.
bool ReadPortNumber(std::string_view text, std::int16_t& number);

// The text for a word that is no port number, given to option:
// "--port must be a port number (a whole number from -32768 to 32767), not 'x'".
std::string PortNumberError(std::string_view option, std::string_view text);
