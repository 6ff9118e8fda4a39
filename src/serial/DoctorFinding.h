// One thing the port doctor found: what is wrong and how to mend it. Shared
// by the Linux doctor (PortDoctor.h) and the Windows one (WindowsPorts.h).
#pragma once

#include <string>

struct DoctorFinding {
    std::string problem;  // what is wrong, in one sentence
    std::string fix;      // the command or step that mends it
    // The COM number whose assignment to an adapter mends it (a missing or
    // dangling entry; 0: none), so a window offers its own Assign instead
    // of the command.
    int assignNumber = 0;
};
