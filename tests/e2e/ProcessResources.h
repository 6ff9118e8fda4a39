// What this process holds right now: resident memory, open file
// descriptors and threads, read from /proc. Leak checks compare them before
// and after many cycles of work.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace e2e {

// VmRSS of /proc/self/status in KiB (-1 when it cannot be read).
inline long ResidentKiB()
{
    long kib = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmRSS:", 6) == 0) {
                kib = std::strtol(line + 6, nullptr, 10);
                break;
            }
        std::fclose(status);
    }
    return kib;
}

// Entries of a /proc directory, "." and ".." not counted (-1 when unreadable).
inline int EntriesOf(const char* directory)
{
    DIR* dir = ::opendir(directory);
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    ::closedir(dir);
    return count;
}

// Open file descriptors of this process (the one listing them not counted).
inline int OpenDescriptors()
{
    const int entries = EntriesOf("/proc/self/fd");
    return entries < 0 ? entries : entries - 1;
}

// Threads of this process.
inline int Threads()
{
    return EntriesOf("/proc/self/task");
}

}  // namespace e2e
