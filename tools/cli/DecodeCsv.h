// velmora-cli decode --csv: a capture's value table. With the capture's read
// times beside it (a recording's .times) the capture is handed to the reader
// pass in the reads it was received in, each at its recorded time, so the
// table is byte for byte the one recorded live.
#pragma once

#include <string>
#include <vector>

// Prints the table of capture (read from capturePath, "-" for standard
// input) to stdout; reads of `chunk` bytes without read times, or when
// forceChunk. Returns the exit status.
int DecodeCsv(const std::string& capturePath, const std::vector<unsigned char>& capture, int chunk,
              bool forceChunk);
