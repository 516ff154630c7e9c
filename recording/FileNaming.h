#pragma once
// Names of new recordings: output folder + prefix + running number +
// extension, counting up past files that are already there.
#include "audio/FdHandle.h"

#include <QString>
#include <functional>
#include <optional>

namespace recording {

// True when a name is taken.
using NameTakenTest = std::function<bool(const QString &path)>;

// Any directory entry of that name (file, folder, link, even a dangling
// link) takes the name.
bool PathIsTaken(const QString &path);

// The prefix as a part of one file name: "/" (and NUL) become "_", so a
// prefix such as "../x" or "a/b" names a file inside the output folder.
QString SafeNamePart(const QString &outputName);

// The next recording's path, and fileCounter moved on. The prefix goes
// through SafeNamePart. The first candidate
// uses fileCounter as it is; while the candidate is taken, the candidate is
// rebuilt from fileCounter and then fileCounter counts up, so a taken name
// is tried twice and fileCounter ends one past the number used whenever any
// name was taken, and on the number used when the first candidate was free.
// nullopt (fileCounter unchanged) when counting would pass the largest
// 32-bit number.
std::optional<QString> NextRecordingPath(const QString &audioDir, const QString &outputName,
                                         int &fileCounter, const QString &extension,
                                         const NameTakenTest &taken = PathIsTaken);

// Creates the output folder with every missing parent when it does not
// exist; false when it is not a folder afterwards.
bool EnsureOutputFolder(const QString &audioDir);

// Reserves a new recording's file before anything records into it: the file
// must be creatable and take a first block of data (a full disk or a quota
// refuses it). Leaves an empty file for the encoder to overwrite; false (and
// the path as it was) when the name is taken, the folder is not writable or
// the disk refuses.
bool ReserveOutputFile(const QString &path);

// The same, keeping the file open: created with O_EXCL | O_NOFOLLOW (never
// an existing file, never through a symlink), empty, write-only. The
// recording writes through this descriptor only. Invalid when refused;
// *reason gets the system's words.
audio::FdHandle OpenOutputFile(const QString &path, QString *reason = nullptr);

} // namespace recording
