#pragma once
// Messages the main window takes from outside: from a second start of the
// program and from the keyboard hook.
#include <QtGlobal>

constexpr quint32 WM_USER = 0x0400;
constexpr quint32 WM_HOOKKEY = WM_USER + 100;    // 1124: a hot key event
constexpr quint32 WM_RESTOREAPP = WM_USER + 102; // 1126: bring the window forward

#include "base/ProgramIdentity.h"
