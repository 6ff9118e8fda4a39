// A file read front to back in blocks, so that a capture or its read times
// of any size (a month's recording, or a link to /dev/zero) is read in the
// memory of one block. The reader takes bytes in runs of at most a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class BlockReader {
public:
    static constexpr std::size_t BLOCK = 65536;

    // Reads file (not closed here) from where it stands.
    explicit BlockReader(std::FILE* file);
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next `count` bytes (at most BLOCK), or fewer where the file ends
    // first (`got` says how many); they stay valid until the next call.
    const std::uint8_t* Take(std::size_t count, std::size_t& got);
    // Reads on to the end of the file; the bytes that were left.
    std::uint64_t SkipToEnd();
    // Bytes taken or skipped so far.
    std::uint64_t Position() const { return m_nPosition; }
    // A read failed (not the end of the file); errno of it in Error().
    bool Failed() const { return m_nError != 0; }
    int Error() const { return m_nError; }

private:
    // Tops the buffer up to at least `count` bytes when the file has them.
    void Fill(std::size_t count);

    std::FILE* m_pFile;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_nBegin = 0;
    std::size_t m_nEnd = 0;
    std::uint64_t m_nPosition = 0;
    bool m_bEnded = false;
    int m_nError = 0;
};
