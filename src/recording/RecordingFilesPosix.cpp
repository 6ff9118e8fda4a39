// The recording's file calls that differ by system: POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "recording/RecordingFiles.h"

bool SyncDirectory(const std::string& directory)
{
    // Opened for reading, since a folder cannot be opened for writing; O_DIRECTORY makes a path
    // that is no folder fail here instead of syncing a file.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool ReplaceByRename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}
