// Helpers of the velmora-cli tests: running the program, and just enough
// JSON to read its --json lines back as bytes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"

namespace e2e {

// The macro must come from the build, like the one below. Being inline, the constant can sit in a
// header included by several test sources.
inline const std::string kCli = VELMORA_CLI_PATH;
inline const std::string kData = VELMORA_TEST_DATA;

// Just enough JSON for the CLI's lines: an object of strings, numbers and
// arrays of strings. Strings come back as bytes: each character (a UTF-8
// sequence for U+0080..U+00FF, or an escape) is the byte of its value.
struct JsonObject {
    std::map<std::string, std::string> strings;
    std::map<std::string, double> numbers;
    // An empty array still gets its key here, so a test can tell it from an absent one.
    std::map<std::string, std::vector<std::string>> arrays;
};

// A cursor moves once through the text, so a reader serves for one call of Object. When that call
// fails, the object keeps what was read up to that point.
class JsonReader {
public:
    // Keeps a reference and no copy, so the text must outlive the reader.
    explicit JsonReader(const std::string& text) : m_text(text) {}

    // Succeeds only if the object takes up the whole text apart from blanks. Nested objects, true,
    // false and null are refused.
    bool Object(JsonObject& object)
    {
        if (!Take('{'))
            return false;
        // The loop below demands a key, so the empty object needs its own way out.
        if (Take('}'))
            return AtEnd();
        do {
            std::string key;
            if (!String(key) || !Take(':'))
                return false;
            // Peek does not skip blanks, so they must go before the value's first character
            // decides its kind.
            Space();
            if (Peek() == '"') {
                if (!String(object.strings[key]))
                    return false;
            } else if (Peek() == '[') {
                Take('[');
                std::vector<std::string>& items = object.arrays[key];
                if (!Take(']')) {
                    do {
                        items.emplace_back();
                        if (!String(items.back()))
                            return false;
                    } while (Take(','));
                    if (!Take(']'))
                        return false;
                }
            } else {
                // Receives the number of characters stod consumed: for "12,", used is 2 and the
                // cursor stops at the comma.
                std::size_t used = 0;
                try {
                    object.numbers[key] = std::stod(m_text.substr(m_at), &used);
                } catch (...) {
                    // stod throws when no number starts here or when it is out of range; both make
                    // the line invalid.
                    return false;
                }
                m_at += used;
            }
        } while (Take(','));
        return Take('}') && AtEnd();
    }

private:
    // Returns a zero character at the end of the text, so callers need no length check of their
    // own.
    char Peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    void Space()
    {
        while (Peek() == ' ')
            ++m_at;
    }
    // Consumes the character only on a match, so a caller can try '}' and then go on to something
    // else.
    bool Take(char c)
    {
        Space();
        if (Peek() != c)
            return false;
        ++m_at;
        return true;
    }
    bool AtEnd()
    {
        Space();
        return m_at == m_text.size();
    }
    // Appends to out without clearing it, so the caller passes an empty string.
    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        for (;;) {
            if (m_at >= m_text.size())
                return false;
            // Unsigned, because with a signed char bytes from 0x80 up would be negative and fall
            // into the control character test.
            const auto c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;  // raw control characters are not JSON
            if (c == '\\') {
                // At the end of the text this is a zero character, which ends in the default
                // branch as an error.
                const char e = Peek();
                ++m_at;
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'r': out += '\r'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    const int code = std::stoi(m_text.substr(m_at, 4), nullptr, 16);
                    m_at += 4;
                    // A larger value does not fit one byte: 00e9 gives 233 and passes, 0100 gives
                    // 256 and fails.
                    if (code > 0xFF)
                        return false;
                    out += static_cast<char>(code);
                    break;
                }
                default:
                    return false;
                }
            } else if (c >= 0x80) {
                // Only U+0080..U+00FF may occur: two bytes, C2 or C3 first.
                if ((c != 0xC2 && c != 0xC3) || m_at >= m_text.size())
                    return false;
                const auto next = static_cast<unsigned char>(m_text[m_at++]);
                // The two low bits of the first byte become the top bits of the result: C3 A9
                // gives C0 | 29 = E9.
                out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
            } else {
                out += static_cast<char>(c);
            }
        }
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

// A bad line marks the test as failed but does not stop it; the caller then gets a partly filled
// object.
inline JsonObject ParseLine(const std::string& line)
{
    JsonObject object;
    EXPECT_TRUE(JsonReader(line).Object(object)) << "not a JSON object: " << line;
    return object;
}

inline RunResult Cli(const std::vector<std::string>& args, const Environment& env = {},
                     const std::string& input = "")
{
    // The program path goes first, as argv[0] by convention, with the arguments behind it in the
    // given order.
    std::vector<std::string> argv{kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env, input);
}

}  // namespace e2e
