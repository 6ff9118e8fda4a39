/*
 * Writes sent frames to a file as lines of JSON, one object each. The object owns the file from a
 * successful Open until its destructor; without an open file Record does nothing, so callers need
 * not ask first.
 */
#include "FrameRecorder.h"

#include "format/JsonText.h"

FrameRecorder::~FrameRecorder()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool FrameRecorder::Open(const std::string& path)
{
    m_pFile = std::fopen(path.c_str(), "w");
    return m_pFile != nullptr;
}

void FrameRecorder::Record(double seconds, const WireFrame& frame)
{
    // An empty message has no type byte to report.
    if (!m_pFile || frame.message.empty())
        return;
    std::string line;
    char number[64];
    std::snprintf(number, sizeof number, "{\"t\": %.6f, \"type\": ", seconds);
    line += number;
    // {0x56, 0x05} becomes type "V", msg "5605" and seq 5. The type can be any byte, so it goes
    // through the JSON escaping.
    const std::uint8_t type = frame.message[0];
    AppendJsonString(line, std::string_view(reinterpret_cast<const char*>(&type), 1));
    line += ", \"msg\": \"";
    for (std::uint8_t byte : frame.message) {
        std::snprintf(number, sizeof number, "%02x", byte);
        line += number;
    }
    line += '"';
    if (type == 'V' && frame.message.size() >= 2) {
        std::snprintf(number, sizeof number, ", \"seq\": %d", frame.message[1]);
        line += number;
    }
    line += ", \"injected\": [";
    for (std::size_t i = 0; i < frame.injected.size(); ++i) {
        if (i)
            line += ", ";
        line += '"' + frame.injected[i] + '"';
    }
    std::snprintf(number, sizeof number, "], \"flips\": %d", frame.flips);
    line += number;
    std::snprintf(number, sizeof number, ", \"flips2\": %d", frame.flips2);
    line += number;
    std::snprintf(number, sizeof number, ", \"junk\": %d}\n", frame.junk);
    line += number;
    std::fputs(line.c_str(), m_pFile);
    std::fflush(m_pFile);
}
