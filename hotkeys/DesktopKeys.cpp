#include "hotkeys/DesktopKeys.h"

#include "hotkeys/HotKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <atomic>

namespace hotkeys {
namespace {

std::atomic<bool> g_displayDied{false};

// One connection of our own for the run, opened on first use (the window
// may not be on X at all) and left to the end of the process: closing it
// then would write to a server that may be gone. A server that goes away
// ends the answers, not the program.
Display *desktopDisplay()
{
    static Display *display = [] {
        Display *d = XOpenDisplay(nullptr);
        if (d)
            XSetIOErrorExitHandler(d, [](Display *, void *) { g_displayDied = true; }, nullptr);
        return d;
    }();
    return g_displayDied ? nullptr : display;
}

bool anyDown(Display *d, const char keys[32], std::initializer_list<KeySym> syms)
{
    for (KeySym sym : syms) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            return true;
    }
    return false;
}

} // namespace

int DesktopModifierMask()
{
    Display *d = desktopDisplay();
    if (!d)
        return 0;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    int mask = 0;
    if (anyDown(d, keys, {XK_Control_L, XK_Control_R}))
        mask |= kCtrl;
    if (anyDown(d, keys, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}))
        mask |= kAlt;
    if (anyDown(d, keys, {XK_Shift_L, XK_Shift_R}))
        mask |= kShift;
    return mask;
}

} // namespace hotkeys
