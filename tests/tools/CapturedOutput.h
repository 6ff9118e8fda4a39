// What the tools write to stdout or stderr, caught for a test: the
// descriptor is pointed at a temporary file from construction until Finish
// and put back after, so the text is the bytes the program would write.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace velmoratest {

class DescriptorCapture {
public:
    explicit DescriptorCapture(int fd) : m_fd(fd), m_file(std::tmpfile())
    {
        std::fflush(nullptr);
        m_saved = ::dup(fd);
        ::dup2(::fileno(m_file), fd);
    }
    ~DescriptorCapture()
    {
        if (m_saved >= 0)
            Finish();
        std::fclose(m_file);
    }

    std::string Finish()
    {
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    int m_fd;
    std::FILE* m_file;
    int m_saved = -1;
};

}  // namespace velmoratest
