// A fresh directory under /tmp (on Windows in the user's temporary folder),
// removed with everything in it at the end.
// Shared by the serial, end-to-end and window tests and the benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <random>
#endif

namespace velmoratest {

// A file's bytes, whole; "" when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, n);
        std::fclose(file);
    }
    return text;
}

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "velmora-test")
    {
#ifdef _WIN32
        // No mkdtemp in Windows' C library: a fresh name in the user's
        // temporary folder, taken by the directory made under it.
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (unsigned attempt = 0; attempt < 100 && m_path.empty() && !error; ++attempt) {
            const std::filesystem::path candidate =
                base / (prefix + "-" + std::to_string(std::random_device{}()) + "-" + std::to_string(attempt));
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate.generic_string();
        }
#else
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        m_path = made ? made : "";
#endif
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string Entry(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace velmoratest
