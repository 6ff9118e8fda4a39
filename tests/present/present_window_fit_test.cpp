// Whether dialog 102's window fits the room its screen leaves, and the size
// it takes with the dialog scrolled inside when not.
#include <gtest/gtest.h>

#include "present/WindowFit.h"

namespace {

TEST(WindowFit, FitsOrScrollsWithRoomForTheBarsTheCutNeeds)
{
    constexpr int bar = 16;
    const PixelSize window{959, 672};  // dialog 102 with the menu and status bars
    const struct {
        const char* what;
        PixelSize room;
        WindowFit fit;
    } cases[] = {
        {"room enough", {1912, 1164}, {false, window}},
        {"exactly the room", {959, 672}, {false, window}},
        {"200 % on 1600 x 1000", {792, 464}, {true, {792, 464}}},
        {"too low only: a vertical bar beside it", {1200, 500}, {true, {959 + bar, 500}}},
        {"too low, and the vertical bar makes it too wide", {965, 500}, {true, {965, 500}}},
        {"too narrow only: a horizontal bar below it", {900, 1000}, {true, {900, 672 + bar}}},
        {"too narrow, and the horizontal bar makes it too low", {900, 680}, {true, {900, 680}}},
        {"a tiny screen: still a window to scroll", {100, 50},
         {true, {SMALLEST_SCROLLED_WINDOW.width, SMALLEST_SCROLLED_WINDOW.height}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitWindow(window, c.room, bar), c.fit) << c.what;
}

}  // namespace
