// Command line of velmora-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SimOptions {
    int port = 9;                    // published as COM<port>
    std::uint64_t seed = 1;
    double rateHz = 10.0;            // stream reports per second; 0 = as fast as the line takes
    long baud = 0;                   // 0 = unpaced output
    double flip = 0.0;               // chance per codeword of one flipped bit (0..7)
    double flip2 = 0.0;              // chance per codeword of two flipped bits (0..6)
    double junk = 0.0;               // chance before each frame of 1..8 junk bytes
    double unknown = 0.0;            // chance before each frame of an 'X' frame
    bool chunks = false;             // random write sizes and short pauses
    std::optional<double> hangupAfter;  // seconds until the line is "unplugged"
    std::optional<double> returnAfter;  // seconds after the hang-up until a new line appears
    std::string recordPath;          // JSON lines of every frame written
    std::optional<long> count;       // stream reports before the stream stops by itself
    bool streamAtStart = false;
    std::string replayPath;          // play this capture back instead of simulating
    double speed = 1.0;              // of the replay; 0 = as fast as the line takes it
    bool help = false;
};

// Fills options from argv. On a bad argument returns false with a message
// for the user in error.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);

// The --help text.
const char* SimUsage();
