// What the console on Windows remembers for the operator between runs, in
// HKEY_CURRENT_USER\Software\Velmora\VelmoraClient (where the Qt window's
// QSettings would keep it on Windows too). A value that does not read is
// taken as never remembered; one that does not write is no harm to the work.
#pragma once

#include <string>

inline constexpr const wchar_t* USER_SETTINGS_KEY = L"Software\\Velmora\\VelmoraClient";

std::wstring ReadUserText(const wchar_t* name);
void WriteUserText(const wchar_t* name, const std::wstring& text);
bool ReadUserFlag(const wchar_t* name);
void WriteUserFlag(const wchar_t* name, bool on);
