// velmora-cli monitor --csv: one row per value group, written as each value
// report is posted to the Com/Resp pane.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "PostObserver.h"

// "2026-12-15T13:14:15.123Z": UTC, milliseconds.
std::string IsoUtcMillis(std::chrono::system_clock::time_point when);

class ValueCsvWriter : public PostObserver {
public:
    // Writes the header line at once.
    explicit ValueCsvWriter(std::FILE* out);

    // Value reports become rows; every other text is passed over.
    void OnPosted(Pane pane, const CString& text) override;

private:
    std::FILE* m_out;
    std::chrono::steady_clock::time_point m_start;
};
