/*
 * Keeps a window at its wanted size when both dimensions fit, and otherwise settles which
 * dimensions are cut and sizes it for scrolling.
 */
#include "present/WindowFit.h"

#include <algorithm>

WindowFit FitWindow(PixelSize wanted, PixelSize room, int scrollBar)
{
    bool cutWidth = wanted.width > room.width;
    bool cutHeight = wanted.height > room.height;
    if (!cutWidth && !cutHeight)
        return {false, wanted};
    // A vertical bar narrows what shows across, and a horizontal one what shows down.
    if (cutHeight && !cutWidth && wanted.width + scrollBar > room.width)
        cutWidth = true;
    // Wanted 800x600, room 700x610, bar 17: 617 exceeds 610, so height is cut too.
    if (cutWidth && !cutHeight && wanted.height + scrollBar > room.height)
        cutHeight = true;
    PixelSize window;
    window.width = cutWidth ? room.width : wanted.width + scrollBar;
    window.height = cutHeight ? room.height : wanted.height + scrollBar;
    // This floor may exceed the room, but never the wanted size.
    window.width = std::max(window.width, std::min(wanted.width, SMALLEST_SCROLLED_WINDOW.width));
    window.height = std::max(window.height, std::min(wanted.height, SMALLEST_SCROLLED_WINDOW.height));
    return {true, window};
}
