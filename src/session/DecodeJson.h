// The JSON objects velmora-cli prints for what the console posts and shows
// (decode --json, send --json, monitor --json), made in one place: the
// Python module's decode() reads the very same objects, so both give one
// capture the same way. Each object is one line without its line end;
// timeField is "" or a `"t": ..., ` field to put first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "health/LineHealth.h"
#include "workers/WorkerHost.h"

// "messages", "comresp" or "comments".
const char* PaneName(Pane pane);

// {"pane": "messages", "text": "..."}: every byte of the text given back
// (Latin-1 as its character).
std::string PostedJson(Pane pane, std::string_view text, const std::string& timeField = "");

// {"read": [16 texts], "stdev": [16 texts]}
std::string ReadingsJson(const std::array<std::string_view, 16>& read, const std::array<std::string_view, 16>& stdev,
                         const std::string& timeField = "");

// {"health": {counters}}; withVerdict adds the verdict and its reason,
// which only a live line has.
std::string HealthObjectJson(const LineHealth::Snapshot& health, bool withVerdict, const std::string& timeField = "");
