/*
 * Hands out the console's port log as an owned std::string.
 */
#include "session/Session.h"

std::string Session::LastCommandLog()
{
    return m_console.LastPortLog().Str();
}
