// The few POSIX calls the recorder, the publisher and the command-line tool
// make, on Windows (MinGW-w64), force-included into those modules' Windows
// builds only (cmake/Windows.cmake) so their sources stay as they are on
// Linux. What differs beyond these is in src/recording/RecordingFilesWin32.cpp
// (replacing a file's name, syncing a folder) and
// src/publish/PublisherSystemWin32.cpp (the publisher's wake-up and wait).
#pragma once

#ifdef _WIN32

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// _commit is FlushFileBuffers on the descriptor's handle: the file's data
// and size on disk.
inline int fsync(int fd) { return _commit(fd); }
inline int fdatasync(int fd) { return _commit(fd); }
inline int mkdir(const char* path, int /*mode*/) { return _mkdir(path); }
// Room set aside for a file: the file is made that long, which allocates it
// (only ever grown here).
inline int posix_fallocate(int fd, off_t offset, off_t length)
{
    return _chsize_s(fd, static_cast<long long>(offset) + length);
}
// No hard links through the C library here: callers take their fallback for
// file systems without them.
inline int link(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

// No directory handles on Windows: opening one fails, and the directory
// sync that asks for it reports a failure instead of crashing.
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
// No FIFOs or terminals for an _open to wait on or be taken over by: the
// flags the POSIX callers give for them have nothing to do here.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
// Windows' C library knows no sockets among its files.
#ifndef S_ISSOCK
#define S_ISSOCK(mode) ((void)(mode), 0)
#endif
// Every file these modules open holds bytes, never text to translate.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_BINARY
#endif

// Ctrl-C and the like: signal() is all Windows has, and all that is needed
// for a handler that sets a flag.
struct sigaction {
    void (*sa_handler)(int) = nullptr;
    int sa_mask = 0;
    int sa_flags = 0;
};
inline int sigemptyset(int* mask)
{
    *mask = 0;
    return 0;
}
inline int sigaction(int signalNumber, const struct sigaction* action, struct sigaction*)
{
    return std::signal(signalNumber, action->sa_handler) == SIG_ERR ? -1 : 0;
}

#endif  // _WIN32
