// The line settings the console needs: 57600 baud 8N1, raw and 8-bit clean
// in both directions. Everything else (hardware flow control, modem lines)
// stays as the device had it.
#pragma once

#include <termios.h>

// Changes settings read from the device into the console's line settings,
// touching only what sets the speed and frame or could alter, add, drop or
// act on a byte.
void MakeConsoleLine(termios& settings);

// Whether settings read back from the device hold everything
// MakeConsoleLine sets.
bool IsConsoleLine(const termios& settings);
