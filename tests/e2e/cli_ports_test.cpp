// velmora-cli ports: what every COM number reaches, listed without opening
// a device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

#include "e2e/CliSupport.h"

using namespace e2e;

namespace {

// Resolves every symlink on the way, so the expected text still matches where the temporary
// directory lies behind a link: the COM6 line shows its target resolved. canonical() throws if the
// path does not exist, so the directory must be there first.
std::string Canonical(const std::string& path)
{
    return std::filesystem::canonical(path).string();
}

// The listing's remark for COM07, whose leading zero is not plain decimal.
const char* const kIgnored = "ignored: the console looks for COM<n>, n in plain decimal from -32768 to 32767";

}  // namespace

TEST(CliPortsTest, ListsTheDirectoryEntriesWithWhereTheyLead)
{
    TempDir dir;
    const std::string base = Canonical(dir.Path());
    const std::string ports = base + "/ports";
    std::filesystem::create_directory(ports);
    // A FIFO: a program that opened it to look would block here for ever.
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    // The entries are not made in the order expected below: the listing sorts them by number, with
    // COM-5 first, and puts the ignored COM07 after them.
    std::filesystem::create_symlink("/dev/null", ports + "/COM1");
    std::filesystem::create_symlink(base + "/unplugged", ports + "/COM2");
    std::filesystem::create_symlink(base + "/fifo", ports + "/COM4");
    std::filesystem::create_symlink("../ports", ports + "/COM6");
    // Where a link leads is anybody's text: it reaches the terminal as
    // printable ASCII, like the devices' own strings.
    std::filesystem::create_symlink(base + "/un\x1b[2Jplug\nged\xc3\xa9", ports + "/COM8");
    std::filesystem::create_symlink("/dev/null", ports + "/COM-5");
    WriteFile(ports + "/COM07", {0x78});
    WriteFile(ports + "/notes.txt", {0x78});

    const RunResult result = Cli({"ports"}, {{"VELMORA_PORTS", ports}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // notes.txt has no line here, so a name without the COM prefix is passed over silently, unlike
    // COM07. In COM8's target the escape, the newline and each of the two bytes of the accented
    // letter become one question mark.
    const std::vector<std::string> expected = {
        "Port directory: " + ports,
        "  COM-5   -> /dev/null",
        "  COM1    -> /dev/null",
        "  COM2    -> " + base + "/unplugged  (dangling: No such file or directory)",
        "  COM4    -> " + base + "/fifo  (not a serial device: FIFO)",
        "  COM6    -> ../ports  (" + ports + "; not a serial device: directory)",
        "  COM8    -> " + base + "/un?[2Jplug?ged??  (dangling: No such file or directory)",
        std::string("  COM07   ") + kIgnored,
        "Legacy ports (COM<n> is /dev/ttyS<n-1> unless the port directory has COM<n>):",
    };
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    ASSERT_GE(lines.size(), expected.size()) << result.out;
    // Only the beginning is compared, since what follows depends on the serial devices of the
    // machine running the test.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected)
        << result.out;

    // The legacy ports listed (those with a UART, or perhaps one) and the
    // entries take their numbers; a new mapping gets the smallest free one.
    std::set<int> taken{-5, 1, 2, 4, 6, 8};
    const std::regex legacy(R"(^  COM(\d+) +/dev/ttyS(\d+)  \((.*)\)$)");
    std::size_t at = expected.size();
    for (std::smatch parts; at < lines.size() && std::regex_match(lines[at], parts, legacy); ++at) {
        // COM1 is /dev/ttyS0, so the COM number is one above the device's.
        EXPECT_EQ(std::stoi(parts[1]), std::stoi(parts[2]) + 1) << lines[at];
        EXPECT_FALSE(Contains(parts[3], "no UART")) << "listed only with --all: " << lines[at];
        // Looked up before the insert below, so a hit means an entry of the port directory: COM1
        // is among them, and a listed /dev/ttyS0 must therefore be marked as hidden.
        EXPECT_EQ(Contains(parts[3], "hidden by the entry"), taken.count(std::stoi(parts[1])) == 1);
        taken.insert(std::stoi(parts[1]));
    }
    ASSERT_TRUE(Contains(result.out, "Serial devices no COM number reaches:\n")) << result.out;
    // The groups are the folder to make, the folder of the link and the suggested number. Both
    // folders must be the port directory, or the printed command would not work as it stands.
    const std::regex mapping(R"(mkdir -p (\S+) && ln -s /dev/\S+ (\S+)/COM(\d+)$)");
    std::vector<int> suggested;
    for (const std::string& line : lines) {
        std::smatch parts;
        if (!std::regex_search(line, parts, mapping))
            continue;
        EXPECT_EQ(parts[1], ports);
        EXPECT_EQ(parts[2], ports);
        suggested.push_back(std::stoi(parts[3]));
    }
    // One line per device not reached yet, or one example when there is none.
    std::vector<int> expectedFree;
    // Counts up from 1 past the taken numbers, as many as were suggested. With only the
    // directory's entries taken, two suggestions must be 3 and 5.
    for (int number = 1; expectedFree.size() < suggested.size(); ++number)
        if (!taken.count(number))
            expectedFree.push_back(number);
    EXPECT_GE(suggested.size(), 1u) << result.out;
    EXPECT_EQ(suggested, expectedFree) << result.out;
}

TEST(CliPortsTest, ShowsTheSimulatorsEntryWithoutOpeningItsLine)
{
    TempDir dir;
    const std::string record = dir.Path() + "/record.jsonl";
    // The simulator streams only once a program opens the line.
    Simulator sim({"--stream-at-start", "--rate", "100", "--record", record});
    // A smatch holds iterators into the searched string, so the result is good only while the
    // string behind Announcement() stays unchanged.
    const std::smatch announced = [&] {
        std::smatch parts;
        std::regex_search(sim.Announcement(), parts, std::regex(R"(-> (/dev/pts/\d+))"));
        return parts;
    }();
    // The whole match and its one group; a failed search leaves the size at 0.
    ASSERT_EQ(announced.size(), 2u) << sim.Announcement();

    const RunResult result = Cli({"ports"}, sim.PortsEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "Port directory: " + sim.PortDirectory() + "\n  COM9    -> " +
                                         announced[1].str() + "\n"))
        << result.out;
    // Gives the simulator time to stream and write its record, had the listing opened the line;
    // without the pause an empty record would prove little.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ReadFile(record), "") << "the line was opened";
}

TEST(CliPortsTest, AMissingDirectoryIsSaidAndAllListsEveryLegacyDevice)
{
    TempDir dir;
    const std::string missing = dir.Path() + "/not-yet";
    const RunResult result = Cli({"ports", "--all"}, {{"VELMORA_PORTS", missing}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out).at(0), "Port directory: " + missing + " (does not exist yet)");
    EXPECT_FALSE(Contains(result.out, "more without a detected UART"));
    std::size_t ttyS = 0;
    // The whole name must match, so ttyS10 counts and a name with letters after ttyS does not. The
    // count comes from /dev itself, which lets the test run on any number of ports.
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        ttyS += std::regex_match(entry.path().filename().string(), std::regex(R"(ttyS\d+)"));
    std::size_t listed = 0;
    for (const std::string& line : Lines(result.out))
        listed += std::regex_search(line, std::regex(R"(^  COM\d+ +/dev/ttyS\d+  \()"));
    EXPECT_EQ(listed, ttyS) << result.out;

    // An extra operand and an unknown option are both usage errors: exit code 2, with the message
    // on standard error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"ports", "extra"}, {"ports", "--bogus"}}) {
        const RunResult bad = Cli(args);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_TRUE(Contains(bad.err, "velmora-cli ports: ")) << bad.err;
    }
    EXPECT_TRUE(Contains(Cli({"ports", "--help"}).out, "Usage: velmora-cli ports"));
}
