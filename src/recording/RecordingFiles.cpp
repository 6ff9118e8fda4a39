#include "recording/RecordingFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string FileErrorText(const std::string& what, const std::string& path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
}

bool MakeDirectories(const std::string& path)
{
    std::string partial;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        at = end + 1;
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

int CreateWithHeader(const std::string& directory, const std::string& name, std::string_view header)
{
    const std::string path = directory + "/" + name;
    const std::string temporary = directory + "/." + name + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const bool written = WriteAll(fd, header.data(), header.size());
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked)
        return fd;
    ::close(fd);
    if (written && (error == EPERM || error == EOPNOTSUPP)) {
        // No hard links here (FAT on a memory stick): take the name first and
        // write the header after, as close together as can be.
        const int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (direct >= 0 && !WriteAll(direct, header.data(), header.size())) {
            const int writeError = errno;
            ::close(direct);
            errno = writeError;
            return -1;
        }
        return direct;
    }
    errno = error;
    return -1;
}

bool ReplaceFile(const std::string& directory, const std::string& name, const std::string& text,
                 std::string& error)
{
    const std::string path = directory + "/" + name;
    const std::string temporary = directory + "/." + name + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = FileErrorText("cannot write", temporary, errno);
        return false;
    }
    const bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = FileErrorText("cannot write", path, written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncDirectory(directory);
    return true;
}
