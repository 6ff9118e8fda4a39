// Waiting for a serial device to come back after it went away (an adapter
// unplugged, an instrument switched off), without polling: inotify on the
// directories where its COM entry and its device node appear.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/ComPort.h"

class DeviceWatcher {
public:
    // Opens its two descriptors (inotify and a wake-up eventfd) once; they
    // are kept for the watcher's life, so waiting again costs none.
    DeviceWatcher();
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // Watches the directories (those that exist) for entries created, moved
    // in, or changed (a link replaced, a node's permissions set by udev), in
    // place of the directories watched before. Events of earlier watches
    // still queued are discarded.
    void Watch(const std::vector<std::string>& directories);
    // Stops watching; the queue is emptied.
    void Unwatch();
    // Waits until a watched directory changed, Wake was called, or timeout
    // passed. True for a change or a wake. Consumes what it saw.
    bool Wait(std::chrono::milliseconds timeout);
    // Any thread: ends the current Wait, or the next one, at once.
    void Wake();

private:
    void Drain();

#ifdef _WIN32
    void* m_wake = nullptr;  // an auto-reset event: Windows has no watch here
#else
    int m_inotify = -1;
    int m_wake = -1;
    std::vector<int> m_watches;
#endif
};

// Where the device of COM<n> shows up when it returns: the port directory,
// /dev, /dev/serial/by-id, and the directory of the device the entry led to
// last (for example /dev/pts). Only those that exist.
std::vector<std::string> ReturnDirectories(std::int16_t portNumber, const std::string& lastDevice);

// Whether COM<n> reaches a character device now (stat alone; nothing opened).
bool PortDevicePresent(std::int16_t portNumber);

// Whether the open line fd is lost: hung up (the instrument's end closed, an
// adapter gone), or COM<n> no longer reaches the device fd holds.
bool LineIsLost(HANDLE fd, std::int16_t portNumber);

// The path of the device the descriptor holds (from /proc/self/fd); "" when
// unknown.
std::string DevicePathOf(HANDLE fd);
