/*
 * Makes folders and writes files for a recording, so that a final name stands on whole content
 * where the file system allows it. Both file makers fill a hidden "." + name + ".new" in the same
 * folder: one links it to its final name and hands back the open descriptor, the other syncs it
 * and renames it over the old file. Both send their bytes through the same write loop. Errors
 * travel as errno until ReplaceFile turns them into text, so errno is saved before clean-up calls
 * can change it.
 */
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

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// Where the folders to make begin: past a drive or a share on Windows,
// which mkdir cannot make and which are there if anything is.
std::size_t FirstFolderAt(const std::string& path)
{
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':')
        return 2;
    const std::string_view separators(kSeparators);
    if (path.size() >= 2 && separators.find(path[0]) != std::string_view::npos &&
        separators.find(path[1]) != std::string_view::npos) {
        // \\host\share: the two names after the two separators.
        std::size_t at = path.find_first_of(kSeparators, 2);
        // "\\host\share\a" has its next separators at 6 and 12, so 12 is returned and the share
        // itself is never given to mkdir.
        if (at != std::string::npos)
            at = path.find_first_of(kSeparators, at + 1);
        return at == std::string::npos ? path.size() : at;
    }
#else
    (void)path;
#endif
    return 0;
}

}  // namespace

bool MakeDirectories(const std::string& path)
{
    std::string partial;
    const std::size_t first = FirstFolderAt(path);
    std::size_t at = first;
    // For "a/b" the passes make "a" (end 1) and "a/b" (end 3); at is then 4, past the size, and
    // the loop ends.
    while (at <= path.size()) {
        const std::size_t slash = path.find_first_of(kSeparators, at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        // Empty when the path begins with a separator, so the test of end against first has to
        // come before back(), which needs a character.
        partial = path.substr(0, end);
        at = end + 1;
        // Nothing to make before the first folder, nor for "a//b".
        if (end <= first || std::string_view(kSeparators).find(partial.back()) != std::string_view::npos)
            continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir gives EEXIST for a plain file of that name too, so only this look at the path tells
    // whether a folder is there.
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
        // Taken as a full disk: with neither progress nor an error the loop would never end.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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
    // Closed before it is removed: Windows removes no file that is open.
    if (!linked)
        ::close(fd);
    ::unlink(temporary.c_str());
    // The descriptor belongs to the file, not to the hidden name just removed, so later writes
    // land under the final name.
    if (linked)
        return fd;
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
        // O_EXCL keeps the link's rule: a taken name gives -1 with EEXIST.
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
    // Synced before the rename, or a power cut could leave the final name on text that never
    // reached the disk.
    const bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written || !ReplaceByRename(temporary, path)) {
        // When written is true the rename failed and errno is its own; otherwise close may have
        // changed errno, so the saved value is used.
        error = FileErrorText("cannot write", path, written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncDirectory(directory);
    return true;
}
