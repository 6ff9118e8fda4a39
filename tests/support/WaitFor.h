// Waiting for another thread or process to get somewhere, without a fixed sleep.
#pragma once

#include <chrono>
#include <functional>

namespace velmoratest {

// Polls `condition` (which takes any lock it needs itself) until it holds or
// the time is up; its last answer.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

}  // namespace velmoratest
