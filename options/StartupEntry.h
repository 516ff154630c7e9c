#pragma once
// Starting the program with the desktop session: an autostart entry
// "Tavelock Voxmere.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart). Its existence is the setting.
#include <QString>

// Folder of a special-folder name ("CSIDL_STARTUP", "STARTUP",
// "DESKTOPDIRECTORY", "PROGRAMS", "STARTMENU", "RECYCLE", ...; any case),
// without a trailing "/"; empty for a name without a desktop equivalent.
QString SpecialFolderPath(const QString &name);

// Full path of the autostart entry; empty when there is no autostart folder.
QString StartupShortcutPath();
bool StartupShortcutExists();

// The entry's text for a program file: Exec holds the path quoted as the
// desktop entry rules want, so blanks, quotes and other reserved characters
// stay one argument.
QByteArray StartupEntryText(const QString &programPath);

// Writes the entry (atomically, creating the folder); false when it cannot.
bool CreateStartupShortcut(const QString &programPath);
// Deletes the entry; false when it is still there.
bool RemoveStartupShortcut();
