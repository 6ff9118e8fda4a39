// Whether a window of a fixed size fits the room the screen leaves it, and
// when not, the size it takes with its content scrolled inside it: as much
// of the screen as there is, with room for the scroll bars the cut needs
// (a bar across the one dimension takes room in the other). The content
// itself keeps its size; only the window around it shrinks.
#pragma once

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct WindowFit {
    bool scrolls = false;
    PixelSize window;  // the whole window: the wanted size when it fits
    friend bool operator==(const WindowFit&, const WindowFit&) = default;
};

// wanted: the window as its content would have it; room: the screen's
// available area less the window's frame; scrollBar: a scroll bar's extent.
WindowFit FitWindow(PixelSize wanted, PixelSize room, int scrollBar);

// The smallest window offered however small the screen: a few controls
// still show, and the scroll bars reach the rest.
inline constexpr PixelSize SMALLEST_SCROLLED_WINDOW{240, 160};
