// The line's own error counters, as the serial driver keeps them
// (TIOCGICOUNT). Many drivers keep none: pseudo-terminals and most USB
// adapters answer that they do not know the request.
#pragma once

#include <cstdint>

#include "serial/ComPort.h"

struct KernelLineCounters {
    bool kept = false;  // false: not kept by this device (or no device open)
    std::uint64_t framing = 0;
    std::uint64_t parity = 0;
    std::uint64_t overrun = 0;        // the UART's receive register
    std::uint64_t bufferOverrun = 0;  // the driver's receive buffer
    std::uint64_t breaks = 0;
};

// The counters of the device behind port, when its driver keeps them. Reads
// only; the caller holds the lock that guards the port.
KernelLineCounters ReadKernelLineCounters(const CComPort& port);
