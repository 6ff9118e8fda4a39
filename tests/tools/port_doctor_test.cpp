// The doctor's permission reasoning, for identities a test cannot take on
// (tests may run as root, where no permission is ever denied): who may open
// a device of a given owner, group and mode, and what the finding says.
#include <gtest/gtest.h>

#include <grp.h>

#include <string>
#include <vector>

#include "serial/PortDoctor.h"

namespace {

constexpr uid_t kOwner = 4000;
constexpr gid_t kDeviceGroup = 0;  // a group every system names ("root")
constexpr uid_t kUser = 4001;

struct stat Device(mode_t mode)
{
    struct stat info {};
    info.st_mode = S_IFCHR | mode;
    info.st_uid = kOwner;
    info.st_gid = kDeviceGroup;
    return info;
}

Identity User(std::vector<gid_t> groups, uid_t uid = kUser)
{
    Identity identity;
    identity.uid = uid;
    identity.gid = 4001;
    identity.groups = std::move(groups);
    identity.user = "operator";
    return identity;
}

struct PermissionCase {
    const char* name;
    mode_t mode;
    Identity identity;
    bool listedInGroup;
    bool allowed;
    const char* problemPart;  // when denied
    const char* fix;          // when denied: the whole fix
};

TEST(PortDoctor, PermissionNamesTheGroupTheMembershipAndTheFix)
{
    const std::string group = ::getgrgid(kDeviceGroup) != nullptr ? ::getgrgid(kDeviceGroup)->gr_name : "0";
    const PermissionCase cases[] = {
        {"root may always", 0000, User({}, 0), false, true, "", ""},
        {"the owner with rw", 0600, User({}, kOwner), false, true, "", ""},
        {"the owner without w", 0400, User({}, kOwner), false, false, "no permission", nullptr},
        {"in the group with rw", 0660, User({kDeviceGroup}), true, true, "", ""},
        {"others may", 0666, User({}), false, true, "", ""},
        {"not in the group", 0660, User({}), false, false, "is not in that group", ""},
        {"in the group since this session", 0660, User({}), true, false, "only since this session began", ""},
        {"the group may not either", 0600, User({kDeviceGroup}), true, false, "may not open it either", ""},
    };
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DoctorFinding> findings;
        const bool allowed = CheckPermission("/dev/ttyUSB0", Device(c.mode), c.identity, c.listedInGroup, findings);
        EXPECT_EQ(allowed, c.allowed);
        ASSERT_EQ(findings.size(), c.allowed ? 0u : 1u);
        if (c.allowed)
            continue;
        EXPECT_NE(findings[0].problem.find(c.problemPart), std::string::npos) << findings[0].problem;
        EXPECT_EQ(findings[0].problem.rfind("/dev/ttyUSB0: ", 0), 0u) << findings[0].problem;
        EXPECT_FALSE(findings[0].fix.empty());
    }

    // The fixes themselves: join the group and log in again; or only log in again.
    std::vector<DoctorFinding> findings;
    CheckPermission("/dev/ttyUSB0", Device(0660), User({}), false, findings);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].problem.find("the group " + group + " grants it"), std::string::npos);
    EXPECT_EQ(findings[0].fix, "sudo usermod -aG " + group + " operator  then log out and log in again");
    findings.clear();
    CheckPermission("/dev/ttyUSB0", Device(0660), User({}), true, findings);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].fix, "log out and log in again (or run: newgrp " + group + ")");
}

}  // namespace
