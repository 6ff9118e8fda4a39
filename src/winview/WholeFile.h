// A file written whole through the Win32 calls, which take any path the
// file dialog gives (not only the ANSI code page's), with the system's
// reason when it fails.
#pragma once

#include <cstddef>
#include <string>

// Creates or replaces the file at path with size bytes of data; false with
// the reason in error.
bool WriteWholeFile(const std::wstring& path, const void* data, std::size_t size, std::wstring& error);
