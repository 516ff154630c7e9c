#pragma once
// The hot key bindings: their tables, their file HotKey.ini in the data
// directory and the display names of key combinations.
#include <QString>
#include <functional>

// Entries 0 Record, 1 Stop, 2 Pause/Resume; more can be stored but do
// nothing. The keyboard hook library gets pointers to the tables, so they
// stay where they are for the whole run and are written in place.
inline constexpr int kHotKeyEntries = 99;
extern unsigned char HotKeyCodes[kHotKeyEntries];  // virtual-key code; 255 = no key
extern signed char HotKeyCAS[kHotKeyEntries];      // 1 Ctrl + 2 Alt + 4 Shift; -1 = deleted
extern int HotKeyCount;                            // entries in use, as read

namespace hotkeys {

inline constexpr int kRecord = 0, kStop = 1, kPauseResume = 2;
inline constexpr int kCtrl = 1, kAlt = 2, kShift = 4;
inline constexpr unsigned char kNoKey = 255;

// Default keys (no modifiers): Record F9, Stop F11, Pause/Resume F10.
inline constexpr unsigned char kDefaultCodes[3] = {120, 122, 121};

// "Ctrl + ", "Alt + Shift + ", ... for a mask 0-7; empty for any other value.
QString CASPrefix(int mask);

// Path of HotKey.ini in the data directory.
QString HotKeyIniPath();

// Reads the file into the tables: Count, then entry by entry its key code
// (the first character of HotKeyn, kept in 8 bits; empty gives 0) and mask
// (CASKeyn, converted strictly). perEntry runs after each entry is read.
// Throws ConvertError for a Count or CASKeyn that is not an integer; the
// entries read before it stay. A negative Count reads as none; entries past
// the tables' end are not read.
void ReadHotKeyFile(const QString &path, const std::function<void(int entry)> &perEntry = {});

// Writes Count and the first Count entries.
void WriteHotKeyFile(const QString &path);

// The text that stores a key code: the one character of that code, in
// double quotes when reading would otherwise lose it (a blank or a control
// character).
QString KeyCodeText(unsigned char code);

// First start: where the file does not exist, writes it with Count 3 and the
// default keys. An existing file is left alone. Throws IniWriteError.
void CreateDefaultHotKeyFile(const QString &path);

} // namespace hotkeys

// Display name of a virtual-key code ("F9", "A", "Num 7", ...); empty for
// Shift, Ctrl, Alt, 255 and codes without a key.
QString KeyName(int code);
