// velmora-client's own start options: --port, --connect, --trends, --config, --help,
// --version, each once; the port number read as every program reads one;
// the words Qt takes are left to it.
#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "session/StartOptions.h"

namespace {

// Feeds lists of command-line words to ReadStartOptions and checks what comes back against tables
// of cases. Each row's words go through ReadWords, which returns the verdict, the error text and
// the filled options together as one Read. The first table pins the values that accepted words
// set, the second the exact text for refused ones, and the third how the value of --config is
// picked out. Every row is traced with its words, so a failure names the row it came from.
struct Read {
    bool ok = false;
    std::string error;
    StartOptions options;
};

// Puts a program name in front, as in a real argv, so the words under test start at index 1. The
// pointers lead into the strings of `words`, which must stay alive and unchanged during the call.
Read ReadWords(const std::vector<std::string>& words)
{
    std::vector<const char*> argv{"velmora-client"};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    Read read;
    read.ok = ReadStartOptions(static_cast<int>(argv.size()), argv.data(), read.options, read.error);
    return read;
}

// The word is quoted exactly as typed, so an empty one ends the message with ''.
std::string NoPort(const std::string& word)
{
    return "--port must be a port number (a whole number from -32768 to 32767), not '" + word + "'";
}

TEST(StartOptions, WhatEachOptionSets)
{
    struct Case {
        std::vector<std::string> words;
        // nullopt means that no --port was given, which is not the same as an empty text.
        std::optional<std::string> port;  // the port box's text
        bool connect, trends, help, version;
    };
    const Case cases[] = {
        {{}, std::nullopt, false, false, false, false},
        {{"--port", "3", "--connect", "--trends"}, "3", true, true, false, false},
        {{"--port=-32768"}, "-32768", false, false, false, false},
        {{"--port", "32767"}, "32767", false, false, false, false},
        // Decimal, in the box as the number it is.
        {{"--port", "+007"}, "7", false, false, false, false},
        {{"-h"}, std::nullopt, false, false, true, false},
        {{"--version", "--help"}, std::nullopt, false, false, true, true},
        // Qt's own words, and what follows them, are Qt's.
        {{"-platform", "offscreen", "--connect", "-style=fusion"}, std::nullopt, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const Read read = ReadWords(c.words);
        // A refused row ends the whole test here, before its options are compared.
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.options.port, c.port);
        EXPECT_EQ(read.options.connect, c.connect);
        EXPECT_EQ(read.options.trends, c.trends);
        EXPECT_EQ(read.options.help, c.help);
        EXPECT_EQ(read.options.version, c.version);
    }
}

TEST(StartOptions, MistakesAndWhatIsSaid)
{
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // A lone --port lacks a value, while "--port=" has an empty one and is refused as a number;
    // --config reports both as missing. 32768 and -32769 lie one past either end of the range, and
    // the twenty nines exceed even 64 bits. -h counts as --help, so the pair is a repeat.
    const Case cases[] = {
        {{"--port"}, "--port needs a value: the COM port number, e.g. --port 9"},
        {{"--connect", "--port"}, "--port needs a value: the COM port number, e.g. --port 9"},
        {{"--port="}, NoPort("")},
        {{"--port", ""}, NoPort("")},
        {{"--port", "x"}, NoPort("x")},
        {{"--port", "32768"}, NoPort("32768")},
        {{"--port", "-32769"}, NoPort("-32769")},
        {{"--port", "0x9"}, NoPort("0x9")},
        {{"--port", " 9"}, NoPort(" 9")},
        {{"--port", "9abc"}, NoPort("9abc")},
        {{"--port", "99999999999999999999"}, NoPort("99999999999999999999")},
        // Each option once: of two port numbers one would be lost without a word.
        {{"--port", "3", "--port=4"}, "option --port given twice"},
        {{"--connect", "--connect"}, "option --connect given twice"},
        {{"-h", "--help"}, "option --help given twice"},
        {{"--config"}, "--config needs a value: the channel file, e.g. --config inst.json"},
        {{"--config="}, "--config needs a value: the channel file, e.g. --config inst.json"},
        {{"--config", ""}, "--config needs a value: the channel file, e.g. --config inst.json"},
        {{"--config", "a.json", "--config=b.json"}, "option --config given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const Read read = ReadWords(c.words);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error, c.error);
    }
}

TEST(StartOptions, TheChannelFileAsGiven)
{
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> config;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--config", "lab/inst 3.json"}, "lab/inst 3.json"},
        {{"--config=--port"}, "--port"},
        {{"--config", "--trends"}, "--trends"},  // the word after --config is its file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const Read read = ReadWords(c.words);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.options.config, c.config);
        // Matters for the last row: --trends was used up as the file name, so it must not switch
        // the trends on too.
        EXPECT_FALSE(read.options.trends);
    }
}

}  // namespace
