/*
 * Turns the command line into SimOptions. Each small factory returns a handler that checks one
 * value and stores it through a reference to one field, and SimOptionTable ties the option names
 * to these handlers. ParseSimOptions runs the table over the arguments and checks afterwards which
 * options need another, so their order on the command line does not matter.
 */
#include "SimOptions.h"

#include <vector>

#include "options/OptionParser.h"
#include "serial/PortNumber.h"

namespace {

std::string BadValue(std::string_view name, const std::string& value)
{
    return "bad value '" + value + "' for " + std::string(name);
}

OptionAction Flag(bool& target)
{
    // The handler keeps a reference, here and in the factories below, so the field has to outlive
    // it. ParseSimOptions meets this: its table is a temporary, while options belongs to the
    // caller.
    return [&target](std::string_view, const std::string&, std::string&) {
        target = true;
        return true;
    };
}

// A decimal number within low..high into target (a double, or an optional one).
template <typename Target>
OptionAction Number(double low, double high, Target& target)
{
    return [low, high, &target](std::string_view name, const std::string& value, std::string& error) {
        // Parsed into a local, so a refused value leaves the field as it was.
        double parsed = 0;
        if (!ParseNumber(value, low, high, parsed)) {
            error = BadValue(name, value);
            return false;
        }
        // For an optional field this also marks the option as given: --hangup-after 0 holds the
        // value 0, which differs from holding none.
        target = parsed;
        return true;
    };
}

// A whole decimal number within low..high into target (an integer, or an optional one).
template <typename Target>
OptionAction Integer(long long low, long long high, Target& target)
{
    return [low, high, &target](std::string_view name, const std::string& value, std::string& error) {
        long long parsed = 0;
        if (!ParseInteger(value, low, high, parsed)) {
            error = BadValue(name, value);
            return false;
        }
        // The cast checks nothing, so low..high must fit the field: --count goes up to
        // 1000000000000, which needs a 64-bit long.
        target = static_cast<Target>(parsed);
        return true;
    };
}

// A COM number, read and refused as every program reads one.
OptionAction Port(int& target)
{
    return [&target](std::string_view name, const std::string& value, std::string& error) {
        // ReadPortNumber fills a 16-bit number while the field is an int, so it goes through a
        // local and is widened.
        std::int16_t number = 0;
        if (!ReadPortNumber(value, number)) {
            error = PortNumberError(name, value);
            return false;
        }
        target = number;
        return true;
    };
}

// Not done with Integer, whose long long ends at 2^63-1: a seed may use all 64 bits.
OptionAction Seed(std::uint64_t& target)
{
    return [&target](std::string_view name, const std::string& value, std::string& error) {
        if (!ParseUnsigned(value, target)) {
            error = BadValue(name, value);
            return false;
        }
        return true;
    };
}

// A file name (never empty: the parser refuses an empty value).
OptionAction FileName(std::string& target)
{
    return [&target](std::string_view, const std::string& value, std::string&) {
        target = value;
        return true;
    };
}

// Every option of velmora-sim and where its value goes.
std::vector<OptionSpec> SimOptionTable(SimOptions& options)
{
    // The flag after each name says whether a value follows. The ranges carry meaning: --rate and
    // --speed take 0 for as fast as the line goes, but --baud starts at 1, so unpaced output is
    // had only by leaving it out. --count starts at 1 because the simulator passes 0 on when no
    // count is given.
    return {
        {"--help", false, Flag(options.help)},
        {"--port", true, Port(options.port)},
        {"--seed", true, Seed(options.seed)},
        {"--rate", true, Number(0, 1e6, options.rateHz)},
        {"--baud", true, Integer(1, 100000000, options.baud)},
        {"--flip", true, Number(0, 1, options.flip)},
        {"--flip2", true, Number(0, 1, options.flip2)},
        {"--junk", true, Number(0, 1, options.junk)},
        {"--unknown", true, Number(0, 1, options.unknown)},
        {"--chunks", false, Flag(options.chunks)},
        {"--hangup-after", true, Number(0, 1e9, options.hangupAfter)},
        {"--return-after", true, Number(0, 1e9, options.returnAfter)},
        {"--record", true, FileName(options.recordPath)},
        {"--count", true, Integer(1, 1000000000000LL, options.count)},
        {"--stream-at-start", false, Flag(options.streamAtStart)},
        {"--replay", true, FileName(options.replayPath)},
        {"--speed", true, Number(0, 1e6, options.speed)},
    };
}

}  // namespace

const char* SimUsage()
{
    // The defaults are written out by hand here (port 9, seed 1, rate 10, speed 1) and set in
    // SimOptions, so a change to one needs the other. The pieces join into one string literal,
    // which the caller must not free.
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
           "  --replay CAPTURE    play a recording's capture back instead, with the timing\n"
           "                      of its read times (CAPTURE.times beside it); answers\n"
           "                      no commands\n"
           "  --speed X           replay X times as fast (default 1; 0 = as fast as the\n"
           "                      line takes it)\n"
           "  --help              show this text\n"
           "\n"
           "Exit status: 0 after a signal or a hang-up, 1 when the line cannot be set up,\n"
           "2 for bad arguments.\n";
}

bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    // Skips the program name, so argc must be at least 1; with 0 the range would run backwards.
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParsedArgs parsed;
    // The fields are filled during this call, so a refusal further down returns false with options
    // already changed. The caller should use them only after true.
    if (!ParseArgs(args, SimOptionTable(options), parsed, error, OtherWords::Refused))
        return false;
    // Given at all, whatever its value: a speed without a replay means a
    // replay was meant.
    if (parsed.Has("--speed") && options.replayPath.empty()) {
        error = "--speed needs --replay";
        return false;
    }
    // Both tests ask whether a value is held, not whether it is zero: --return-after 0 alone is
    // refused, and --hangup-after 0 is enough to allow it.
    if (options.returnAfter && !options.hangupAfter) {
        error = "--return-after needs --hangup-after";
        return false;
    }
    return true;
}
