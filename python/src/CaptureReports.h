// The value reports of a capture, or of a recording's pieces, as rows of a
// table: the capture handed to the receive buffer in the reads it was
// received in (its read times, where the sidecar is there), the frames
// taken in the order the reader takes them, and each value report a row
// with the time of the read that completed it. The texts the console would
// post are not made: a day's recording (some 3.7 million reports, half a
// gigabyte of capture) is read in seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LineFollower.h"  // SCRIPT_CHANNELS

// One row, laid out as the module's numpy dtype says (ReportTableDtype in
// the binding): the doubles first, so each is aligned.
struct ReportRecord {
    double time;                            // POSIX seconds (UTC); NaN without read times
    double value[SCRIPT_CHANNELS];          // NaN for a channel the report does not carry
    std::uint8_t seq;
    std::uint8_t aux[SCRIPT_CHANNELS];      // 0 for a channel the report does not carry
};

struct CaptureNotes {
    // What was wrong on the way, for a person: a read-times file that ends
    // early, bytes without read times. Reading goes on where it can.
    std::vector<std::string> warnings;
};

// Appends the reports of the capture at capturePath. With useTimes, its
// read times (x.times beside x.bin) give the reads and their times, as
// velmora-cli decode --csv reads them; without them (or with none there),
// reads of `chunk` bytes and NaN times. exactReads drains the receive
// buffer after every timed read, as the console does, instead of after the
// reads that can complete a frame (the same reports, several times slower;
// the tests compare the two). False with error set when the capture cannot
// be read.
bool ReadCaptureReports(const std::string& capturePath, bool useTimes, int chunk, bool exactReads,
                        std::vector<ReportRecord>& rows, CaptureNotes& notes, std::string& error);

// The captures of the recording pieces in folder, oldest first: every
// STAMP-COM<n>.bin, or those of one port when port is not 0. False with
// error set when there is none, or several ports' and no port was named.
bool RecordingPieces(const std::string& folder, int port, std::vector<std::string>& captures, std::string& error);
