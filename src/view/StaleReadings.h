// Greys the reading and deviation boxes of a channel that has not reported
// for a while, with its age on hover; their texts stay as the console set
// them. Renewed on the window's refresh tick.
#pragma once

#include <array>
#include <optional>

class CClientWindow;

class CStaleReadings {
public:
    explicit CStaleReadings(CClientWindow& window) : m_window(window) {}

    // ages: seconds since a value report carried each channel (Session::ReadingAges).
    void Show(const std::array<std::optional<double>, 16>& ages);

private:
    CClientWindow& m_window;
    std::array<bool, 16> m_stale{};
};
