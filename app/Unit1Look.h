#pragma once
// The program's look: the style and palette, and the pictures of the main
// window, SVG files of the program's resources (resources/pictures/).
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace look {

// Fusion style with the program's palette, for the whole application.
void ApplyProgramLook();

// The palette of the window and its dialogs.
QPalette ProgramPalette();

// Colours of the window.
QColor BandColor();        // background of the bands
QColor BandLineColor();    // the line between two bands
QColor AccentColor();      // title of the display, focus
QColor LimeColor();        // the active display mode, the running time
QColor GreenColor();       // the inactive display modes, the stopped time

// Text colour of a label or other widget.
void SetTextColor(QWidget *widget, const QColor &color);
// A status line's text in a plain font (no bold, italic or underline).
void SetPlainStatus(QLabel *label, const QString &text);

// Toolbar pictures, 40 x 40: 0 record, 1 pause, 2 pause lit, 3 stop,
// 4 options, 5 hot key, 6 schedule.
QList<QIcon> MainBarIcons();
// Tray pictures: 0 recording, 1 stopped, 2 paused (dim), 3 paused (lit),
// 4 start.
QList<QIcon> TrayIcons();
// Small menu pictures: 0 record, 1 stop, 2 pause, 3 resume, 4 window,
// 5 folder, 6 exit.
QList<QIcon> TrayMenuIcons();
// 0 sound on, 1 muted (20 x 20); 2 sound on, 3 muted for the player bar (16 x 16).
QList<QIcon> SoundIcons();
// Player bar: 0 play, 1 pause, 2 stop, 3 delete.
QList<QIcon> PlayerBarIcons();
// 64 x 64 format pictures: 0 MP3, 1 WMA, 2 OGG, 3 WAV.
QList<QIcon> FormatIcons();
// 10 x 10 band toggle glyphs: 0 collapsed, 1 expanded.
QList<QIcon> BandToggleIcons();
// Folder pictures for the save folder band: 0 choose, 1 open.
QList<QIcon> FolderIcons();
// Gear for the MP3 settings button (16 x 16).
QIcon SmallGearIcon();
// The logo at the right of the menu row (the maker's sign and name).
QPixmap LogoPixmap(int height);
// The program's icon (window and tray at start-up).
QIcon ProgramIcon();

} // namespace look
