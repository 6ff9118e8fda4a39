// The console's line on Windows, as a DCB: what Open sets, and the check
// that the driver took it. The port doctor tries the same settings.
#pragma once

#include <windows.h>

// 57600 8N1, binary and 8-bit clean; flow control and modem lines as they were.
void MakeConsoleLine(DCB& dcb);
// Whether the settings read back are the console's line.
bool IsConsoleLine(const DCB& dcb);
