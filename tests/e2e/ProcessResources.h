// What this process holds right now: resident memory, open file
// descriptors and threads, read from /proc. Leak checks compare them before
// and after many cycles of work.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_SANITIZED_HEAP 1
#endif
#ifdef VELMORA_SANITIZED_HEAP
#include <cstddef>
// From the sanitizer runtime (declared in <sanitizer/allocator_interface.h>,
// which not every compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// The memory that memory bounds are checked against, in KiB: VmRSS. Under a
// sanitizer the resident size says little about the program (freed blocks
// wait in quarantine, shadow memory grows with every address touched), so
// there it is the heap in use instead.
inline long MemoryInUseKiB()
{
#ifdef VELMORA_SANITIZED_HEAP
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return ResidentKiB();
#endif
}

inline const char* MemoryMeasure()
{
#ifdef VELMORA_SANITIZED_HEAP
    return "heap in use (sanitized build)";
#else
    return "VmRSS";
#endif
}

// The heap the program holds, in KiB, whatever the allocator keeps of freed
// blocks for later: what a leak check compares. Under a sanitizer, its own
// count of the heap in use.
inline long HeapInUseKiB()
{
#ifdef VELMORA_SANITIZED_HEAP
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return static_cast<long>(::mallinfo2().uordblks / 1024);
#endif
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
