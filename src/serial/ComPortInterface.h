// GUID_DEVINTERFACE_COMPORT, the device interface class of COM ports, for
// SetupAPI's survey and a window's device notifications. Spelled out here:
// MinGW's <ntddser.h>, which has it, wants the driver kit's headers too.
#pragma once

#include <windows.h>

inline constexpr GUID COM_PORT_INTERFACE = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
