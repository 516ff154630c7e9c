/*
 * Translates between X keysyms and virtual-key codes in both directions. Letters, digits and
 * function keys are computed by offset, and every other key is a linear search of one pair table,
 * which the two directions read by opposite columns. The keyboard hook builds its keycode tables
 * with fromKeysym, and the options dialog converts punctuation through it.
 */
#include "hotkeys/VirtualKeys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace vk {
namespace {

// One table row: an X keysym and the virtual-key code it stands for; several keysyms may share a
// code.
struct Pair {
    std::uint32_t keysym;
    int code;
};

// Keys outside the letter, digit and function-key runs. The first keysym
// listed for a code is the one toKeysym gives.
constexpr Pair kKeys[] = {
    {XK_BackSpace, Back}, {XK_Tab, Tab}, {XK_ISO_Left_Tab, Tab}, {XK_Return, Return},
    {XK_Shift_L, Shift}, {XK_Shift_R, Shift}, {XK_Control_L, Control}, {XK_Control_R, Control},
    {XK_Alt_L, Menu}, {XK_Alt_R, Menu}, {XK_Meta_L, Menu}, {XK_Meta_R, Menu},
    {XK_ISO_Level3_Shift, Menu}, {XK_Pause, Pause}, {XK_Break, Pause}, {XK_Caps_Lock, Capital},
    {XK_Escape, Escape}, {XK_space, Space}, {XK_Prior, Prior}, {XK_Next, Next}, {XK_End, End},
    {XK_Home, Home}, {XK_Left, Left}, {XK_Up, Up}, {XK_Right, Right}, {XK_Down, Down},
    {XK_Print, Snapshot}, {XK_Sys_Req, Snapshot}, {XK_Insert, Insert}, {XK_Delete, Delete},
    {XK_Super_L, LWin}, {XK_Super_R, RWin}, {XK_Menu, Apps}, {XF86XK_Sleep, Sleep},
    // Keypad with Num Lock on.
    {XK_KP_0, Numpad0}, {XK_KP_1, Numpad0 + 1}, {XK_KP_2, Numpad0 + 2}, {XK_KP_3, Numpad0 + 3},
    {XK_KP_4, Numpad0 + 4}, {XK_KP_5, Numpad0 + 5}, {XK_KP_6, Numpad0 + 6},
    {XK_KP_7, Numpad0 + 7}, {XK_KP_8, Numpad0 + 8}, {XK_KP_9, Numpad0 + 9},
    {XK_KP_Multiply, Multiply}, {XK_KP_Add, Add}, {XK_KP_Separator, Separator},
    {XK_KP_Subtract, Subtract}, {XK_KP_Decimal, Decimal}, {XK_KP_Divide, Divide},
    // Keypad with Num Lock off: the navigation keys, as the keyboard sends them.
    {XK_KP_Enter, Return}, {XK_KP_Home, Home}, {XK_KP_Up, Up}, {XK_KP_Prior, Prior},
    {XK_KP_Left, Left}, {XK_KP_Begin, 0x0C}, {XK_KP_Right, Right}, {XK_KP_End, End},
    {XK_KP_Down, Down}, {XK_KP_Next, Next}, {XK_KP_Insert, Insert}, {XK_KP_Delete, Delete},
    {XK_Num_Lock, NumLock}, {XK_Scroll_Lock, Scroll},
    // Browser and media keys.
    {XF86XK_Back, BrowserBack}, {XF86XK_Forward, BrowserForward}, {XF86XK_Refresh, BrowserRefresh},
    {XF86XK_Stop, BrowserStop}, {XF86XK_Search, BrowserSearch}, {XF86XK_Favorites, BrowserFavorites},
    {XF86XK_HomePage, BrowserHome}, {XF86XK_AudioMute, VolumeMute},
    {XF86XK_AudioLowerVolume, VolumeDown}, {XF86XK_AudioRaiseVolume, VolumeUp},
    {XF86XK_AudioNext, MediaNext}, {XF86XK_AudioPrev, MediaPrev}, {XF86XK_AudioStop, MediaStop},
    {XF86XK_AudioPlay, MediaPlayPause}, {XF86XK_AudioPause, MediaPlayPause},
    {XF86XK_Mail, LaunchMail},
    // Punctuation, named by the US keyboard's keys; shifted symbols give
    // the same key.
    {XK_semicolon, Oem1}, {XK_colon, Oem1}, {XK_equal, OemPlus}, {XK_plus, OemPlus},
    {XK_comma, OemComma}, {XK_less, OemComma}, {XK_minus, OemMinus}, {XK_underscore, OemMinus},
    {XK_period, OemPeriod}, {XK_greater, OemPeriod}, {XK_slash, Oem2}, {XK_question, Oem2},
    {XK_grave, Oem3}, {XK_asciitilde, Oem3}, {XK_bracketleft, Oem4}, {XK_braceleft, Oem4},
    {XK_backslash, Oem5}, {XK_bar, Oem5}, {XK_bracketright, Oem6}, {XK_braceright, Oem6},
    {XK_apostrophe, Oem7}, {XK_quotedbl, Oem7},
    // Shifted digits.
    {XK_parenright, '0'}, {XK_exclam, '1'}, {XK_at, '2'}, {XK_numbersign, '3'}, {XK_dollar, '4'},
    {XK_percent, '5'}, {XK_asciicircum, '6'}, {XK_ampersand, '7'}, {XK_asterisk, '8'},
    {XK_parenleft, '9'},
};

} // namespace

int fromKeysym(std::uint32_t keysym)
{
    // Lower-case letter keysyms map to the upper-case virtual codes, so XK_a gives 0x41, 'A'.
    if (keysym >= XK_a && keysym <= XK_z)
        return int('A' + (keysym - XK_a));
    // Upper-case letter and digit keysyms already equal the virtual codes.
    if (keysym >= XK_A && keysym <= XK_Z)
        return int(keysym);
    if (keysym >= XK_0 && keysym <= XK_9)
        return int(keysym);
    // The F-key keysyms are consecutive: XK_F9 gives 0x70 + 8 = 0x78.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return F1 + int(keysym - XK_F1);
    // The first matching row wins; a keysym found nowhere falls through to 0.
    for (const Pair &p : kKeys) {
        if (p.keysym == keysym)
            return p.code;
    }
    return 0;
}

std::uint32_t toKeysym(int code)
{
    // Letters go back to the lower-case keysym an unshifted key sends: 'A' gives XK_a.
    if (code >= 'A' && code <= 'Z')
        return XK_a + std::uint32_t(code - 'A');
    if (code >= '0' && code <= '9')
        return std::uint32_t(code);
    if (code >= F1 && code <= F24)
        return XK_F1 + std::uint32_t(code - F1);
    // Several rows share a code, so the first listed is returned: Tab gives XK_Tab rather than
    // XK_ISO_Left_Tab, and Shift gives XK_Shift_L.
    for (const Pair &p : kKeys) {
        if (p.code == code)
            return p.keysym;
    }
    return 0;
}

} // namespace vk
