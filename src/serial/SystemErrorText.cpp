/*
 * Turns a system error number into its message text ending in CR LF, or into an empty string when
 * there is no message.
 */
#include <cstring>

#include "serial/ComPort.h"

namespace {

// strerror_r comes in two shapes; both are thread-safe, unlike strerror.
[[maybe_unused]] const char* MessageOf(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}

[[maybe_unused]] const char* MessageOf(const char* result, const char*)
{
    return result ? result : "";
}

}  // namespace

CString SystemErrorText(std::uint32_t errorCode)
{
    char buffer[256] = {};
    // The return type of strerror_r picks the MessageOf overload; the pointer-returning shape may
    // hand back static text and leave buffer untouched.
    const char* message =
        MessageOf(strerror_r(static_cast<int>(errorCode), buffer, sizeof buffer), buffer);
    CString text(message);
    if (!text.IsEmpty())
        text += "\r\n";
    return text;
}
