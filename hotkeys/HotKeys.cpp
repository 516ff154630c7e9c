/*
 * Holds the hot key binding tables and moves them to and from HotKey.ini, one [HotKey] section
 * with Count and, per entry n, HotKeyn (the key code as one character) and CASKeyn (the modifier
 * mask). ReadHotKeyFile fills the global tables in place and hands each entry to a callback,
 * WriteHotKeyFile writes them back through KeyCodeText, and CASPrefix with KeyName builds the text
 * a user sees.
 */
#include "hotkeys/HotKeys.h"

#include "base/IniFile.h"
#include "base/Projectdir.h"
#include "hotkeys/VirtualKeys.h"

#include <QFileInfo>
#include <algorithm>

unsigned char HotKeyCodes[kHotKeyEntries] = {};
signed char HotKeyCAS[kHotKeyEntries] = {};
int HotKeyCount = 0;

namespace hotkeys {
namespace {
const QString kSection = QStringLiteral("HotKey");
} // namespace

// Builds the prefix in the fixed order Ctrl, Alt, Shift: mask 5 gives "Ctrl + Shift + ", mask 0
// and a deleted entry's -1 give an empty string.
QString CASPrefix(int mask)
{
    if (mask < 0 || mask > 7)
        return {};
    QString prefix;
    if (mask & kCtrl)
        prefix += QLatin1String("Ctrl + ");
    if (mask & kAlt)
        prefix += QLatin1String("Alt + ");
    if (mask & kShift)
        prefix += QLatin1String("Shift + ");
    return prefix;
}

QString HotKeyIniPath()
{
    return ProjectDir()->DataDir + QStringLiteral("HotKey.ini");
}

void ReadHotKeyFile(const QString &path, const std::function<void(int entry)> &perEntry)
{
    const IniFile ini(path);
    // HotKeyCount keeps the file's value even above the table size; only the loop bound is
    // clamped, and a negative Count makes it negative so nothing is read.
    HotKeyCount = ini.ReadIntStrict(kSection, QStringLiteral("Count"));
    const int entries = std::min(HotKeyCount, kHotKeyEntries);
    for (int n = 0; n < entries; ++n) {
        const QString code = ini.ReadString(kSection, QStringLiteral("HotKey%1").arg(n), QStringLiteral("0"));
        // Only the low 8 bits of the first character count: the default Record key F9 is stored as
        // "x", whose code 0x78 is 120; a missing HotKeyn reads as "0", code 48.
        HotKeyCodes[n] = code.isEmpty() ? 0 : static_cast<unsigned char>(code.at(0).unicode() & 0xFF);
        HotKeyCAS[n] = static_cast<signed char>(ini.ReadIntStrict(kSection, QStringLiteral("CASKey%1").arg(n)));
        // Called after both tables hold entry n, so the callback sees the new values.
        if (perEntry)
            perEntry(n);
    }
}

QString KeyCodeText(unsigned char code)
{
    // The key code is used directly as a character code: F9 (120) gives "x", and Space (32) gives
    // a single blank, which is then quoted.
    const QString text{QChar(char16_t(code))};
    // The file's reader trims blanks and control characters around a value
    // but keeps what stands between double quotes.
    if (code <= ' ' || code == 0x7F)
        return '"' + text + '"';
    return text;
}

void WriteHotKeyFile(const QString &path)
{
    IniFile ini(path);
    // Count is written as held, even past 99, while only the first 99 entries are written,
    // matching the clamp in the read.
    ini.WriteInteger(kSection, QStringLiteral("Count"), HotKeyCount);
    const int entries = std::min(HotKeyCount, kHotKeyEntries);
    for (int n = 0; n < entries; ++n) {
        ini.WriteString(kSection, QStringLiteral("HotKey%1").arg(n), KeyCodeText(HotKeyCodes[n]));
        ini.WriteInteger(kSection, QStringLiteral("CASKey%1").arg(n), HotKeyCAS[n]);
    }
}

void CreateDefaultHotKeyFile(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    IniFile ini(path);
    ini.WriteInteger(kSection, QStringLiteral("Count"), 3);
    // Entries 0, 1 and 2 get F9, F11 and F10 from kDefaultCodes, each with mask 0.
    for (int n = 0; n < 3; ++n) {
        ini.WriteString(kSection, QStringLiteral("HotKey%1").arg(n), KeyCodeText(kDefaultCodes[n]));
        ini.WriteInteger(kSection, QStringLiteral("CASKey%1").arg(n), 0);
    }
}

} // namespace hotkeys

