// The --record file: one JSON line per frame actually written to the line,
// flushed line by line so that a reader sees every frame as soon as it left.
#pragma once

#include <cstdio>
#include <string>

#include "WireEncoder.h"

class FrameRecorder {
public:
    FrameRecorder() = default;
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // Creates (truncates) the file; false with errno set when it cannot.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_pFile != nullptr; }

    // {"t": seconds, "type": "V", "msg": "<hex>", "seq": n, "injected": [...]}
    // ("seq" for value reports only).
    void Record(double seconds, const WireFrame& frame);

private:
    std::FILE* m_pFile = nullptr;
};
