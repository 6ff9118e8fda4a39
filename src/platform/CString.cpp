/*
 * Formats printf-style text into the string; both public calls hand their argument list to one
 * routine that measures the result before storing it.
 */
#include "platform/CString.h"

#include <cstdio>

void CString::AppendFormatV(const char* format, va_list args)
{
    char small[256];
    va_list copy;
    // Formatting uses up a list, and a long text needs a second pass over args.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed <= 0)
        return;
    if (static_cast<std::size_t>(needed) < sizeof small) {
        // vsnprintf's count includes NUL bytes written by "%c", so they are kept.
        m_text.append(small, static_cast<std::size_t>(needed));
        return;
    }
    const std::size_t oldSize = m_text.size();
    // Results of 256 bytes or more come here; the extra byte takes the terminating NUL and is
    // trimmed off afterwards.
    m_text.resize(oldSize + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(m_text.data() + oldSize, static_cast<std::size_t>(needed) + 1, format, args);
    m_text.resize(oldSize + static_cast<std::size_t>(needed));
}

void CString::Format(const char* format, ...)
{
    m_text.clear();
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}
