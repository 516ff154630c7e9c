#pragma once
// Messages the main window takes from outside: from a second start of the
// program and from the keyboard hook.
#include <QtGlobal>

constexpr quint32 WM_USER = 0x0400;
constexpr quint32 WM_HOOKKEY = WM_USER + 100;    // 1124: a hot key event
constexpr quint32 WM_RESTOREAPP = WM_USER + 102; // 1126: bring the window forward

// Product identity.
inline constexpr char kProductTitle[] = "Tavelock Voxmere";
inline constexpr char kProductVersion[] = "1.0.1";
inline constexpr char kReleaseDate[] = "June-16-2014";
