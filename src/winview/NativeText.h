// Texts the operator reads and types in the Channels and Alarms windows:
// the channel file's names and units are UTF-8, the controls hold UTF-16;
// a path goes to the C library's file calls in the system's code page.
#pragma once

#include <windows.h>

#include <string>

// UTF-8 as a control's text; bytes that are not UTF-8 (a path in the
// system's code page inside a message) are read in that code page.
std::wstring WidenUtf8(const std::string& text);
// A control's text as UTF-8.
std::string NarrowUtf8(const std::wstring& text);
// A path as the C library's fopen takes it (the system's code page). False
// when the path has characters that code page cannot write.
bool NarrowPath(const std::wstring& path, std::string& narrow);
// A control's whole text.
std::wstring ControlText(HWND control);
