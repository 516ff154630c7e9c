#pragma once
// What became of a stopped recording's file, and what the user is told when
// it could not be saved.
#include <QString>

namespace recording {

// What became of a stopped recording's file.
struct StopResult {
    QString path;
    bool saved = false;   // complete, with data in it
    bool written = false; // the file exists and holds data
    qint64 size = 0;
    QString duration;     // as the file list shows it
    QString error;        // why it is not complete; empty when saved
    // The recording ended by itself (device, server or writer failure): the
    // file holds what came before, but the recording is not what was asked for.
    bool faulted = false;
    double lostSeconds = 0; // sound that never reached the file (gaps)
};

// "2.4 seconds of sound are missing ..." for a recording with gaps; empty
// when nothing was lost.
QString LostSoundText(double lostSeconds);

// "The recording X could not be saved completely." with the reason, and that
// what was recorded is kept when the file holds data.
QString SaveFailureMessage(const QString &fileName, const StopResult &result);

} // namespace recording
