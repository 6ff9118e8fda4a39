// velmora-cli doctor against each cause a test can build: an entry that is
// missing, dangling or not a device; a device without permission; another
// program holding the line; a program named ModemManager running. Each
// finding names the cause and the fix; exit 0 only when all is well.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "e2e/CliSupport.h"
#include "support/PtyInstrument.h"
#include "support/WaitFor.h"

using namespace e2e;
using velmoratest::PtyInstrument;

namespace {

// What one doctor run left behind. RunDoctor and the tests on COM9 and COM30000 judge a run by
// these two values alone.
struct Doctor {
    // Stays -1 when a run yields no exit code, so such a run can match neither the 0 nor the 1 the
    // tests expect.
    int exitCode = -1;
    std::string out;
};

// Points the doctor at the test's own port directory. The default "9" goes with the COM9 links the
// tests create; a test using another entry must pass its number.
Doctor RunDoctor(const std::string& ports, const std::string& port = "9")
{
    const RunResult run = Cli({"doctor", "--port", port}, {{"VELMORA_PORTS", ports}});
    // Both streams are joined, so the text checks hold whichever one a finding is written to.
    return {run.exitCode.value_or(-1), run.out + run.err};
}

// Another program (ours, named alike) that grabs serial adapters.
bool GrabberRunning(const std::string& output)
{
    return Contains(output, "ModemManager is running") || Contains(output, "brltty is running");
}

class CliDoctorTest : public ::testing::Test {
protected:
    CliDoctorTest() : ports(dir.Path() + "/ports") { std::filesystem::create_directory(ports); }

    // Must stay declared before ports: members are initialised in declaration order, and ports is
    // built from dir.Path().
    TempDir dir;
    std::string ports;
};

}  // namespace

TEST_F(CliDoctorTest, EntryProblemsAreNamedWithTheCommandThatMapsThePort)
{
    struct Case {
        const char* name;
        // Builds the entry for one case; run inside the loop, after the previous case's entry is
        // gone.
        std::function<void()> make;
        const char* problem;
    };
    // A number far above any legacy /dev/ttyS port, so a missing entry is missing.
    const std::string entry = ports + "/COM30000";
    const Case cases[] = {
        {"missing", [] {}, "COM30000: no entry "},
        {"dangling", [&] { std::filesystem::create_symlink(dir.Path() + "/unplugged", entry); },
         "/unplugged, which is not there (No such file or directory)"},
        {"a file", [&] { WriteFile(entry, {0x78}); }, "is not a serial device"},
        // Where a link leads is anybody's text: printable ASCII on the terminal.
        {"dangling to a name with control bytes",
         [&] { std::filesystem::create_symlink(dir.Path() + "/un\x1b[2Jplug\nged", entry); },
         "/un?[2Jplug?ged, which is not there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself, not its target, and does nothing when the entry is absent, as in
        // the first case. Without it the second create_symlink would throw because the name is
        // taken.
        std::filesystem::remove(entry);
        c.make();
        const Doctor doctor = RunDoctor(ports, "30000");
        EXPECT_EQ(doctor.exitCode, 1) << doctor.out;
        EXPECT_TRUE(Contains(doctor.out, c.problem)) << doctor.out;
        EXPECT_TRUE(Contains(doctor.out, "  fix: ")) << doctor.out;
        EXPECT_TRUE(Contains(doctor.out, "velmora-cli ports --assign 30000 DEVICE")) << doctor.out;
        // The last case puts an escape byte and a newline in the link target. Each is expected as
        // one '?', while the printable "[2J" after the escape stays.
        EXPECT_EQ(doctor.out.find('\x1b'), std::string::npos);
    }
}

TEST_F(CliDoctorTest, AWorkingLineIsAllWellAndAHolderIsNamedByProcessIdAndName)
{
    PtyInstrument line;
    ASSERT_TRUE(line.IsValid());
    std::filesystem::create_symlink(line.SlavePath(), ports + "/COM9");
    Doctor doctor = RunDoctor(ports);
    EXPECT_TRUE(Contains(doctor.out, "COM9 (" + ports + "/COM9): all well")) << doctor.out;
    // The line is fine either way, but a ModemManager or brltty running on the test machine is a
    // finding of its own and turns the exit code to 1.
    EXPECT_EQ(doctor.exitCode, GrabberRunning(doctor.out) ? 1 : 0) << doctor.out;

    // A shell that holds the line open while it sleeps: the holder is the
    // sleep it becomes.
    Process holder({"/bin/sh", "-c", "exec sleep 30 <> " + line.SlavePath()});
    ASSERT_TRUE(holder.Started());
    const std::string pid = std::to_string(holder.Pid());
    // The shell opens the line before exec, and exec keeps the process id. Once comm reads
    // "sleep", the line is therefore held and the name the doctor should report is in place.
    ASSERT_TRUE(velmoratest::WaitFor([&] {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return name == "sleep";
    }));
    doctor = RunDoctor(ports);
    EXPECT_EQ(doctor.exitCode, 1) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "held by another program: process " + pid + " (sleep)")) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "(kill " + pid + ")")) << doctor.out;
}

