/*
 * Reads and prints the rule by which a recording is cut into pieces, works out when a piece's time
 * is up, and names the pieces. A rule is an hour, a day, a size in bytes or none. Only hour and
 * day give a due time here; a size has to be watched by whoever counts the bytes.
 */
#include "recording/Rotation.h"

#include <cstdio>
#include <ctime>

#include "platform/UtcTime.h"

using std::chrono::system_clock;

std::string RotationTooSmallText()
{
    return "pieces smaller than 64k (about a second of the line at its full rate) would begin faster "
           "than the recorder syncs their files";
}

// rotation is set only on success. An empty error means the text could not be read as a rule; a
// filled one means the size was read but refused.
bool ParseRotation(const std::string& text, Rotation& rotation, std::string* error)
{
    const auto fail = [error](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (text == "hour" || text == "day") {
        rotation = {text == "hour" ? RotationKind::Hour : RotationKind::Day, 0};
        return true;
    }
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // Fifteen digits always fit 64 bits, so stoull cannot throw; at most one character may follow
    // them.
    if (digits == 0 || digits > 15 || text.size() > digits + 1)
        return fail("");
    std::uint64_t bytes = std::stoull(text.substr(0, digits));
    if (text.size() == digits + 1) {
        int shift = 0;
        switch (text[digits]) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        default: return fail("");
        }
        // Checked before shifting, which would drop the high bits: with 'g' the largest number let
        // through is 17179869183.
        if (bytes > (UINT64_MAX >> shift))
            return fail("larger than any disk");
        bytes <<= shift;
    }
    if (bytes < MIN_ROTATION_BYTES)
        return fail(RotationTooSmallText());
    rotation = {RotationKind::Size, bytes};
    return true;
}

std::string RotationText(const Rotation& rotation)
{
    switch (rotation.kind) {
    case RotationKind::Hour: return "hour";
    case RotationKind::Day: return "day";
    case RotationKind::Size: return "size " + std::to_string(rotation.bytes);
    case RotationKind::None: break;
    }
    return "none";
}

system_clock::time_point RotationDue(const Rotation& rotation, system_clock::time_point start)
{
    using namespace std::chrono;
    // A start at 11:22:33 is due at 12:00 UTC, and one at exactly 12:00 is due at 13:00, so the
    // due time is always later than the start.
    if (rotation.kind == RotationKind::Hour)
        return floor<hours>(start) + hours(1);
    if (rotation.kind == RotationKind::Day)
        return floor<days>(start) + days(1);
    return system_clock::time_point::max();
}

std::string PieceStem(system_clock::time_point start, int portNumber, int nth)
{
    const UtcFields f = SplitUtc(start);
    char text[80];
    // Fixed widths with leading zeros make the names of one port sort by time. A second piece of
    // the same millisecond ends in "_002".
    int length = std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ-COM%d", f.utc.tm_year + 1900,
                               f.utc.tm_mon + 1, f.utc.tm_mday, f.utc.tm_hour, f.utc.tm_min, f.utc.tm_sec,
                               f.millis, portNumber);
    // '_' sorts after '.', so the counted names follow the plain one.
    if (nth > 1 && length > 0 && static_cast<std::size_t>(length) < sizeof text)
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "_%03d", nth);
    return text;
}
