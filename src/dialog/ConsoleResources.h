// Numbers and fixed texts of the console's resources: its two dialog
// templates, the about item of the window menu, the icon and the version.
#pragma once

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_CLIENT_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr unsigned IDM_ABOUTBOX = 0x10;

// The about item's text; "&" marks its access key.
inline constexpr const char* ABOUT_MENU_TEXT = "&About VelmoraClient...";
inline constexpr const char* CLIENT_CAPTION = "VelmoraClient";
inline constexpr const char* ABOUT_CAPTION = "About VelmoraClient";
inline constexpr const char* ABOUT_VERSION_TEXT = "VelmoraClient Version 1.0";
inline constexpr const char* ABOUT_NOTICE_TEXT = "(C) 2026 Velmora Instruments";

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "1.0.0.1"
#endif
// File and product version of the program.
inline constexpr const char* PROGRAM_VERSION = VELMORA_VERSION;
