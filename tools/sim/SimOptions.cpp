#include "SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool ParseLong(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

bool ParseUnsigned(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && end == text.c_str() + text.size();
}

}  // namespace

const char* SimUsage()
{
    return "Usage: velmora-sim [options]\n"
           "A simulated Velmora instrument on a pseudo-terminal, published as COM<n>\n"
           "in the port directory ($VELMORA_PORTS, or ~/.velmora/ports).\n"
           "\n"
           "Options:\n"
           "  --port N            publish as COM<N> (default 9)\n"
           "  --seed S            seed of the readings and the faults (default 1)\n"
           "  --rate HZ           stream reports per second (default 10; 0 = as fast as\n"
           "                      the line takes them)\n"
           "  --baud B            pace the output like a line of B baud, 10 bits a byte\n"
           "                      (default: as fast as the pseudo-terminal takes it)\n"
           "  --count N           stop the stream by itself after N reports\n"
           "  --stream-at-start   stream from the start, without a Cntns command\n"
           "  --flip P            chance per codeword of one flipped bit (corrected)\n"
           "  --flip2 P           chance per codeword of two flipped bits (not correctable)\n"
           "  --junk P            chance before each frame of 1..8 junk bytes\n"
           "  --unknown P         chance before each frame of a frame of type X\n"
           "  --chunks            write in random pieces of 1..16 bytes with short pauses\n"
           "  --hangup-after S    after S seconds close the line as if unplugged\n"
           "  --return-after S    S seconds after the hang-up publish a new line\n"
           "  --record FILE       write one JSON line per frame written to FILE\n"
           "  --help              show this text\n"
           "\n"
           "Exit status: 0 after a signal or a hang-up, 1 when the line cannot be set up,\n"
           "2 for bad arguments.\n";
}

bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }

        auto flag = [&](bool& target) {
            if (hasInlineValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        auto needValue = [&]() {
            if (hasInlineValue)
                return true;
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto number = [&](double low, double high, double& target) {
            if (!needValue())
                return false;
            double parsed = 0;
            if (!ParseDouble(value, parsed) || parsed < low || parsed > high) {
                error = "bad value '" + value + "' for " + arg;
                return false;
            }
            target = parsed;
            return true;
        };
        auto integer = [&](long long low, long long high, long long& target) {
            if (!needValue())
                return false;
            long long parsed = 0;
            if (!ParseLong(value, parsed) || parsed < low || parsed > high) {
                error = "bad value '" + value + "' for " + arg;
                return false;
            }
            target = parsed;
            return true;
        };

        bool ok = true;
        long long whole = 0;
        double real = 0;
        if (arg == "--help" || arg == "-h") {
            ok = flag(options.help);
        } else if (arg == "--port") {
            ok = integer(0, 32767, whole);
            options.port = static_cast<int>(whole);
        } else if (arg == "--seed") {
            ok = needValue();
            if (ok && !ParseUnsigned(value, options.seed)) {
                error = "bad value '" + value + "' for --seed";
                ok = false;
            }
        } else if (arg == "--rate") {
            ok = number(0, 1e6, options.rateHz);
        } else if (arg == "--baud") {
            ok = integer(1, 100000000, whole);
            options.baud = static_cast<long>(whole);
        } else if (arg == "--flip") {
            ok = number(0, 1, options.flip);
        } else if (arg == "--flip2") {
            ok = number(0, 1, options.flip2);
        } else if (arg == "--junk") {
            ok = number(0, 1, options.junk);
        } else if (arg == "--unknown") {
            ok = number(0, 1, options.unknown);
        } else if (arg == "--chunks") {
            ok = flag(options.chunks);
        } else if (arg == "--hangup-after") {
            ok = number(0, 1e9, real);
            options.hangupAfter = real;
        } else if (arg == "--return-after") {
            ok = number(0, 1e9, real);
            options.returnAfter = real;
        } else if (arg == "--record") {
            ok = needValue();
            if (ok && value.empty()) {
                error = "--record needs a file name";
                ok = false;
            }
            options.recordPath = value;
        } else if (arg == "--count") {
            ok = integer(1, 1000000000000LL, whole);
            options.count = static_cast<long>(whole);
        } else if (arg == "--stream-at-start") {
            ok = flag(options.streamAtStart);
        } else if (arg.rfind("-", 0) == 0) {
            error = "unknown option " + arg;
            ok = false;
        } else {
            error = "unexpected argument '" + arg + "'";
            ok = false;
        }
        if (!ok)
            return false;
    }
    if (options.returnAfter && !options.hangupAfter) {
        error = "--return-after needs --hangup-after";
        return false;
    }
    return true;
}
