#pragma once
// What the whole desktop's keyboard holds down right now, whichever program
// has the focus (the X server's key map).

namespace hotkeys {

// 1 Ctrl + 2 Alt + 4 Shift for the modifiers held down anywhere on the
// desktop; 0 without an X display.
int DesktopModifierMask();

} // namespace hotkeys