QString KeyName(int code)
{
    // Only the low byte counts, so 0x178 names the same key as 0x78, "F9".
    code &= 0xFF;
    // Names as the keyboard's keys are labelled; the navigation keys carry
    // the names of the keypad keys they share their scan codes with.
    struct Named {
        int code;
        const char *name;
    };
    // Searched front to back, so the first row for a code wins; 0x0C is the keypad 5 with Num Lock
    // off, as VirtualKeys maps it.
    static constexpr Named kNames[] = {
        {vk::Back, "Backspace"}, {vk::Tab, "Tab"}, {0x0C, "Num 5"}, {vk::Return, "Enter"},
        {vk::Pause, "Pause"}, {vk::Capital, "Caps Lock"}, {vk::Escape, "Esc"}, {vk::Space, "Space"},
        {vk::Prior, "Num 9"}, {vk::Next, "Num 3"}, {vk::End, "Num 1"}, {vk::Home, "Num 7"},
        {vk::Left, "Num 4"}, {vk::Up, "Num 8"}, {vk::Right, "Num 6"}, {vk::Down, "Num 2"},
        {vk::Snapshot, "Sys Req"}, {vk::Insert, "Num 0"}, {vk::Delete, "Num Del"},
        {vk::LWin, "Left Windows"}, {vk::RWin, "Right Windows"}, {vk::Apps, "Application"},
        {vk::Sleep, "Sleep"}, {vk::Multiply, "Num *"}, {vk::Add, "Num +"}, {vk::Separator, "Num ,"},
        {vk::Subtract, "Num -"}, {vk::Decimal, "Num Del"}, {vk::Divide, "/"},
        {vk::NumLock, "Pause"}, {vk::Scroll, "Scroll Lock"},
        {vk::BrowserBack, "Browser Back"}, {vk::BrowserForward, "Browser Forward"},
        {vk::BrowserRefresh, "Browser Refresh"}, {vk::BrowserStop, "Browser Stop"},
        {vk::BrowserSearch, "Browser Search"}, {vk::BrowserFavorites, "Browser Favorites"},
        {vk::BrowserHome, "Browser Home"}, {vk::VolumeMute, "Volume Mute"},
        {vk::VolumeDown, "Volume Down"}, {vk::VolumeUp, "Volume Up"}, {vk::MediaNext, "Next Track"},
        {vk::MediaPrev, "Previous Track"}, {vk::MediaStop, "Stop Media"},
        {vk::MediaPlayPause, "Play/Pause Media"}, {vk::LaunchMail, "Mail"},
        {vk::Oem1, ";"}, {vk::OemPlus, "="}, {vk::OemComma, ","}, {vk::OemMinus, "-"},
        {vk::OemPeriod, "."}, {vk::Oem2, "/"}, {vk::Oem3, "`"}, {vk::Oem4, "["}, {vk::Oem5, "\\"},
        {vk::Oem6, "]"}, {vk::Oem7, "'"}, {vk::Oem102, "\\"},
    };
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return QString(QChar(code));
    if (code >= vk::Numpad0 && code <= vk::Numpad0 + 9)
        return QStringLiteral("Num %1").arg(code - vk::Numpad0);
    // F1 is 0x70, so 0x78 gives "F9" and 0x87 gives "F24".
    if (code >= vk::F1 && code <= vk::F24)
        return QStringLiteral("F%1").arg(code - vk::F1 + 1);
    for (const Named &n : kNames) {
        if (n.code == code)
            return QString::fromLatin1(n.name);
    }
    // Shift, Ctrl, Alt, 255 and codes without a key.
    return {};
}
