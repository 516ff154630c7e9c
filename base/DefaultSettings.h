#pragma once
// The settings a fresh installation starts with.
#include <QString>

// Writes Config.ini at path with the shipped values when no file of that
// name exists; an existing file, even an empty one, is left as it is.
// true when the file was written.
bool WriteDefaultSettings(const QString &path);

// The shipped file's text.
QByteArray DefaultSettingsText();
