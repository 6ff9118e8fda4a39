/*
 * Keeps texts as REG_SZ and flags as REG_DWORD under one registry key; each read asks for its
 * exact type, so a value of another type comes back as empty or false.
 */
#include "winview/UserSettings.h"

#include <windows.h>

#include <cwchar>

std::wstring ReadUserText(const wchar_t* name)
{
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes)
            != ERROR_SUCCESS
        || bytes < sizeof(wchar_t))
        return {};
    // The size from the first call is in bytes and counts the terminator: "abc" gives 8, so room
    // for four characters.
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes)
        != ERROR_SUCCESS)
        return {};
    // Cuts at the first NUL, so the terminator is not part of the result: "abc" ends with size 3,
    // not 4.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

void WriteUserText(const wchar_t* name, const std::wstring& text)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool ReadUserFlag(const wchar_t* name)
{
    DWORD value = 0;
    DWORD bytes = sizeof value;
    return RegGetValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes)
               == ERROR_SUCCESS
           && value != 0;
}

void WriteUserFlag(const wchar_t* name, bool on)
{
    const DWORD value = on ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name, REG_DWORD, &value, sizeof value);
}
