// Sets (or unsets, with nullopt) an environment variable for one scope and
// puts back what was there before.
#pragma once

#include <optional>
#include <string>

namespace velmoratest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace velmoratest
