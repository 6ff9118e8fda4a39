#include "serial/LineSettings.h"

namespace {

constexpr speed_t kLineSpeed = B57600;

// Input processing that would change, drop or insert bytes, or act on them
// (flow control characters). A break is ignored rather than read as a NUL
// byte or used to flush the queues.
constexpr tcflag_t kInputCleared = BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                   IXOFF | IXANY | INPCK
#ifdef IUCLC
                                   | IUCLC
#endif
    ;
constexpr tcflag_t kInputSet = IGNBRK;

// Without OPOST no output mapping of any kind applies.
constexpr tcflag_t kOutputCleared = OPOST;

// No echo back onto the line, no line editing, no signal or extension characters.
constexpr tcflag_t kLocalCleared = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN
#ifdef XCASE
                                   | XCASE
#endif
    ;

// 8 data bits, no parity, one stop bit, receiver on.
constexpr tcflag_t kControlCleared = CSIZE | PARENB | PARODD | CSTOPB
#ifdef CMSPAR
                                     | CMSPAR
#endif
    ;
constexpr tcflag_t kControlSet = CS8 | CREAD;
// What a device must report back; odd/mark parity bits mean nothing without PARENB.
constexpr tcflag_t kControlChecked = CSIZE | PARENB | CSTOPB | CREAD;

}  // namespace

void MakeConsoleLine(termios& settings)
{
    settings.c_iflag = (settings.c_iflag & ~kInputCleared) | kInputSet;
    settings.c_oflag &= ~kOutputCleared;
    settings.c_lflag &= ~kLocalCleared;
    settings.c_cflag = (settings.c_cflag & ~kControlCleared) | kControlSet;
    // The descriptor is non-blocking and the read deadlines are kept by
    // poll(). VMIN 1 makes an empty queue read as EAGAIN, so a read of 0
    // bytes can only mean the line has hung up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetospeed(&settings, kLineSpeed);
    cfsetispeed(&settings, kLineSpeed);
}

bool IsConsoleLine(const termios& settings)
{
    const speed_t inputSpeed = cfgetispeed(&settings);
    // An input speed of 0 means "the same as the output speed".
    return cfgetospeed(&settings) == kLineSpeed &&
           (inputSpeed == kLineSpeed || inputSpeed == 0) &&
           (settings.c_iflag & (kInputCleared | kInputSet)) == kInputSet &&
           (settings.c_oflag & kOutputCleared) == 0 && (settings.c_lflag & kLocalCleared) == 0 &&
           (settings.c_cflag & kControlChecked) == kControlSet && settings.c_cc[VMIN] == 1 &&
           settings.c_cc[VTIME] == 0;
}
