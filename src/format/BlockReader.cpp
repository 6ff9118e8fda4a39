/*
 * Hands out a file's bytes as contiguous runs from one reused buffer. Take calls Fill, which may
 * move or overwrite the buffer's contents, so a returned pointer holds only until the next Take or
 * SkipToEnd.
 */
#include "format/BlockReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

BlockReader::BlockReader(std::FILE* file) : m_pFile(file), m_buffer(BLOCK) {}

void BlockReader::Fill(std::size_t count)
{
    if (m_nEnd - m_nBegin >= count || m_bEnded)
        return;
    // What is left moves to the front: a run never straddles the buffer's end.
    if (m_nBegin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_nBegin, m_nEnd - m_nBegin);
        m_nEnd -= m_nBegin;
        m_nBegin = 0;
    }
    // A short fread is simply repeated; only a read of 0 bytes sets m_bEnded, and ferror then
    // separates failure from end of file.
    while (m_nEnd < count && !m_bEnded) {
        errno = 0;
        const std::size_t n = std::fread(m_buffer.data() + m_nEnd, 1, m_buffer.size() - m_nEnd, m_pFile);
        m_nEnd += n;
        if (n == 0) {
            m_bEnded = true;
            if (std::ferror(m_pFile))
                m_nError = errno != 0 ? errno : EIO;
        }
    }
}

const std::uint8_t* BlockReader::Take(std::size_t count, std::size_t& got)
{
    // Larger requests are cut to BLOCK, the buffer's size.
    count = std::min(count, BLOCK);
    Fill(count);
    got = std::min(count, m_nEnd - m_nBegin);
    const std::uint8_t* bytes = m_buffer.data() + m_nBegin;
    m_nBegin += got;
    m_nPosition += got;
    return bytes;
}

std::uint64_t BlockReader::SkipToEnd()
{
    std::uint64_t skipped = 0;
    for (;;) {
        std::size_t got = 0;
        Take(BLOCK, got);
        skipped += got;
        if (got == 0)
            return skipped;
    }
}
