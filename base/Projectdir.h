#pragma once
// Where the program keeps its files: the data directory (settings, encoder
// programs, temporary files) and the output folder (recordings). Both are
// absolute paths ending in "/".
#include <QString>

// Folder numbers as the program asks for them.
enum SpecialFolder {
    CSIDL_PERSONAL = 5,        // the user's documents folder
    CSIDL_STARTUP = 7,         // programs started with the desktop session
    CSIDL_LOCAL_APPDATA = 28,  // per-user application data
};

class TProjectDir {
public:
    QString DataDir;
    QString AudioDir;

    // Stores path, with a trailing "/". Does not create the directory.
    void SetDataDir(const QString &path);
    // Stores path; creates it with every missing parent when it does not
    // exist; then appends "/" when missing.
    void SetAudioDir(const QString &path);
};

// The process-wide holder, created on first use.
TProjectDir *ProjectDir();
// Deletes the holder (the main window's destruction does this).
void DeleteProjectDir();

// Path of a special folder without trailing "/"; empty when unknown.
QString GetSpecialFolder(int csidl);

// True when the program's file is named "project1" (any case, with or
// without ".exe"): its settings then live next to it.
bool IsDefaultExeName(const QString &programPath);

// The data directory for a program at programPath: the program's own folder
// when IsDefaultExeName, else local application data + "/Tavelock/Voxmere".
QString ChooseDataDir(const QString &programPath);

// The output folder at start-up: AudioDir of Config.ini when that folder
// exists, else documents + "/Tavelock/Voxmere"; created when missing, given
// its trailing "/" and written back to Config.ini.
void InitAudioDir();

// Path of a settings file in the data directory.
QString ConfigIniPath();
