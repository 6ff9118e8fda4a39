// The one way this program writes bytes into a JSON string by hand: each
// byte is the Latin-1 character of that value (the line's texts are bytes,
// not UTF-8), so the result is valid UTF-8 whatever the line brought.
// Quote and backslash are escaped, CR, LF and tab by their short escapes,
// every other control character as \u00XX; bytes from 0x80 become the two
// UTF-8 bytes of their character. Readers take JSON with nlohmann-json;
// writing by hand is kept where the output is checked byte for byte (the
// command line's JSON lines) or written once per report on the reader
// thread (the published values).
#pragma once

#include <string>
#include <string_view>

// Appends text as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);
// The same, as a string of its own.
std::string JsonString(std::string_view text);
// Appends one byte as its Latin-1 character in UTF-8, unescaped.
void AppendLatin1(std::string& out, unsigned char byte);
