// One thing the port doctor found: what is wrong and how to mend it. Shared
// by the Linux doctor (PortDoctor.h) and the Windows one (WindowsPorts.h).
#pragma once

#include <string>

struct DoctorFinding {
    std::string problem;  // what is wrong, in one sentence
    std::string fix;      // the command or step that mends it
};
