/*
 * Reads the command line in one pass from argv[1], filling StartOptions word by word and passing
 * over words it does not know. The first fault ends the pass with false and a message, so options
 * may by then hold what earlier words set.
 */
#include "session/StartOptions.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "serial/PortNumber.h"

bool ReadStartOptions(int argc, const char* const* argv, StartOptions& options, std::string& error)
{
    // Each of our options once: of two --port values one would be lost
    // without a word.
    std::set<std::string> given;
    // Spellings of one option share a name: -h after --help, or --port=9 after --port 9, counts as
    // given twice.
    const auto once = [&given, &error](const std::string& name) {
        if (given.insert(name).second)
            return true;
        error = "option " + name + " given twice";
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--version") {
            if (!once(word))
                return false;
            options.version = true;
        } else if (word == "--help" || word == "-h") {
            if (!once("--help"))
                return false;
            options.help = true;
        } else if (word == "--connect") {
            if (!once(word))
                return false;
            options.connect = true;
        } else if (word == "--trends") {
            if (!once(word))
                return false;
            // rfind from position 0 matches only at the start of the word: --config=inst.json is
            // taken, --configure is not.
            options.trends = true;
        } else if (word == "--config" || word.rfind("--config=", 0) == 0) {
            if (!once("--config"))
                return false;
            std::string value;
            if (word == "--config") {
                // argv[argc] is a null pointer, from which no std::string may be built.
                if (i + 1 >= argc) {
                    error = "--config needs a value: the channel file, e.g. --config inst.json";
                    return false;
                }
                // Stepping i here keeps the loop from reading the value as an option of its own,
                // even if it begins with dashes.
                value = argv[++i];
            } else {
                value = word.substr(std::strlen("--config="));
            }
            // Reached by --config= with nothing after it and by an empty argument alike.
            if (value.empty()) {
                error = "--config needs a value: the channel file, e.g. --config inst.json";
                return false;
            }
            options.config = value;
        } else if (word == "--port" || word.rfind("--port=", 0) == 0) {
            if (!once("--port"))
                return false;
            std::string value;
            if (word == "--port") {
                if (i + 1 >= argc) {
                    error = "--port needs a value: the COM port number, e.g. --port 9";
                    return false;
                }
                value = argv[++i];
            } else {
                value = word.substr(std::strlen("--port="));
            }
            std::int16_t number = 0;
            if (!ReadPortNumber(value, number)) {
                error = PortNumberError("--port", value);
                return false;
            }
            // Written from the parsed number, not copied from value, so the text is plain decimal.
            options.port = std::to_string(number);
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
