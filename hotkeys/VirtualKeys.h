#pragma once
// Virtual-key codes, the key numbers HotKey.ini stores and the keyboard hook
// reports, and their X keysyms. Plain C++: the hook library uses it too.
#include <cstdint>

namespace vk {

inline constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11,
                     Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20,
                     Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26,
                     Right = 0x27, Down = 0x28, Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E,
                     LWin = 0x5B, RWin = 0x5C, Apps = 0x5D, Sleep = 0x5F, Numpad0 = 0x60,
                     Multiply = 0x6A, Add = 0x6B, Separator = 0x6C, Subtract = 0x6D,
                     Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, F9 = 0x78, F10 = 0x79, F11 = 0x7A,
                     F24 = 0x87, NumLock = 0x90, Scroll = 0x91, BrowserBack = 0xA6,
                     BrowserForward = 0xA7, BrowserRefresh = 0xA8, BrowserStop = 0xA9,
                     BrowserSearch = 0xAA, BrowserFavorites = 0xAB, BrowserHome = 0xAC,
                     VolumeMute = 0xAD, VolumeDown = 0xAE, VolumeUp = 0xAF, MediaNext = 0xB0,
                     MediaPrev = 0xB1, MediaStop = 0xB2, MediaPlayPause = 0xB3, LaunchMail = 0xB4,
                     Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD,
                     OemPeriod = 0xBE, Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB, Oem5 = 0xDC,
                     Oem6 = 0xDD, Oem7 = 0xDE, Oem102 = 0xE2;

// The virtual-key code of an X keysym; 0 when the key has none. Both cases
// of a letter give the letter's code; keypad keys give the keypad codes
// with Num Lock on and the navigation codes with it off.
int fromKeysym(std::uint32_t keysym);

// The keysym that stands for a virtual-key code on a plain (US) keyboard;
// 0 when the code has none. fromKeysym(toKeysym(code)) == code.
std::uint32_t toKeysym(int code);

} // namespace vk
