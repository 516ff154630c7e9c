#pragma once
// Helpers shared by the tests: temporary folders, the private sound server
// started by scripts/test.sh, and running helper programs without a shell.
#include "audio/AudioBackend.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <vector>

namespace testsupport {

// Points HOME and the XDG data, config and runtime folders at temporary
// folders while it lives, so tests never touch the user's own files or
// sockets. The sound server stays the one PULSE_SERVER names.
class PrivateUserFolders {
public:
    PrivateUserFolders();
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
};

// Frees a channel when the test leaves, also on a failed check, so that no
// callback outlives the test's data.
struct FreeOnExit {
    audio::AudioBackend &backend;
    audio::Handle handle;
    ~FreeOnExit()
    {
        if (handle)
            backend.free(handle);
    }
};

// True when a private PulseAudio server was started for the tests
// (PULSE_SERVER is set by scripts/test.sh).
bool havePulseServer();

// Runtime directory of the private server, for pactl/pacat/paplay.
QString pulseRuntimeDir();

struct ProcessResult {
    int exitCode = -1;
    bool started = false;
    bool timedOut = false;
    QByteArray out;
    QByteArray err;
};

// Runs a program from an argument list (never a shell) and waits.
ProcessResult run(const QString &program, const QStringList &args, int timeoutMs = 60000,
                  const QByteArray &stdinData = {});

// Duration in seconds of an audio file as FFmpeg decodes it (decodes the
// whole file with ffmpeg, not a header estimate); negative when it fails.
double decodedDurationSeconds(const QString &path);

// Decodes a file to mono 16-bit PCM at the given rate with ffmpeg.
QVector<qint16> decodeMono(const QString &path, int rate);

// Frequency in Hz with the most energy in the samples (a plain DFT scan
// over the given band, in 1 Hz steps around the strongest coarse bin).
double dominantFrequency(const QVector<qint16> &samples, int rate, double lowHz = 50,
                         double highHz = 5000);

// Root-mean-square level of the samples, 0..1.
double rmsLevel(const QVector<qint16> &samples);

// Writes interleaved 16-bit PCM as a WAV file; false when it cannot be written.
bool writeWav(const QString &path, int rate, int channels, const std::vector<std::int16_t> &pcm);

} // namespace testsupport

// Skips (or, under scripts/test.sh, fails) a test that needs the private
// sound server when none is running.
#define VOX_REQUIRE_PULSE()                                                                   \
    do {                                                                                      \
        if (!testsupport::havePulseServer()) {                                                \
            if (qEnvironmentVariableIntValue("VOXMERE_REQUIRE_PULSE"))                        \
                QFAIL("no private PulseAudio server: run the tests through scripts/test.sh"); \
            QSKIP("needs the private PulseAudio server of scripts/test.sh");                  \
        }                                                                                     \
    } while (0)
