// Text type of the console: a byte string (any byte value, NUL included) with
// printf-style formatting. Every text the console shows or logs is a CString.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit like the platform's
    CString(const char* data, std::size_t length) : m_text(data, length) {}
    CString(std::string text) : m_text(std::move(text)) {}   // NOLINT
    CString(std::string_view text) : m_text(text) {}         // NOLINT

    // Replaces the content with the formatted text. "%c" with 0 stores a NUL byte.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the formatted text.
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char operator[](std::size_t index) const { return m_text[index]; }

    CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
    CString& operator+=(const char* text) { m_text += text; return *this; }
    CString& operator+=(char c) { m_text += c; return *this; }
    void Append(const char* data, std::size_t length) { m_text.append(data, length); }

    friend CString operator+(CString left, const CString& right) { left += right; return left; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) { return a.m_text == b; }

    const std::string& Str() const { return m_text; }
    std::string& Str() { return m_text; }
    const char* Data() const { return m_text.data(); }
    std::string_view View() const { return m_text; }

private:
    void AppendFormatV(const char* format, va_list args);

    std::string m_text;
};