TEST_F(CliDoctorTest, ADeviceWithoutPermissionNamesItsGroup)
{
    PtyInstrument line;
    ASSERT_TRUE(line.IsValid());
    std::filesystem::create_symlink(line.SlavePath(), ports + "/COM9");
    std::vector<std::string> command = {kCli, "doctor", "--port", "9"};
    if (::geteuid() == 0) {
        // Root opens any device: the doctor runs as nobody, an operator
        // outside the device's group, which may read and write it.
        const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                   "--clear-groups"};
        // Skipped rather than failed: root bypasses the mode bits, so without setpriv the refusal
        // cannot be produced here.
        if (::access(asNobody[0].c_str(), X_OK) != 0)
            GTEST_SKIP() << "root without setpriv; tools_port_doctor_test checks the reasoning";
        std::vector<std::string> version = asNobody;
        version.insert(version.end(), {kCli, "--version"});
        // A trial run under the same identity separates a program that nobody cannot reach from a
        // real doctor failure.
        if (RunProgram(version).exitCode != 0)
            GTEST_SKIP() << kCli << " cannot be run as nobody from here";
        // Adds up to 0755: nobody needs search permission on both directories to follow ports/COM9
        // to the device.
        const auto open = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec;
        std::filesystem::permissions(dir.Path(), open);
        std::filesystem::permissions(ports, open);
        // Read and write for owner and group, nothing for others: membership of the group is all
        // that nobody lacks.
        ASSERT_EQ(::chmod(line.SlavePath().c_str(), 0660), 0);
        // The setpriv words go in front, giving setpriv, its options, then the doctor command as
        // its arguments.
        command.insert(command.begin(), asNobody.begin(), asNobody.end());
        const RunResult run = RunProgram(command, {{"VELMORA_PORTS", ports}});
        const std::string out = run.out + run.err;
        struct stat info {};
        // The group of a pseudo-terminal depends on the system, so the expected name is looked up
        // from the device.
        ASSERT_EQ(::stat(line.SlavePath().c_str(), &info), 0);
        const group* owner = ::getgrgid(info.st_gid);
        ASSERT_NE(owner, nullptr);
        const std::string group = owner->gr_name;
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_TRUE(Contains(out, ports + "/COM9: no permission to open it: the group " + group +
                                      " grants it, and nobody is not in that group"))
            << out;
        EXPECT_TRUE(Contains(out, "fix: sudo usermod -aG " + group + " nobody  then log out and log in again"))
            << out;
        return;
    }
    // Without root, mode 0 shuts out even the owner. No group grants access now, so only the
    // general wording is checked.
    ASSERT_EQ(::chmod(line.SlavePath().c_str(), 0), 0);
    const RunResult run = RunProgram(command, {{"VELMORA_PORTS", ports}});
    const std::string out = run.out + run.err;
    EXPECT_EQ(run.exitCode, 1) << out;
    EXPECT_TRUE(Contains(out, ports + "/COM9: no permission to open it")) << out;
    EXPECT_TRUE(Contains(out, "  fix: ")) << out;
}

TEST_F(CliDoctorTest, AProgramNamedModemManagerIsFoundWithTheRuleThatStopsIt)
{
    // A copy of sleep named ModemManager: the doctor knows it by its name alone.
    const std::string fake = dir.Path() + "/ModemManager";
    std::filesystem::copy_file("/bin/sleep", fake);
    // The owner needs execute permission for the copy to be started.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    Process modemManager({fake, "30"});
    ASSERT_TRUE(modemManager.Started());
    const std::string pid = std::to_string(modemManager.Pid());
    // Until exec completes, the child still carries its parent's name. "ModemManager" has 12
    // characters, so it fits whole within the 15 that comm can hold.
    ASSERT_TRUE(velmoratest::WaitFor([&] {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return name == "ModemManager";
    }));

    PtyInstrument line;
    ASSERT_TRUE(line.IsValid());
    std::filesystem::create_symlink(line.SlavePath(), ports + "/COM9");
    const Doctor doctor = RunDoctor(ports);
    // The line itself is all well below, so the running program alone accounts for the 1.
    EXPECT_EQ(doctor.exitCode, 1) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "COM9 (" + ports + "/COM9): all well")) << doctor.out;
    // Stops before the process id, so it also matches if the machine runs a ModemManager of its
    // own.
    EXPECT_TRUE(Contains(doctor.out, "ModemManager is running (process ")) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "ENV{ID_MM_DEVICE_IGNORE}=\"1\"")) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "sudo systemctl disable --now ModemManager")) << doctor.out;
}
