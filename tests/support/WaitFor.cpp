/*
 * Polls a condition every 5 ms against the steady clock, which a change of the system time does
 * not disturb.
 */
#include "support/WaitFor.h"

#include <thread>

namespace velmoratest {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last try after the deadline, so a patience of 0 still asks once.
    return condition();
}

}  // namespace velmoratest
