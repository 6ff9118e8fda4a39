// A recording's folder read back for the tests: its pieces by name, the
// value table's rows, the read times, and the metadata.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/ReadTimes.h"

namespace recordingtest {

// The stems ("20261216T112233.456Z-COM9") of the pieces in dir, oldest first.
inline std::vector<std::string> PieceStems(const std::string& dir)
{
    std::vector<std::string> stems;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0)
            stems.push_back(name.substr(0, name.size() - 4));
    }
    std::sort(stems.begin(), stems.end());
    return stems;
}

// The metadata file of dir (there is one per recording).
inline std::vector<std::string> MetadataFiles(const std::string& dir)
{
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.front() != '.' && name.compare(name.size() - 5, 5, ".json") == 0)
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A value table row: "2026-12-16T11:22:33.456Z,1.234,seq,channel,value,aux"
// with every field of its form.
inline bool IsWholeRow(const std::string& row)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = row.find(',', start)) != std::string::npos; start = end + 1)
        fields.push_back(row.substr(start, end - start));
    fields.push_back(row.substr(start));
    if (fields.size() != 6 || fields[0].size() != 24 || fields[0][10] != 'T' || fields[0].back() != 'Z')
        return false;
    const std::size_t dot = fields[1].find('.');
    if (dot == std::string::npos || fields[1].size() - dot != 4)
        return false;
    for (std::size_t i = 2; i < 6; ++i)
        if (fields[i].empty() || !std::all_of(fields[i].begin(), fields[i].end(), ::isdigit))
            return false;
    return true;
}

// "seq,channel,value,aux" of every row (the header left out).
inline std::vector<std::string> ValueColumns(const std::string& csv)
{
    std::vector<std::string> values;
    std::size_t start = 0;
    bool header = true;
    for (std::size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string row = csv.substr(start, end - start);
        if (!std::exchange(header, false)) {
            std::size_t comma = row.find(',');
            comma = row.find(',', comma + 1);
            values.push_back(row.substr(comma + 1));
        }
    }
    return values;
}

// A metadata file's JSON, read with the library every reader uses; a
// discarded value (is_discarded()) when it is no whole JSON document.
inline nlohmann::json ReadMetadata(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, n);
        std::fclose(file);
    }
    return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace recordingtest
