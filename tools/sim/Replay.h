// velmora-sim --replay: a recording played back onto a COM port. The line is
// published as the simulator publishes it; once a console opens it, the
// capture's bytes are written with the timing of the reads they were
// recorded in (the capture's read times), faster with a speed above 1, as
// fast as the line takes them with speed 0. No command is answered: what
// the console sends is read and thrown away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimOptions.h"

struct ReplayStep {
    std::string bytes;
    std::int64_t atNs = 0;  // since the first step, at speed 1
};

// The steps of a capture: its read times' carry (the frame the piece begins
// inside of) and reads when the read times are beside it; otherwise reads
// of 8 bytes paced like a line of 57600 baud. False with a message when the
// capture cannot be read.
bool LoadReplay(const std::string& capturePath, std::vector<ReplayStep>& steps, bool& timed,
                std::string& error);

class Replayer {
public:
    // stopFd becomes readable when the replay is to end (signal self-pipe).
    Replayer(const SimOptions& options, int stopFd);
    // Publishes the line, plays the capture, and stays until a signal so the
    // console can read the last bytes. Returns the exit status.
    int Run();

private:
    SimOptions m_options;
    int m_nStopFd;
};
