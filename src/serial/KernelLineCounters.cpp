/*
 * Fetches the driver's error counts with a single TIOCGICOUNT request. The result starts as zeros
 * with kept false, and kept turns true only after the request succeeded, so zeros without kept
 * mean unknown, not a line free of errors.
 */
#include "serial/KernelLineCounters.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

KernelLineCounters ReadKernelLineCounters(const CComPort& port)
{
    KernelLineCounters counters;
    if (!port.IsOpen())
        return counters;
    serial_icounter_struct icount{};
    // Drivers without counters answer ENOTTY or EINVAL; either way there is
    // nothing to show.
    if (ioctl(port.m_hPort, TIOCGICOUNT, &icount) != 0)
        return counters;
    counters.kept = true;
    counters.framing = static_cast<std::uint64_t>(icount.frame);
    counters.parity = static_cast<std::uint64_t>(icount.parity);
    counters.overrun = static_cast<std::uint64_t>(icount.overrun);
    counters.bufferOverrun = static_cast<std::uint64_t>(icount.buf_overrun);
    counters.breaks = static_cast<std::uint64_t>(icount.brk);
    return counters;
}
