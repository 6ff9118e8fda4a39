// velmora-cli monitor --capture: every byte the console read, unchanged, in
// the order read, as the reader hands each chunk on. The file is what
// velmora-cli decode explains afterwards.
#pragma once

#include <cstdio>
#include <string>

#include "workers/LineEvents.h"

class CaptureWriter : public LineObserver {
public:
    CaptureWriter() = default;
    ~CaptureWriter() override;
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Creates or empties the file; false when it cannot (see Error).
    bool Open(const std::string& path);
    // The chunk's bytes go into the file; nothing happens before Open.
    void OnChunkRead(const ChunkRead& chunk) override;
    // Closes the file; false when a write failed on the way.
    bool Close();
    // The system's error number of the first thing that failed.
    int Error() const { return m_nError; }

private:
    std::FILE* m_file = nullptr;
    int m_nError = 0;
};
