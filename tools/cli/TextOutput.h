// How velmora-cli shows the console's texts: for a person (control bytes
// made visible, Latin-1 shown as UTF-8) or as JSON lines that give every byte
// back exactly.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "PostObserver.h"
#include "console/ClientDlg.h"
#include "format/JsonText.h"  // JsonString, AppendLatin1
#include "health/LineHealth.h"
#include "session/DecodeJson.h"  // PaneName and the JSON objects

// One line for a person: bytes below 0x20 and 0x7F as \xNN, bytes from 0x80
// on as their Latin-1 character.
std::string VisibleText(std::string_view text);

// A posted text's lines for a person: split at CR LF (the CR LF dropped), a
// final CR LF ends the last line rather than opening an empty one.
std::vector<std::string> VisibleLines(std::string_view text);

// Where the console's texts go: stdout, line by line, flushed per line.
class PostPrinter : public PostObserver {
public:
    // json: one object per text; timed: a "t" (seconds since start) in each.
    PostPrinter(bool json, bool timed);

    void OnPosted(Pane pane, const CString& text) override { Print(pane, text); }

    // Prints one posted text ("" is no text: a pane does not change).
    void Print(Pane pane, const CString& text);
    // The sixteen reading and deviation texts.
    void PrintReadings(const std::array<CString, 16>& read, const std::array<CString, 16>& stdev);
    void PrintReadings(const std::array<std::string, 16>& read, const std::array<std::string, 16>& stdev);

    // The line-health counters (of the connection): in JSON output one
    // {"health": {...}} object on stdout; otherwise one "[health] ..." line
    // on textOut. withVerdict adds the verdict and its reason, which only a
    // live line has.
    void PrintHealth(const LineHealth::Snapshot& health, bool withVerdict, std::FILE* textOut);

    double Seconds() const;

private:
    std::string TimeField() const;
    void PrintReadingViews(const std::array<std::string_view, 16>& read, const std::array<std::string_view, 16>& stdev);

    bool m_bJson;
    bool m_bTimed;
    std::chrono::steady_clock::time_point m_start;
};
