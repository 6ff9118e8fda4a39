// The simulator's --record file read back: one JSON line per frame written,
// with the message as meant and the faults put into its bytes. The file is
// followed while the simulator still writes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct RecordedFrame {
    double t = 0;                       // seconds since the simulator started
    std::vector<std::uint8_t> message;  // as meant, before any fault
    std::vector<std::string> injected;  // "junk", "flip", "flip2", "unknown"
    int flips = 0;   // codewords with one flipped bit
    int flips2 = 0;  // codewords with two
    int junk = 0;    // junk bytes in front of the frame

    bool Has(const std::string& fault) const
    {
        for (const std::string& name : injected)
            if (name == fault)
                return true;
        return false;
    }
};

namespace record_detail {

// The text of `"key": ` up to the end of its value (a string keeps its quotes).
inline std::string Field(const std::string& line, const std::string& key)
{
    const std::string marker = "\"" + key + "\": ";
    std::size_t at = line.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    std::size_t end;
    if (line[at] == '"')
        end = line.find('"', at + 1) + 1;
    else if (line[at] == '[')
        end = line.find(']', at) + 1;
    else
        end = line.find_first_of(",}", at);
    return end == std::string::npos || end < at ? "" : line.substr(at, end - at);
}

inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace record_detail

// One record line, or nothing when it is not one.
inline std::optional<RecordedFrame> ParseRecordLine(const std::string& line)
{
    using namespace record_detail;
    RecordedFrame frame;
    const std::string t = Field(line, "t");
    const std::string msg = Field(line, "msg");
    if (t.empty() || msg.size() < 2 || msg.front() != '"' || msg.back() != '"' || msg.size() % 2 != 0)
        return std::nullopt;
    frame.t = std::strtod(t.c_str(), nullptr);
    for (std::size_t i = 1; i + 2 < msg.size(); i += 2) {
        const int high = HexDigit(msg[i]);
        const int low = HexDigit(msg[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        frame.message.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    const std::string injected = Field(line, "injected");
    for (std::size_t at = injected.find('"'); at != std::string::npos;) {
        const std::size_t end = injected.find('"', at + 1);
        if (end == std::string::npos)
            break;
        frame.injected.push_back(injected.substr(at + 1, end - at - 1));
        at = injected.find('"', end + 1);
    }
    frame.flips = std::atoi(Field(line, "flips").c_str());
    frame.flips2 = std::atoi(Field(line, "flips2").c_str());
    frame.junk = std::atoi(Field(line, "junk").c_str());
    return frame;
}

// Follows a record file as it grows: each call returns the lines completed
// since the last one. Nothing is kept once returned.
class RecordTail {
public:
    explicit RecordTail(std::string path) : m_path(std::move(path)) {}

    std::vector<RecordedFrame> ReadNew()
    {
        std::vector<RecordedFrame> frames;
        std::FILE* file = std::fopen(m_path.c_str(), "rb");
        if (file == nullptr)
            return frames;
        if (std::fseek(file, m_nOffset, SEEK_SET) == 0) {
            char block[65536];
            std::size_t n;
            while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
                m_partial.append(block, n);
                m_nOffset += static_cast<long>(n);
            }
        }
        std::fclose(file);
        std::size_t start = 0;
        for (std::size_t end; (end = m_partial.find('\n', start)) != std::string::npos; start = end + 1) {
            if (std::optional<RecordedFrame> frame = ParseRecordLine(m_partial.substr(start, end - start)))
                frames.push_back(std::move(*frame));
            else
                ++m_nMalformed;
        }
        m_partial.erase(0, start);
        return frames;
    }

    long Bytes() const { return m_nOffset; }
    // Complete lines that were no record of a frame.
    int Malformed() const { return m_nMalformed; }

private:
    std::string m_path;
    long m_nOffset = 0;
    std::string m_partial;
    int m_nMalformed = 0;
};

}  // namespace e2e
