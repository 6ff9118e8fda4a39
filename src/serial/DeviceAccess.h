// Holding a COM device for this console alone.
#pragma once

#include <string>

// Opens the device read-write, non-blocking, not as controlling terminal and
// closed across exec, and takes it exclusively: TIOCEXCL turns away later
// opens by unprivileged processes, and an flock() on the device also turns
// away root and every opener that plays by the same rule. Returns the
// descriptor, or -1 with the reason in error (EBUSY when another holds it).
int OpenExclusive(const std::string& path, int& error);

// Drops the exclusive mode and closes the descriptor. A pseudo-terminal's
// slave keeps its flags while the master lives, so TIOCEXCL left behind
// would turn away the next open of the same line.
void ReleaseDevice(int fd);
