#pragma once
// Messages the main window takes from outside: from a second start of the
// program and from the keyboard hook.
#include <QtGlobal>

constexpr quint32 WM_USER = 0x0400;
constexpr quint32 WM_HOOKKEY = WM_USER + 100;    // 1124: a hot key event
constexpr quint32 WM_RESTOREAPP = WM_USER + 102; // 1126: bring the window forward
// From the command line of a later start: the toolbar's actions.
constexpr quint32 WM_REMOTERECORD = WM_USER + 110; // 1134: Record
constexpr quint32 WM_REMOTEPAUSE = WM_USER + 111;  // 1135: Pause/Resume
constexpr quint32 WM_REMOTESTOP = WM_USER + 112;   // 1136: Stop

#include "base/ProgramIdentity.h"
