/*
 * Changes an environment variable for the whole process and restores it on destruction, so nested
 * scopes for one name must end in reverse order.
 */
#include "support/ScopedEnv.h"

#include <cstdlib>

namespace velmoratest {

namespace {

#ifdef _WIN32
// Windows' C library: an empty value removes the variable.
void Set(const char* name, const char* value)
{
    _putenv_s(name, value);
}
void Unset(const char* name)
{
    _putenv_s(name, "");
}
#else
void Set(const char* name, const char* value)
{
    ::setenv(name, value, 1);
}
void Unset(const char* name)
{
    ::unsetenv(name);
}
#endif

}  // namespace

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
{
    // Copied before the change, which may invalidate getenv's pointer. m_old stays empty for a
    // variable that was unset, so the destructor removes it again.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        Set(name, value->c_str());
    else
        Unset(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        Set(m_name.c_str(), m_old->c_str());
    else
        Unset(m_name.c_str());
}

}  // namespace velmoratest
