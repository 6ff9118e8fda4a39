// Text shown safely on a terminal or in a window: printable ASCII as it is,
// every other byte (control characters, escape sequences, bytes from 0x80)
// as '?'. For what a device or the system says (USB strings, link targets,
// names of entries, registry values), so none of it can write control
// sequences to the terminal that lists it.
#pragma once

#include <string>
#include <string_view>

std::string PrintableAscii(std::string_view text);
