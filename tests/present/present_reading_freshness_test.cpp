// When a reading box looks stale and what its hint says: never reported is
// not stale (the box shows its start value), stale from five seconds on,
// the age in seconds, then minutes, then hours, floored; the channel named
// as its column heading names it (A/D-A for channel 10).
#include <gtest/gtest.h>

#include "present/ReadingFreshness.h"

namespace {

TEST(ReadingFreshnessTest, StaleFromFiveSecondsWithTheAgeInTheHint)
{
    struct Case {
        int channel;
        std::optional<double> age;
        bool stale;
        const char* hint;
    };
    const Case cases[] = {
        {0, std::nullopt, false, ""},
        {0, 0.0, false, ""},
        {3, 4.999, false, ""},
        {3, 5.0, true, "A/D-3: no report for 5 s"},
        {15, 12.9, true, "A/D-F: no report for 12 s"},
        {7, 119.9, true, "A/D-7: no report for 119 s"},
        {7, 120.0, true, "A/D-7: no report for 2 min"},
        {10, 7199.0, true, "A/D-A: no report for 119 min"},
        {8, 7200.0, true, "A/D-8: no report for 2 h"},
        {1, 86400.0 * 3, true, "A/D-1: no report for 72 h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", age " << c.age.value_or(-1));
        const ReadingLook look = LookOfReading(c.channel, c.age);
        EXPECT_EQ(look.stale, c.stale);
        EXPECT_EQ(look.hint, c.hint);
    }
}

}  // namespace
