/*
 * Writes received chunks to a binary file and keeps the errno of the first write, flush or close
 * that failed; a later one does not replace it.
 */
#include "CaptureWriter.h"

#include <cerrno>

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

void CaptureWriter::OnChunkRead(const ChunkRead& chunk)
{
    if (!m_file || chunk.count <= 0)
        return;
    const auto count = static_cast<std::size_t>(chunk.count);
    // Flushed per chunk, so a monitor that is killed leaves every byte it showed.
    if ((std::fwrite(chunk.bytes, 1, count, m_file) != count || std::fflush(m_file) != 0) &&
        m_nError == 0)
        m_nError = errno;
}

bool CaptureWriter::Close()
{
    if (!m_file)
        return m_nError == 0;
    if (std::fclose(m_file) != 0 && m_nError == 0)
        m_nError = errno;
    // Cleared so that the destructor's Close after an explicit one does not close the stream
    // twice.
    m_file = nullptr;
    return m_nError == 0;
}
