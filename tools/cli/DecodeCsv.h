// velmora-cli decode --csv: a capture's value table. With the capture's read
// times beside it (a recording's .times) the capture is handed to the reader
// pass in the reads it was received in, each at its recorded time, so the
// table is byte for byte the one recorded live. Both files are read front
// to back, a block at a time, whatever their size; what is wrong with the
// read times, and what the table lacks for it, is said on stderr.
#pragma once

#include <cstdio>
#include <string>

// Prints the table of the capture in `capture` (opened from capturePath,
// "-" for standard input) to stdout; reads of `chunk` bytes without read
// times, or when forceChunk. Returns the exit status, or -1 with errno set
// when the capture could not be read on the way.
int DecodeCsv(const std::string& capturePath, std::FILE* capture, int chunk, bool forceChunk);
