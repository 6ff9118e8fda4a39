// velmora-sim --replay: a recording played back onto a COM port. The line is
// published as the simulator publishes it; once a console opens it, the
// capture's bytes are written with the timing of the reads they were
// recorded in (the capture's read times), faster with a speed above 1, as
// fast as the line takes them with speed 0. No command is answered: what
// the console sends is read and thrown away.
//
// The capture and its read times are read front to back while they play, a
// block at a time, so a month's recording (or a read-times file that is a
// link to /dev/zero) plays in the memory of a minute's, and a signal ends
// the replay at once, whatever it is reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "SimOptions.h"
#include "format/BlockReader.h"
#include "format/ReadTimes.h"

struct ReplayStep {
    std::string bytes;
    std::int64_t atNs = 0;  // since the first step, at speed 1
};

// The steps of a capture: its read times' carry (the frame the piece begins
// inside of) and reads where the read times are good; the bytes behind the
// last good read (all of them without read times) in reads of 8 paced like
// a line of 57600 baud.
class ReplaySource {
public:
    ReplaySource() = default;
    ~ReplaySource();
    ReplaySource(const ReplaySource&) = delete;
    ReplaySource& operator=(const ReplaySource&) = delete;

    // Opens the capture and looks through its read times once (so that what
    // is wrong with them is known before playing). stopRequested is asked
    // now and then on the way; when it says yes, Open returns false with
    // an empty error. False with a message when the capture cannot be read.
    bool Open(const std::string& capturePath, const std::function<bool()>& stopRequested, std::string& error);

    // The next step; false after the last (or when the capture cannot be
    // read on: Error() says why).
    bool Next(ReplayStep& step);

    // How many steps there are, the carry included.
    std::uint64_t Steps() const { return m_nCarrySteps + m_nTimedReads + UntimedSteps(); }
    // "recorded timing", "no read times: 57600 baud" and so on.
    std::string Timing() const;
    // What is wrong with the read times and what the replay does instead,
    // "" when nothing is.
    const std::string& Problem() const { return m_strProblem; }
    const std::string& Error() const { return m_strError; }

private:
    std::uint64_t UntimedSteps() const;

    std::string m_strCapturePath;
    std::FILE* m_pCapture = nullptr;
    std::FILE* m_pTimes = nullptr;
    std::unique_ptr<BlockReader> m_capture;
    std::unique_ptr<ReadTimesReader> m_times;
    std::uint64_t m_nCaptureSize = 0;
    bool m_bHasTimes = false;       // a read-times file is beside the capture
    std::uint64_t m_nCarrySteps = 0;
    std::uint64_t m_nTimedReads = 0;  // good reads, found by Open
    std::uint64_t m_nTimedBytes = 0;  // the capture bytes they cover
    std::string m_strProblem;
    std::string m_strError;

    // Where Next stands.
    bool m_bCarryDone = false;
    std::uint64_t m_nTimedDone = 0;
    std::int64_t m_nFirstNs = 0;
    std::int64_t m_nLastNs = 0;
    bool m_bAnyStep = false;
};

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
