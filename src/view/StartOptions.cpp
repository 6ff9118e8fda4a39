/*
 * Reads the command line from left to right into StartOptions, passing over words it does not
 * know. The first bad --port ends the reading with false and a reason, and options set by earlier
 * words stay set. When --port is repeated, the last one counts.
 */
#include "view/StartOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts an optional sign and decimal digits within the 16-bit signed range: "+9" passes, "-",
// "9a" and "32768" do not. A value too large for long is also refused, since strtol then returns
// the limit of long, which is out of range.
bool IsPortNumber(const std::string& text)
{
    if (text.empty() || text.size() > 12)
        return false;
    std::size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (digits == text.size())
        return false;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value >= -32768 && value <= 32767;
}

}  // namespace

bool ReadStartOptions(int argc, const char* const* argv, StartOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--version") {
            options.version = true;
        } else if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--connect") {
            options.connect = true;
        } else if (word == "--trends") {
            options.trends = true;
        } else if (word == "--port" || word.rfind("--port=", 0) == 0) {
            std::string value;
            if (word == "--port") {
                if (i + 1 >= argc) {
                    error = "--port needs a value: the COM port number, e.g. --port 9";
                    return false;
                }
                // Steps past the value so the loop does not read it as an option. In "--port
                // --connect" the second word is taken as the value and refused below.
                value = argv[++i];
            } else {
                value = word.substr(std::strlen("--port="));
            }
            if (!IsPortNumber(value)) {
                error = "--port must be a port number (a whole number from -32768 to 32767), not '" + value + "'";
                return false;
            }
            options.port = value;
        }
    }
    return true;
}

const char* StartOptionsHelp()
{
    return "  --port N   put N in the port box (default 9)\n"
           "  --connect  press Connect once the window is up\n"
           "  --trends   open the trends window at start\n";
}
