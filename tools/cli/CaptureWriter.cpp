#include "CaptureWriter.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "PostedTexts.h"

CaptureWriter::~CaptureWriter()
{
    Close();
}

bool CaptureWriter::Open(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        m_nError = errno;
    return m_file != nullptr;
}

void CaptureWriter::OnPosted(Pane pane, const CString& text)
{
    if (!m_file || pane != Pane::Messages)
        return;
    std::vector<std::uint8_t> bytes;
    if (!ParseChunkLog(text.View(), bytes))
        return;
    // Flushed per chunk, so a monitor that is killed leaves every byte it showed.
    if ((std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size() ||
         std::fflush(m_file) != 0) &&
        m_nError == 0)
        m_nError = errno;
}

bool CaptureWriter::Close()
{
    if (!m_file)
        return m_nError == 0;
    if (std::fclose(m_file) != 0 && m_nError == 0)
        m_nError = errno;
    m_file = nullptr;
    return m_nError == 0;
}
