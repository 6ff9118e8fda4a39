// What stops a COM port from opening, found and explained: the entry and its
// target, the permission to open the device (which group grants it, whether
// the user is in it), another program holding it, ModemManager or brltty
// running, and whether the driver takes 57600 8N1. Each finding says what is
// wrong and the one command or step that fixes it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct DoctorFinding {
    std::string problem;  // what is wrong, in one sentence
    std::string fix;      // the command or step that mends it
    // The COM number whose assignment to an adapter mends it (a missing or
    // dangling entry; 0: none), so a window offers its own Assign instead
    // of the command.
    int assignNumber = 0;
};

// Who opens the device: the user and the groups the running session has.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups of this session
    std::string user;           // login name
};

Identity CurrentIdentity();

// Whether `identity` may open a device with these owner, group and mode for
// reading and writing. When not, a finding naming the group that grants it
// (and whether the user is in it already, only not in this session) with
// the command to join it and the reminder to log in again.
// userListedInGroup: whether the group database lists the user in the
// device's group (a test stands in for /etc/group with it).
bool CheckPermission(const std::string& device, const struct stat& info, const Identity& identity,
                     bool userListedInGroup, std::vector<DoctorFinding>& findings);

// Another process holding `device` (found through /proc/*/fd), this one
// excepted: one finding per holder with its process id and name.
void CheckHolders(const std::string& device, std::vector<DoctorFinding>& findings);

// ModemManager or brltty running (by /proc/*/comm): they open new USB serial
// adapters and may keep them. One finding each, with what stops them.
void CheckGrabbers(std::vector<DoctorFinding>& findings);

// Opens the device (not exclusively, without waiting for a carrier), tries
// 57600 8N1 raw and reads it back, puts the old settings back and closes.
void CheckLineSettings(const std::string& device, std::vector<DoctorFinding>& findings);

// Everything about COM<number>: the entry (missing, dangling, not a
// character device), then the device's permission, holders and settings.
// `device` is what it reaches when all is well.
std::vector<DoctorFinding> DiagnosePort(int number, const Identity& identity, std::string& device);

// The same for a device no COM number reaches.
std::vector<DoctorFinding> DiagnoseDevice(const std::string& device, const Identity& identity);
